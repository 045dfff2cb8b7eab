// The asset viewer: opening an asset, its background load by kind, PDF page
// turns with their background renders, stepping through the visible list,
// closing, and the full-screen layer with its controls and keys.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "control/courseware/package.h"
#include "control/materials/originals.h"
#include "pdf/backend.h"
#include "scene/web_address.h"
#include "toolkit/div.h"
#include "toolkit/image_element.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/icons.h"
#include "widgets/section.h"
#include "workspace/library/asset_list.h"
#include "workspace/library/library_view.h"

namespace workspace::library {

namespace {

using toolkit::px;
using toolkit::rems;

// Bounds both width and height in load_asset's picture call; PDF pages get their size from
// pdf::raster_size instead.
constexpr std::uint32_t kViewerPictureSide = 2048;
constexpr std::uint32_t kLayerGround = 0x141C24;
constexpr std::uint32_t kSoftText = 0xC9D3DD;
constexpr std::uint32_t kFailureText = 0xF0A8A0;
constexpr std::uint32_t kBarText = 0xDCE4EC;
constexpr const char* kBadPage = "PDF 页码无效";

// Page `page` drawn with its longer side at 2048 pixels.
quro_core::Result<Picture> render_page(const pdf::Source& document, std::size_t page) {
  // The page is an index from 0, checked before page_sizes is read; in a document of 5 pages, page
  // 4 passes and page 5 fails. With no pages at all even page 0 fails.
  if (page >= document.page_sizes.size()) return quro_core::fail(kBadPage);
  const auto size = document.page_sizes[page];
  const auto pixels = pdf::raster_size(size.width, size.height);
  QURO_TRY(auto raster, pdf::backend::render(document.data, page, pixels.width, pixels.height));
  return pdf::into_image(std::move(raster));
}

// The string is taken by value so that callers can move it in, but its bytes are still copied
// once, because a vector cannot adopt a string's buffer.
std::vector<std::uint8_t> byte_vector(std::string bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The blocking load of one asset; runs on the background pool.
quro_core::Result<Loaded> load_asset(quro_core::control::Client& client, const std::string& tenant,
                                     const std::string& course, const materials::Asset& asset) {
  QURO_TRY(auto original, client.material_original(tenant, course, asset));
  // These are references into `original`, not copies: the video and PDF branches move `bytes` out
  // of it, so nothing after those moves may read them again.
  auto& [manifest, bytes] = original;
  std::string kind;
  // A kind that is missing or not a string leaves `kind` empty. No branch below matches then, and
  // the bytes go to the picture decoder at the end.
  if (auto found = manifest.find("kind"); found != manifest.end() && found->is_string()) kind = found->get<std::string>();
  if (kind == "web_link") {
    // Points into the manifest, so the manifest must outlive it. It stays null when content is
    // missing, when content is not an object, and when url is missing or not a string; the one
    // message below covers all three.
    const nlohmann::ordered_json* url = nullptr;
    if (auto content = manifest.find("content"); content != manifest.end() && content->is_object()) {
      if (auto found = content->find("url"); found != content->end() && found->is_string()) url = &*found;
    }
    if (!url) return quro_core::fail("网页地址缺失");
    QURO_TRY(auto address, quro_core::scene::web_address::validate_url(url->get_ref<const std::string&>()));
    quro_core::scene::model::WebKind web;
    // The address is examined here, before the return statement moves it into the result; the two
    // must keep this order.
    web.type = quro_core::scene::web_address::courseware_url(address) ? quro_core::scene::model::WebKind::Type::Courseware
                                                                       : quro_core::scene::model::WebKind::Type::Plain;
    return Loaded{Loaded::Web{std::move(address), std::move(web)}};
  }
  if (kind == "web_package") {
    QURO_TRY(auto digest, materials::original_digest(manifest));
    QURO_TRY(auto folder, quro_core::control::package::unpack(digest.first, digest.second, bytes));
    quro_core::scene::model::WebKind web;
    web.type = quro_core::scene::model::WebKind::Type::Package;
    web.package_path = folder.string();
    // A package is addressed by a name inside its folder, so the address is the fixed entry page,
    // and package_path tells the web view which unpacked folder it belongs to.
    return Loaded{Loaded::Web{"index.html", std::move(web)}};
  }
  if (kind == "video") {
    QURO_TRY(auto source, scene::video::Source::from_bytes(byte_vector(std::move(bytes))));
    return Loaded{Loaded::Video{std::move(source)}};
  }
  if (kind == "pdf") {
    QURO_TRY(auto document, pdf::Source::from_shared_bytes(asset.name, byte_vector(std::move(bytes))));
    if (document.page_sizes.empty()) return quro_core::fail(kBadPage);
    // Page 0 is drawn as part of the load, so a PDF opens with its first picture ready and
    // apply_load can set page 0 without starting another render. A page that cannot be drawn fails
    // the whole load.
    QURO_TRY(auto first, render_page(document, 0));
    return Loaded{Loaded::Pdf{std::move(document), std::move(first)}};
  }
  // Every kind not handled above ends here and is decoded as a picture, so a new kind of asset
  // needs its own branch before this line.
  QURO_TRY(auto made, picture(bytes, kViewerPictureSide, kViewerPictureSide));
  return Loaded{Loaded::Picture{std::move(made)}};
}

// The text of a muted line of the content area.
toolkit::Div content_text(toolkit::SharedString text, std::uint32_t color) { return ui::text(std::move(text), color, 13); }

}  // namespace

// Opens an asset in place of whatever is open. `asset` must not refer into the current viewer,
// because close_viewer destroys that before the asset is read. The load runs on the background
// pool and comes back through apply_load on the view's side.
void LibraryView::show(const materials::Asset& asset, Context& cx) {
  close_viewer(cx);
  add_menu = false;
  selected = asset.id;
  // Without a current version there is nothing to fetch, so the viewer goes straight to Failed
  // with the asset's status as its text and no task is started.
  if (!asset.current_version_id) {
    viewer = Viewer{asset, Shown{Shown::Failed{fmt::format("{}，就绪后才能预览", asset_status(asset, zone))}}};
    cx.notify();
    return;
  }
  // Loading has to be in place before the result can arrive: apply_load accepts a result only in
  // this state, and would drop it otherwise.
  viewer = Viewer{asset, Shown{Shown::Loading{}}};
  // The task owns copies of everything it needs and never touches the view, which may change or
  // disappear while the load runs. The lambda is mutable because load_asset takes the client by
  // non-const reference.
  auto task = cx.app().background_spawn([client = client_.clone(), tenant = tenant_, course = course_id_, asset]() mutable {
    return load_asset(client, tenant, course, asset);
  });
  cx.spawn([task = std::move(task), id = asset.id](toolkit::WeakEntity<LibraryView> self, toolkit::App& app) mutable -> toolkit::Task<void> {
      auto result = co_await std::move(task);
      // A result the view no longer exists for is dropped with what it holds.
      (void)self.update(app, [&](LibraryView& view, Context& inner) { view.apply_load(id, std::move(result), inner); });
    }).detach();
  cx.notify();
}

// Takes a load's result only if the viewer is open, still shows the same asset and is still
// loading. If A is opened, then B, the late result for A fails the id test. If A is closed and
// reopened, two loads share one id: the first to arrive settles the viewer and the second is
// dropped.
void LibraryView::apply_load(const std::string& id, quro_core::Result<Loaded> result, Context& cx) {
  if (!viewer || viewer->asset.id != id || !std::holds_alternative<Shown::Loading>(viewer->shown.value)) {
    // Stale: dropping the result hands back its picture and lets go of a
    // video's cache file.
    return;
  }
  if (!result) {
    viewer->shown.value = Shown::Failed{std::move(result.error())};
    cx.notify();
    return;
  }
  std::visit(
      [&](auto&& loaded) {
        using T = std::decay_t<decltype(loaded)>;
        if constexpr (std::is_same_v<T, Loaded::Picture>) {
          viewer->shown.value = Shown::Picture{std::move(loaded.picture)};
        } else if constexpr (std::is_same_v<T, Loaded::Pdf>) {
          // The 0 must match the page that load_asset drew, since the raster carries no page
          // number of its own.
          viewer->shown.value = Shown::Pdf{std::move(loaded.document), 0, std::move(loaded.first)};
        } else if constexpr (std::is_same_v<T, Loaded::Video>) {
          // Dereferenced when the preview is created, so video_native must be set before a video
          // can arrive. The entity is made here and not in load_asset, because creating it needs
          // the view's context, which the background task does not have.
          const auto* native = video_native;
          auto preview = cx.new_entity<library_video::Preview>([&](library_video::Preview::Context& inner) {
            return library_video::Preview::create(std::move(loaded.source), inner, *native);
          });
          viewer->shown.value = Shown::Video{std::move(preview)};
        } else {
          // Must be set as well before a web asset arrives. Only the preview object is made at
          // this point; its native view waits for the first Preview::render, which has the window
          // it needs.
          const auto* native = web_native;
          auto preview = cx.new_entity<library_web::Preview>([&](library_web::Preview::Context& inner) {
            return library_web::Preview::create(std::move(loaded.address), std::move(loaded.kind), inner, *native);
          });
          viewer->shown.value = Shown::Web{std::move(preview)};
        }
      },
      std::move(result->value));
  cx.notify();
}

void LibraryView::close_viewer(Context& cx) {
  // Dropping the viewer hands back its pictures and releases a preview,
  // with its native player or web view.
  auto closing = std::move(viewer);
  // A moved-from optional still counts as filled, so it is reset explicitly. It is emptied before
  // `closing` is destroyed, so that code run by the release already finds no viewer open.
  viewer.reset();
  closing.reset();
  cx.notify();
}

// Moves by `delta` pages, clamped to the document, and starts a render of the new page. It does
// nothing unless a PDF is shown, which includes the time while one is still loading.
void LibraryView::turn(int delta, Context& cx) {
  if (!viewer) return;
  auto* pdf = std::get_if<Shown::Pdf>(&viewer->shown.value);
  if (!pdf) return;
  const std::size_t count = pdf->document.page_sizes.size();
  std::size_t target = pdf->page;
  if (delta < 0) {
    // Widened before the sign is flipped, because the smallest int has no positive counterpart in
    // int. From page 2, a delta of -5 gives back = 5, which is more than 2, so the target is 0 and
    // the unsigned subtraction cannot wrap.
    const auto back = static_cast<std::size_t>(-static_cast<long long>(delta));
    target = back > target ? 0 : target - back;
  } else {
    const auto ahead = static_cast<std::size_t>(delta);
    // The sum stops at the largest size_t instead of wrapping to a small page; the clamp below
    // then brings it into range. With 10 pages, page 8 and a delta of 5 give 13, then 9.
    target = ahead > std::numeric_limits<std::size_t>::max() - target ? std::numeric_limits<std::size_t>::max() : target + ahead;
  }
  // The test for 0 keeps count - 1 from wrapping around when there are no pages.
  target = std::min(target, count == 0 ? 0 : count - 1);
  if (target == pdf->page) return;
  // The page moves at once, ahead of its picture, so quick key presses add up: two turns from page
  // 0 aim at page 2, and apply_page later ignores the picture of page 1.
  pdf->page = target;
  // The document is captured by value, so the render does not depend on the viewer, which may be
  // closed or replaced before it finishes.
  auto task = cx.app().background_spawn([document = pdf->document, target] { return render_page(document, target); });
  cx.spawn([task = std::move(task), id = viewer->asset.id, target](toolkit::WeakEntity<LibraryView> self,
                                                                     toolkit::App& app) mutable -> toolkit::Task<void> {
      auto result = co_await std::move(task);
      (void)self.update(app, [&](LibraryView& view, Context& inner) { view.apply_page(id, target, std::move(result), inner); });
    }).detach();
  cx.notify();
}

void LibraryView::apply_page(const std::string& id, std::size_t page, quro_core::Result<Picture> result, Context& cx) {
  if (!viewer || viewer->asset.id != id) return;
  if (!result) {
    viewer->shown.value = Shown::Failed{std::move(result.error())};
  } else if (auto* pdf = std::get_if<Shown::Pdf>(&viewer->shown.value); pdf && pdf->page == page) {
    pdf->raster = std::move(*result);
  }
  cx.notify();
}

// Looks up the neighbour by the open asset's id, not by a remembered position. When there is none,
// the viewer stays as it is; otherwise show closes it and loads the other asset.
void LibraryView::step(int delta, Context& cx) {
  if (!viewer) return;
  if (auto next = neighbour(viewer->asset.id, delta, cx.app())) show(*next, cx);
}

void LibraryView::viewer_key_down(const toolkit::KeyDownEvent& event, Context& cx) {
  const auto& key = event.keystroke.key;
  if (key == "up" || key == "pageup") {
    turn(-1, cx);
  } else if (key == "down" || key == "pagedown") {
    turn(1, cx);
  } else if (key == "left") {
    step(-1, cx);
  } else if (key == "right") {
    step(1, cx);
  } else if (key == "escape") {
    close_viewer(cx);
  } else {
    // Other keys leave before stop_propagation, so they stay available to other handlers. The keys
    // above are consumed even when they change nothing, such as "up" on a picture.
    return;
  }
  cx.app().stop_propagation();
  cx.notify();
}

// Builds the full-screen layer from the viewer's current state. The viewer must be open, as it is
// dereferenced without a test.
toolkit::Div LibraryView::viewer_layer(Context& cx) const {
  const Viewer& open = *viewer;
  const auto list = visible(cx.app());
  // Counted from 1, and empty when the open asset is not in the visible list; both step buttons
  // are then dimmed and the status line has no count. In a list of 3, the second asset has
  // position 2, with a previous and a next one.
  std::optional<std::size_t> position;
  if (auto found = std::ranges::find(list, open.asset.id, &materials::Asset::id); found != list.end()) {
    position = static_cast<std::size_t>(found - list.begin()) + 1;
  }
  const bool has_previous = position && *position > 1;
  const bool has_next = position && *position < list.size();

  auto status_line = asset_status(open.asset, zone);
  if (position && list.size() >= 2) status_line = fmt::format("{} · 第 {} / {} 个", status_line, *position, list.size());
  const auto look = kind_icon(open.asset.kind);
  auto header = toolkit::div()
                    .flex_row()
                    .items_center()
                    .gap(rems(0.75f))
                    .padding_x(rems(1.25f))
                    .padding_y(rems(0.75f))
                    .child(ui::icon(look.icon).size(px(18)).text_color(toolkit::rgb(kBarText)))
                    .child(toolkit::div()
                               .flex_col()
                               .flex_1()
                               .min_width(px(0))
                               .child(ui::text(open.asset.name, 0xF2F6F9, 14).whitespace_nowrap().text_ellipsis().overflow_hidden())
                               .child(ui::text(status_line, 0x9FB0C0, 12)));
  // The add button appears only once there is content to see, so neither during the load nor after
  // a failure.
  const bool settled = !std::holds_alternative<Shown::Loading>(open.shown.value) &&
                       !std::holds_alternative<Shown::Failed>(open.shown.value);
  if (preparation && settled) {
    header.child(action("viewer-add", fmt::format("加入{}", materials::lesson_stage_label(current_stage)), true, cx,
                        [asset = open.asset](LibraryView& view, toolkit::Window&, Context& inner) {
                          // The stage is read at the moment of the click, while the asset is the
                          // copy captured when the button was drawn.
                          view.append(asset, view.current_stage, inner);
                        }));
  }
  header.child(ui::icon_button("viewer-close", ui::Icon::Close, "关闭预览 Esc", false, true, cx,
                               [](LibraryView& view, toolkit::Window&, Context& inner) { view.close_viewer(inner); }));

  auto step_button = [&](const char* id, ui::Icon icon, const char* tooltip, int delta, bool present) {
    auto button = ui::tinted_button(toolkit::ElementId(id), icon, toolkit::SharedString(tooltip), false, true, std::nullopt, cx,
                                    [delta](LibraryView& view, toolkit::Window&, Context& inner) { view.step(delta, inner); })
                      .size(px(44))
                      .flex_shrink_0()
                      .rounded(px(9999))
                      .background(toolkit::rgba(0xFFFFFF14));
    // Only the look changes: the click handler stays, and step does nothing when it finds no
    // neighbour.
    if (!present) button.opacity(0.2f);
    return button;
  };

  auto content = toolkit::div().flex_col().flex_1().min_width(px(0)).height_full().items_center().justify_center();
  std::visit(
      [&](const auto& shown) {
        using T = std::decay_t<decltype(shown)>;
        if constexpr (std::is_same_v<T, Shown::Loading>) {
          content.child(content_text("正在加载预览…", kSoftText));
        } else if constexpr (std::is_same_v<T, Shown::Picture>) {
          content.child(toolkit::img(shown.picture).size_full().object_fit(toolkit::ObjectFit::Contain));
        } else if constexpr (std::is_same_v<T, Shown::Pdf>) {
          const std::size_t count = shown.document.page_sizes.size();
          auto page = toolkit::div().flex_1().min_height(px(0)).width_full().flex_row().items_center().justify_center();
          if (shown.raster) {
            page.child(toolkit::img(*shown.raster).size_full().object_fit(toolkit::ObjectFit::Contain));
          } else {
            page.child(content_text("正在翻页…", kSoftText));
          }
          auto previous = ui::icon_button("pdf-prev", ui::Icon::Arrow, "上一页 ↑", false, true, cx,
                                          [](LibraryView& view, toolkit::Window&, Context& inner) { view.turn(-1, inner); });
          if (shown.page == 0) previous.opacity(0.3f);
          auto next = ui::icon_button("pdf-next", ui::Icon::Chevron, "下一页 ↓", false, true, cx,
                                      [](LibraryView& view, toolkit::Window&, Context& inner) { view.turn(1, inner); });
          // Written as page + 1 >= count because count - 1 would wrap for an unsigned count of 0.
          // The dimming is only visual here as well; turn stops at both ends by itself.
          if (shown.page + 1 >= count) next.opacity(0.3f);
          content.child(std::move(page))
              .child(toolkit::div()
                         .flex_row()
                         .items_center()
                         .gap(rems(0.75f))
                         .padding_top(rems(0.5f))
                         .child(std::move(previous))
                         .child(ui::text(fmt::format("第 {} / {} 页", shown.page + 1, count), kBarText, 12))
                         .child(std::move(next)));
        } else if constexpr (std::is_same_v<T, Shown::Video>) {
          content.child(toolkit::AnyElement(shown.preview));
        } else if constexpr (std::is_same_v<T, Shown::Web>) {
          content.child(toolkit::AnyElement(shown.preview));
        } else {
          // The remaining alternative is Failed, the one that carries a message. A new alternative
          // of Shown needs its own branch above, or it lands here.
          content.child(content_text(shown.message, kFailureText));
        }
      },
      open.shown.value);

  auto body = toolkit::div()
                  .flex_row()
                  .items_center()
                  .flex_1()
                  .min_height(px(0))
                  .gap(rems(1))
                  .padding_x(rems(1.25f))
                  .padding_bottom(rems(1.25f))
                  .child(step_button("viewer-prev", ui::Icon::Arrow, "上一个 ←", -1, has_previous))
                  .child(std::move(content))
                  .child(step_button("viewer-next", ui::Icon::Chevron, "下一个 →", 1, has_next));

  // Over the whole space, a dialog: it holds the keyboard while it is open
  // and gives the focus back to the card (or control) it came from.
  return toolkit::div()
      .id("library-viewer")
      .modal()
      .absolute()
      .top(px(0))
      .left(px(0))
      .right(px(0))
      .bottom(px(0))
      .flex_col()
      .background(toolkit::rgb(kLayerGround))
      .track_focus(viewer_focus)
      .on_key_down(cx.listener<toolkit::KeyDownEvent>(
          [](LibraryView& view, const toolkit::KeyDownEvent& event, toolkit::Window&, Context& inner) {
            view.viewer_key_down(event, inner);
          }))
      .child(std::move(header))
      .child(std::move(body));
}

}  // namespace workspace::library
