#include "workspace/classroom/classroom_view.h"

#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "toolkit/image_element.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::classroom {

ClassroomView ClassroomView::create(std::string title, toolkit::Entity<scene::media::MediaSession> media, Context& cx) {
  auto board = cx.new_entity<Board>([](toolkit::Context<Board>& inner) { return Board::create(inner); });
  // Live-video windows on the board show the newest frames: the board
  // repaints on each frame change for as long as both live.
  board.update(cx.app(), [&](Board&, toolkit::Context<Board>& inner) {
    inner.subscribe<scene::media::FramesChanged>(media, [](Board& shown, toolkit::Entity<scene::media::MediaSession>,
                                                           const scene::media::FramesChanged&,
                                                           toolkit::Context<Board>& repaint) { shown.frames_changed(repaint); })
        .detach();
  });
  ClassroomView view;
  view.title = std::move(title);
  view.media = media;
  view.board = std::move(board);
  // Redraw on every change of the call and of its pictures.
  view.watches.push_back(cx.observe(media, [](ClassroomView&, toolkit::Entity<scene::media::MediaSession>, Context& inner) {
    inner.notify();
  }));
  view.watches.push_back(cx.subscribe<scene::media::FramesChanged>(
      media, [](ClassroomView&, toolkit::Entity<scene::media::MediaSession>, const scene::media::FramesChanged&,
                Context& inner) { inner.notify(); }));
  return view;
}

void ClassroomView::attach_cloud(toolkit::Entity<cloud_scene::CloudScene> scene, Context& cx) {
  watches.push_back(cx.observe(scene, [](ClassroomView&, toolkit::Entity<cloud_scene::CloudScene>, Context& inner) {
    inner.notify();
  }));
  cloud = std::move(scene);
}

toolkit::AnyElement ClassroomView::render(toolkit::Window&, Context& cx) {
  auto emit_button = [&](std::string id, std::string label, ClassroomEvent event) {
    return ui::dark_button(toolkit::ElementId(std::move(id)), toolkit::SharedString(std::move(label)), false, cx,
                           [event](ClassroomView&, toolkit::Window&, Context& inner) { inner.emit(event); });
  };
  // The bar and the strip each mark their area for the board's native web
  // pages (see scene/web/occluder.h).
  const scene::web::Occluders occluders = board.read(cx.app()).occluders;
  auto bar = toolkit::div()
                 .id("classroom-bar")
                 .flex_row()
                 .gap(toolkit::rems(0.5f))
                 .child(scene::web::occluder(occluders))
                 .child(emit_button("back", "离开", event::Leave{}))
                 .child(ui::dark_button("hand", toolkit::SharedString(std::string(hand_raised ? "放下手" : "举手")), hand_raised, cx,
                                        [](ClassroomView& view, toolkit::Window&, Context& inner) {
                                          view.hand_raised = !view.hand_raised;
                                          inner.emit(ClassroomEvent{event::Hand{view.hand_raised}});
                                          inner.notify();
                                        }))
                 .child(emit_button("members", "成员", event::Members{}))
                 .child(emit_button("messages", "消息", event::Messages{}))
                 .child(emit_button("end-session", "结束课堂", event::EndClass{}))
                 .child(emit_button("classroom-call", "重新加入通话", event::RetryCall{}));
  auto strip = toolkit::div().id("video-strip").flex_row().gap(toolkit::rems(0.5f));
  strip.child(scene::web::occluder(occluders));
  const auto& session = media.read(cx.app());
  for (const auto& source : session.sources()) {
    auto tile = toolkit::div()
                    .id(toolkit::ElementId("tile-" + source.participant))
                    .width(toolkit::px(320))
                    .height(toolkit::px(180))
                    .background(toolkit::rgb(0x111418));
    if (auto image = session.image(source)) tile.child(toolkit::img(image).size_full());
    strip.child(std::move(tile));
  }
  return toolkit::div()
      .id("classroom")
      .flex_1()
      .min_height(toolkit::px(0))
      .width_full()
      .flex_col()
      .gap(toolkit::rems(0.5f))
      .child(ui::text(title, 0xFFFFFF, 18))
      .child(std::move(bar))
      .child(std::move(strip))
      .child(toolkit::div().id("classroom-board").flex_1().min_height(toolkit::px(0)).width_full().child(board));
}

}  // namespace workspace::classroom
