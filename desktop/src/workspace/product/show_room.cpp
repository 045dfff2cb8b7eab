#include "workspace/product/show_room.h"

namespace workspace::product {

void show_room(const toolkit::Entity<ProductRoot>& root, const toolkit::Entity<room::RoomView>& room, toolkit::App& app) {
  root.update(app, [&](ProductRoot& view, ProductRoot::Context& cx) {
    view.room = room;
    cx.notify();
  });
}

}  // namespace workspace::product
