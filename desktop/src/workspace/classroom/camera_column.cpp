// The camera column: a tile per live source not yet floating on the board
// (all of them while the strip is open or a screen is shared), each with
// its picture or a status text, badges, the network chip, the name tag,
// the star count, and a hover bar of actions. The teacher drags a tile
// onto the board or places it with its button. After them, a tile for each
// present participant whose media the call does not list (their call or
// ours down): a call that joins again is no leave, so they keep their name
// and the tile says the call's state. No placeholder once the class ended.
#include <fmt/format.h>

#include "scene/media/media_session.h"
#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "toolkit/image_element.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/classroom_view.h"

namespace workspace::classroom {
namespace {

constexpr float kTileWidth = 220;
constexpr float kTileHeight = 124;
constexpr float kColumnGap = 8;  // 0.5 rem
constexpr float kBarArea = 120;  // the height a tile offers its hover bar
constexpr float kColumnEdge = 12;
constexpr std::uint32_t kTileBackground = 0x303637;
constexpr std::uint32_t kSpeaking = 0x8FD0A8;
constexpr std::uint32_t kPoor = 0xE0ABA6;
constexpr std::uint32_t kStar = 0xF0C75A;

toolkit::Div empty_card() {
  return toolkit::div()
      .id("camera-empty")
      .flex_col()
      .items_center()
      .justify_center()
      .gap(toolkit::rems(0.5f))
      .padding(toolkit::rems(0.5f))
      .width(toolkit::px(kTileWidth))
      .height(toolkit::px(kTileHeight))
      .rounded(toolkit::rems(0.375f))
      .background(toolkit::rgb(kTileBackground))
      .child(ui::icon(ui::Icon::Camera).size(toolkit::px(22)).text_color(toolkit::rgb(0x7F90A1)))
      .child(ui::text("课堂音视频", 0x98A9B9, 11));
}

// A tile's frame in the column, the `n`th.
toolkit::Div tile_frame(std::size_t n) {
  return toolkit::div()
      .id(toolkit::ElementId(toolkit::SharedString(std::string("camera")), n))
      .relative_position()
      .flex_shrink_0()
      .width(toolkit::px(kTileWidth))
      .height(toolkit::px(kTileHeight))
      .rounded(toolkit::rems(0.375f))
      .overflow_hidden()
      .background(toolkit::rgb(kTileBackground));
}

// The stars someone was given, in a tile's corner.
toolkit::Div star_chip(std::uint64_t stars) {
  return toolkit::div()
      .flex_row()
      .items_center()
      .gap(toolkit::px(2))
      .padding_y(toolkit::px(2))
      .padding_x(toolkit::px(4))
      .rounded(toolkit::px(4))
      .background(toolkit::rgba(0x14202DA8))
      .child(ui::icon(ui::Icon::Star).size(toolkit::px(11)).text_color(toolkit::rgb(kStar)))
      .child(ui::text(toolkit::SharedString(std::to_string(stars)), kStar, 10));
}

// The tile of someone present whose media the call does not list: their
// name, rights and stars stay, over the call's state in words.
toolkit::Div waiting_tile(std::size_t n, const SourceInfo& info, const std::string& call_state) {
  auto badges = toolkit::div().absolute().top(toolkit::px(5)).left(toolkit::px(5)).flex_row().gap(toolkit::rems(0.25f));
  for (const Badge& badge : tile_badges(info, false)) badges.child(tile_badge(badge.icon, badge.colour));
  auto tile = tile_frame(n)
                  .child(toolkit::div()
                             .id(toolkit::ElementId(toolkit::SharedString(std::string("camera-call-state")), n))
                             .absolute()
                             .inset(toolkit::px(0))
                             .flex()
                             .items_center()
                             .justify_center()
                             .child(ui::text(toolkit::SharedString(call_state), 0xAAB8C6, 11)))
                  .child(std::move(badges))
                  .child(toolkit::div().absolute().left(toolkit::px(6)).bottom(toolkit::px(6)).child(
                      windows::name_tag(info.name, info.muted, false)));
  if (info.tile != nullptr && info.tile->stars > 0) {
    tile.child(star_chip(info.tile->stars).absolute().right(toolkit::px(6)).bottom(toolkit::px(6)));
  }
  return tile;
}

}  // namespace

std::optional<toolkit::Div> ClassroomView::camera_column(const CallFrame& call, const scene::web::Occluders& occluders,
                                                         Context& cx) {
  const bool share = call.share_active();
  // A shared class keeps the column's place while its call is down, not
  // once the class has ended: no call comes back then.
  const bool awaits_call = chrome && chrome->shared && !chrome->ended;
  const bool idle = call.phase == 0 && !awaits_call;
  const SessionChrome* held = chrome ? &*chrome : nullptr;
  const std::vector<const Tile*> waiting = waiting_tiles(call, held, share || strip_expanded);
  if (!share && (idle || (call.all_placed() && !strip_expanded && waiting.empty()))) return std::nullopt;
  const auto& shown = share || strip_expanded ? call.live : call.unplaced;

  auto column = toolkit::div()
                    .id("camera-column")
                    .absolute()
                    .top(toolkit::px(kColumnEdge))
                    .left(toolkit::px(kColumnEdge))
                    .width(toolkit::px(kTileWidth))
                    .flex_col()
                    .gap(toolkit::px(kColumnGap))
                    .child(scene::web::occluder(occluders));
  if (shown.empty() && waiting.empty()) {
    if (chrome && chrome->ended) return std::nullopt;
    column.child(empty_card());
    return column;
  }

  const bool student = held != nullptr && !held->is_teacher;
  const bool teacher_live = held != nullptr && held->is_teacher && held->live;
  const std::uint8_t quality = network_quality(call.phase, call.rtt, call.down_loss);
  const auto& session = media.read(cx.app());
  for (std::size_t n = 0; n < shown.size(); ++n) {
    const LiveSource& source = shown[n];
    const SourceInfo info = source_info(source.participant, call, held);
    const std::string key = "tile:" + source.participant;
    // Who is speaking redraws the tile alone.
    auto tile = tile_frame(n)
                    .live_part(toolkit::ElementId(toolkit::SharedString("tile-voice:" + source.participant)),
                               info.speaking ? 1 : 0)
                    .border(toolkit::px(2))
                    .border_color(info.speaking ? toolkit::rgb(kSpeaking) : toolkit::transparent_black())
                    .on_hover(hover_listener(key, false, cx));
    if (auto image = session.image(source)) {
      // Resampled once per picture to the tile's size, and repainted alone,
      // read anew, when nothing else in the window changed.
      tile.child(toolkit::div().absolute().inset(toolkit::px(0)).child(
          toolkit::img(image)
              .size_full()
              .rounded(toolkit::rems(0.375f))
              .object_fit(toolkit::ObjectFit::Cover)
              .keep_scaled(toolkit::ElementId(toolkit::SharedString("tile-picture:" + source.participant)),
                           session.image_version(source))
              .follow(newest_picture(media, source))));
    } else {
      tile.child(toolkit::div()
                     .absolute()
                     .inset(toolkit::px(0))
                     .flex()
                     .items_center()
                     .justify_center()
                     .child(ui::text(toolkit::SharedString(info.own ? camera_status_text(call.camera_state) : kRemoteWaiting),
                                     0xAAB8C6, 11)));
    }
    if (!info.own && held != nullptr && !held->remote_notice.empty()) {
      tile.child(toolkit::div()
                     .id(toolkit::ElementId(toolkit::SharedString(std::string("media-stalled")), n))
                     .absolute()
                     .inset(toolkit::px(0))
                     .flex()
                     .items_center()
                     .justify_center()
                     .background(toolkit::rgba(0x14202DB8))
                     .child(ui::text(toolkit::SharedString(held->remote_notice), 0xF2F7FC, 11)));
    }
    auto badges = toolkit::div().absolute().top(toolkit::px(5)).left(toolkit::px(5)).flex_row().gap(toolkit::rems(0.25f));
    for (const Badge& badge : tile_badges(info, call.camera)) badges.child(tile_badge(badge.icon, badge.colour));
    tile.child(std::move(badges));
    if (auto chip = network_bars(quality)) {
      auto placed_chip = std::move(*chip).absolute().top(toolkit::px(5)).right(toolkit::px(5));
      if (quality == 1) {
        placed_chip.child(ui::text(toolkit::SharedString(fmt::format("{}ms {}%", call.rtt, call.down_loss)), kPoor, 9)
                              .padding_left(toolkit::px(2)));
      }
      tile.child(std::move(placed_chip));
    }
    tile.child(toolkit::div().absolute().left(toolkit::px(6)).bottom(toolkit::px(6)).child(
        windows::name_tag(info.name, info.muted, info.speaking)));
    auto corner = toolkit::div()
                      .absolute()
                      .right(toolkit::px(6))
                      .bottom(toolkit::px(6))
                      .flex_row()
                      .items_center()
                      .gap(toolkit::rems(0.25f));
    if (!info.own && quality == 1) corner.child(ui::text("网络差", kPoor, 10).id(toolkit::ElementId(toolkit::SharedString(std::string("network-poor")), n)));
    if (info.tile != nullptr && info.tile->stars > 0) corner.child(star_chip(info.tile->stars));
    tile.child(std::move(corner));

    std::vector<toolkit::AnyElement> actions;
    if (!student && !share && !call.placed(source)) {
      actions.emplace_back(ui::icon_button("action-place", ui::Icon::Expand, toolkit::SharedString(std::string("放到白板，放大看")),
                                           false, true, cx, [source](ClassroomView& view, toolkit::Window&, Context& inner) {
                                             view.insert_live(source, std::nullopt, inner);
                                           }));
    }
    if (teacher_live && info.tile != nullptr && !info.tile->is_teacher && !info.own) {
      for (auto& action : student_actions(*info.tile, cx)) actions.push_back(std::move(action));
    }
    const bool hovered = hover.window == toolkit::SharedString(key) || hover.bar == toolkit::SharedString(key);
    if (hovered && !actions.empty()) {
      // Inside the tile along its bottom, as for a window with no room
      // around it: below, it would cover the next tile.
      tile.child(action_bar(key, std::move(actions), occluders, cx, windows::bar_top(0, kBarArea, 0), kTileWidth));
    }
    // A student cannot take a tile onto the board.
    if (!student) {
      tile.cursor_pointer().on_drag(LiveDrag{source}, [](const LiveDrag& drag, toolkit::Point, toolkit::Window&, toolkit::App& app) {
        return app.make_entity<LiveDrag>(drag);
      });
    }
    column.child(std::move(tile));
  }
  for (std::size_t n = 0; n < waiting.size(); ++n) {
    SourceInfo info = source_info(waiting[n]->media_user, call, held);
    column.child(waiting_tile(shown.size() + n, info, held->call_waiting));
  }
  return column;
}

}  // namespace workspace::classroom
