// The class's media cut off while its events still go (the outside driver
// drops one side's media for a while): each side's class window must say
// that the other side's media stopped, and take the notice down and bring
// the media back by itself once the path carries it again, with nobody
// pressing anything.
//
// The driver names the files KELU_MEDIA_LINK_CUT (made when the cut begins)
// and KELU_MEDIA_LINK_BACK (made when it ends); KELU_MEDIA_STALL asks for
// the step. It prints "MEDIA_STALL_WATCH" when it waits for the cut,
// "MEDIA_STALL_TOLD after_ms=N" when the notice shows (and a picture of
// the class window, media-stalled-ROLE.png, when pictures are asked for),
// "MEDIA_STALL_BACK pictures_ms=P sound_ms=S cleared_ms=C" once new remote
// pictures and sound arrived and the notice went (each counted from the
// link's return), then "MEDIA_STALL_OK told=true cleared=true".
#pragma once

#include "checks/product/media_check/check.h"

namespace workspace::product::media_check {

toolkit::Task<quro_core::Result<void>> media_stall(Check& check);

}  // namespace workspace::product::media_check
