// The door to the room view's record, for the room folder's free helpers
// (the loops' coroutines) and for the tests, which plant a state no named
// operation makes (a grant about to lapse, a stand-in recorder, a refused
// command's sentence) and drive the record's named parts directly. The
// view's member functions need no door; nothing else in the program
// includes this header (scripts/check-layers).
#pragma once

#include "workspace/room/room_view.h"

namespace workspace::room {

struct RoomViewInside {
  static RoomRecord& record(RoomView& view) { return view; }
};

// `view`'s record, to change it.
inline RoomRecord& inside(RoomView& view) { return RoomViewInside::record(view); }

}  // namespace workspace::room
