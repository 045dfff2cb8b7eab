// How the product check shows one of its two room views: the product
// window draws the room in its open-class slot when no class window holds it.
#pragma once

#include "toolkit/toolkit.h"
#include "workspace/product/product_root.h"
#include "workspace/room/room_view.h"

namespace workspace::product {

// Makes `room` the class the product window draws and notifies the root.
void show_room(const toolkit::Entity<ProductRoot>& root, const toolkit::Entity<room::RoomView>& room, toolkit::App& app);

}  // namespace workspace::product
