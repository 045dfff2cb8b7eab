// What the media watch reads of one look at the call (media_watch.h): the
// typed media status, and what the room view knows of its own side.
#pragma once

#include "scene/media/media_status.h"
#include "workspace/room/media_watch.h"

namespace workspace::room {

// The room view's own side of the look.
struct CallSide {
  bool mine = false;           // the media session's call is this view's
  bool joining = false;        // a join of this view is asked for or under way
  bool link_up = false;        // the class's own link is connected and the class not over
  bool ended = false;          // the class is over
  bool peer_in_class = false;  // the class counts the other side present
  // The class has not yet shown anyone else present: a program just started
  // whose class link has not been heard (a cut as its call joins).
  bool class_unheard = false;
};

// The peer's feed is judged only while the class has the peer: the media
// server tells of a peer that died only when its session times out. Before
// the class was ever heard, the call's own listing of the peer is all there
// is to go by. A peer's streams nobody said are sent are not awaited.
[[nodiscard]] MediaFlow media_flow(const scene::media::MediaStatus& status, const CallSide& side);

}  // namespace workspace::room
