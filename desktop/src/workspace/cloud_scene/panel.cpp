// The cloud scene's panel, placed in the classroom's preparation tray: for
// the teacher the lesson's preparations and items; for everyone the shared
// work that failed or is still only on this machine, each with its retry and
// discard controls. It keeps no state: every render follows the entity.
#include "toolkit/div.h"
#include "widgets/control.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"
#include "widgets/section.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene {

namespace {

constexpr std::uint32_t kPanelText = 0x26374B;
constexpr std::uint32_t kPanelGrey = 0x718195;
constexpr std::uint32_t kPanelError = 0xB13D37;

toolkit::Div panel_text(std::string content, std::uint32_t color, float size) {
  return ui::text(toolkit::SharedString(std::move(content)), color, size);
}

}  // namespace

// What is drawn for a card being dragged: a badge with the proposal's title, rendered from the
// entity that the card's `on_drag` callback makes.
toolkit::AnyElement MaterialDrag::render(toolkit::Window&, toolkit::Context<MaterialDrag>&) {
  return ui::badge(toolkit::SharedString("＋ " + proposal.title))
      .rounded(toolkit::rems(0.75f))
      .shadow(toolkit::shadow_large());
}

// Builds the whole column anew from the entity's current fields. The button handlers receive the
// scene as an argument when pressed, so they act on its state at that moment and not on what was
// drawn.
toolkit::AnyElement CloudScene::render(toolkit::Window&, Context& cx) {
  using toolkit::rems;
  // Shared by the simple buttons. It borrows this render's `cx`, so it must not be kept after the
  // function returns.
  auto plain = [&](std::string id, std::string label, auto handler) {
    return ui::control(toolkit::ElementId(std::move(id)), toolkit::SharedString(std::move(label)), false, ui::palette::kAccent, cx,
                       std::move(handler));
  };
  auto column = toolkit::div().id("cloud-panel").flex_col().gap(rems(0.5f)).text_color(toolkit::rgb(kPanelText));

  auto header = toolkit::div().flex_row().items_center().gap(rems(0.5f));
  header.child(panel_text(teacher ? "本课备课" : "同步问题", kPanelText, 14).font_weight(toolkit::FontWeight::semibold()));
  header.child(toolkit::div().flex_1());
  if (teacher) {
    header.child(plain("refresh-prep", "刷新", [](CloudScene& scene, toolkit::Window&, Context& inner) { scene.refresh(inner); }));
  }
  column.child(std::move(header));
  if (teacher) column.child(panel_text(notice, kPanelGrey, 12));

  // Read once, so that the condition and the chosen line describe the same status.
  const InkStatus inked = ink_status();
  if (inked.pending || !inked.error.empty() || !inked.load_error.empty()) {
    // A save error wins over a load error, and both win over the pending text. That last text is
    // reached only while work is pending, since both errors are empty by then.
    std::string line = !inked.error.empty()        ? "笔迹尚未保存：" + inked.error
                       : !inked.load_error.empty() ? "笔迹加载失败：" + inked.load_error
                                                   : "笔迹正在保存，未获授权时将保留在本机";
    column.child(panel_text(std::move(line), kPanelGrey, 12));
    column.child(plain("retry-ink", "重试笔迹同步", [](CloudScene& scene, toolkit::Window&, Context& inner) { scene.ink_retry(inner); }));
    column.child(
        plain("discard-ink", "放弃未保存笔迹改动", [](CloudScene& scene, toolkit::Window&, Context& inner) { scene.ink_discard(inner); }));
  }
  // Text shows up here only after an error; unlike ink, it has no line for work still pending.
  if (!text.error.empty()) {
    column.child(panel_text(text.error, kPanelError, 12));
    column.child(plain("retry-text", "重试文字同步", [](CloudScene& scene, toolkit::Window&, Context& inner) { scene.text_retry(inner); }));
    column.child(
        plain("discard-text", "放弃未保存文字改动", [](CloudScene& scene, toolkit::Window&, Context& inner) { scene.text_discard(inner); }));
  }
  if (!preparation_error.empty()) column.child(panel_text(preparation_error, kPanelError, 12));

  auto preps = toolkit::div().id("cloud-preps").flex_row().items_center().gap(rems(0.5f)).overflow_x_scroll();
  // The index makes each element id distinct under the shared name. The handler copies the
  // preparation's id, because `entry` refers into a list that may have changed by the time of the
  // click.
  for (std::size_t index = 0; index < preparations.size(); ++index) {
    const auto& entry = preparations[index];
    std::string label = entry.title + " · " + std::to_string(entry.item_count) + " 项 · v" + entry.revision;
    preps.child(ui::control(toolkit::ElementId(toolkit::SharedString(std::string("cloud-prep")), index), toolkit::SharedString(std::move(label)),
                            false, ui::palette::kAccent, cx,
                            [id = entry.id](CloudScene& scene, toolkit::Window&, Context& inner) { scene.open(id, inner); }));
  }
  column.child(std::move(preps));
  auto items = toolkit::div().id("cloud-items").flex_row().items_center().gap(rems(0.5f)).overflow_x_scroll();
  for (std::size_t index = 0; index < preparation_items.size(); ++index) {
    const auto& proposal = preparation_items[index].second;
    // A click passes no position, so `insert` fits the material centred into the board's free
    // area. The proposal is copied into the handler for the same reason as the id above. `insert`
    // checks for itself whether inserting is allowed, so the card does not. The label is empty
    // because the card's content is added as a child below.
    auto card = ui::control(toolkit::ElementId(toolkit::SharedString(std::string("cloud-item")), index), toolkit::SharedString(), false,
                            ui::palette::kAccent, cx,
                            [proposal](CloudScene& scene, toolkit::Window&, Context& inner) { scene.insert(proposal, std::nullopt, inner); });
    card.width(toolkit::px(144))
        .height(toolkit::px(108))
        .padding(rems(0.75f))
        .background(toolkit::white())
        .border_color(toolkit::rgb(0xDDE5EE))
        .child(toolkit::div()
                   .flex_col()
                   .gap(rems(0.5f))
                   .child(ui::icon(ui::Icon::File).size(toolkit::px(28)).text_color(toolkit::rgb(0x4D7396)))
                   .child(panel_text(proposal.title, kPanelText, 12).whitespace_nowrap().overflow_hidden())
                   .child(panel_text("点击或拖入白板", kPanelGrey, 10)))
        .on_drag(MaterialDrag{proposal}, [](const MaterialDrag& drag, toolkit::Point, toolkit::Window&, toolkit::App& app) {
          // The drag carries its own copy of the proposal, so it does not depend on the card or
          // the list staying as they were.
          return app.make_entity<MaterialDrag>(drag);
        });
    items.child(std::move(card));
  }
  column.child(std::move(items));

  if (teacher) {
    // A change in flight or a waiting layout intent is enough to show the saving text. A failure
    // is not part of this test; it gets its own lines below, so both can be on show together.
    const bool settled = !replica.in_flight && replica.layout_intents.empty();
    column.child(panel_text(settled ? "共享课件的位置、大小、页码已保存" : "本机已更新 · 正在保存", kPanelGrey, 11));
  }
  if (replica.failure) {
    column.child(panel_text("改动仍在本机：" + replica.failure->second, kPanelError, 12));
    column.child(
        toolkit::div()
            .flex_row()
            .items_center()
            .gap(rems(0.5f))
            .child(ui::control(toolkit::ElementId("retry-scene"), toolkit::SharedString(std::string("重试保存")), true, ui::palette::kAccent, cx,
                               [](CloudScene& scene, toolkit::Window&, Context& inner) {
                                 // Retrying leaves the shown layout alone, so `pump` is enough
                                 // here.
                                 scene.replica.retry();
                                 scene.pump(inner);
                               }))
            .child(plain("discard-scene", "放弃这项改动", [](CloudScene& scene, toolkit::Window&, Context& inner) {
              // The board still shows the discarded change until `project` draws the replica's
              // state again, so that comes between discarding and `pump`.
              scene.replica.discard();
              scene.project(inner);
              scene.pump(inner);
            })));
  }
  // Counts every failed material, both those the service refused and those waiting for their
  // automatic retry.
  if (!load_failures.empty()) {
    column.child(panel_text(std::to_string(load_failures.size()) + " 份课件未能加载", kPanelError, 12));
    column.child(plain("retry-images", "重新加载", [](CloudScene& scene, toolkit::Window&, Context& inner) {
      // Both maps are cleared before loading: a recorded failure keeps its material from being
      // chosen, and an old retry entry would keep its failure count. With the count gone, the next
      // unanswered load waits 2 s again instead of up to 30 s. This also gives refused loads
      // another try, which they do not get by themselves.
      scene.load_failures.clear();
      scene.load_retries.clear();
      scene.load_images(inner);
    }));
  }
  return column;
}

}  // namespace workspace::cloud_scene
