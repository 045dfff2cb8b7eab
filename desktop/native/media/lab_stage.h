// The media lab's views on the window's web stage: shared by the lab's
// player and its web page (which lives in the web engine).
#pragma once

#include <cstdint>

namespace toolkit {
class App;
}

namespace kelu::web {
class Stage;
struct StageMember;
}  // namespace kelu::web

namespace kelu_media {

struct Placement;

// The stage of the lab's window; null for a headless one.
kelu::web::Stage* lab_stage(toolkit::App& app, std::uint64_t window_id);
// Puts `member`'s widget at the placement on the stage, or hides it.
void lab_lay_out(kelu::web::StageMember& member, const Placement& placement);
// Takes the member off its stage and lets its widget go.
void lab_leave_stage(kelu::web::StageMember& member);

}  // namespace kelu_media
