#include "workspace/room/room_view.h"

#include "toolkit/div.h"
#include "toolkit/window.h"
#include "workspace/ui/buttons.h"
#include "workspace/ui/helpers.h"

namespace workspace::room {

RoomView::RoomView(quro_core::control::room::Connection connection, std::string title, std::string course,
                   toolkit::Entity<scene::media::MediaSession> media)
    : connection_(std::make_unique<quro_core::control::room::Connection>(std::move(connection))),
      state_(connection_->state()),
      title_(std::move(title)),
      course_(std::move(course)),
      media_(std::move(media)) {}

void RoomView::leave_now(toolkit::Context<RoomView>& cx) {
  media_.update(cx.app(), [](scene::media::MediaSession& media, toolkit::Context<scene::media::MediaSession>& inner) {
    media.leave(inner);
  });
  connection_->disconnect();
  state_ = connection_->state();
  left_ = true;
  cx.emit(Left{});
  cx.notify();
}

toolkit::AnyElement RoomView::render(toolkit::Window&, toolkit::Context<RoomView>& cx) {
  auto column = toolkit::div()
                    .id("room")
                    .size_full()
                    .flex_col()
                    .gap(toolkit::rems(1))
                    .padding(toolkit::rems(1.5f))
                    .background(toolkit::rgb(0x24282D))
                    .child(ui::text(title_, 0xFFFFFF, 20).font_weight(toolkit::FontWeight::semibold()))
                    .child(ui::button("back", "离开课堂", false, cx, [](RoomView& view, toolkit::Window&, toolkit::Context<RoomView>& inner) {
                      view.leave_now(inner);
                    }));
  if (panel == Panel::Members && class_link) {
    column.child(toolkit::div()
                     .id("invite")
                     .flex_col()
                     .gap(toolkit::rems(0.5f))
                     .child(ui::text("课堂成员", 0xFFFFFF, 14))
                     .child(ui::text(*class_link, 0xDDE5EE, 12))
                     .child(ui::button("copy-invite", toolkit::SharedString(link_copied ? "已复制" : "复制链接"), false, cx,
                                       [](RoomView& view, toolkit::Window&, toolkit::Context<RoomView>& inner) {
                                         if (!view.class_link) return;
                                         inner.app().write_to_clipboard(toolkit::ClipboardItem::plain_text(*view.class_link));
                                         view.link_copied = true;
                                       })));
  }
  return column;
}

}  // namespace workspace::room
