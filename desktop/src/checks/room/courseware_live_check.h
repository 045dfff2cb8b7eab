// The live courseware check of the two-process class: the one courseware
// deck on the lesson's board loads on both boards showing the shared state,
// and what is done in it reaches the other side in order: the teacher's
// click, a permission grant and the student's own click (default), the
// steps of an animation, the answers of a literacy test with the marks only
// the teacher's client sends, or page turns of a deck from the board. The
// roles meet through "courseware-{step}-{role}"; live media must still be
// in the room at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "checks/harness/barrier.h"
#include "checks/room/courseware_live_rules.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"
#include "workspace/room/room_view.h"

namespace workspace::room::courseware_live_check {

// --- window steps: each one update of the class window ------------------------------
// After a frame: whether `wait`'s test holds on the room.
bool converged(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room,
               const Wait& wait);
// The room's courseware debug text, for a wait that gave up.
std::string debug_text(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room);
// The first courseware state's "data"; null without one.
ordered_json page_data(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room);
// Every courseware object's shared state, by object id.
std::vector<ordered_json> page_states(toolkit::App& app, toolkit::AnyWindowHandle window,
                                      const toolkit::Entity<RoomView>& room);
// The literacy records this client sent, those still waiting, and its line.
LiteracyCounts literacy_counts(toolkit::App& app, toolkit::AnyWindowHandle window,
                               const toolkit::Entity<RoomView>& room);
// Runs the room's scripted step `step`; the wall-clock milliseconds since
// 1970 right after it.
std::int64_t click(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room,
                   std::uint32_t step);

// --- waits ----------------------------------------------------------------------------
// Tests every 20 ms until `wait` holds, running `again` (when given) after
// each look that found it not holding; after its deadline "courseware
// live: {label} did not converge: {debug text}".
toolkit::Task<quro_core::Result<void>> wait(toolkit::App& app, toolkit::AnyWindowHandle window,
                                            toolkit::Entity<RoomView> room, Wait test,
                                            std::function<void()> again = {});
// Marks "courseware-{step}-{own role}" and waits, drawing every 50 ms, for
// both roles' markers; "courseware peer did not reach {step}" after 40 s.
toolkit::Task<quro_core::Result<void>> meet(toolkit::App& app, toolkit::AnyWindowHandle window,
                                            const checks::Barrier& barrier, std::string step);
// `seconds` whole seconds with the window drawn every 50 ms.
toolkit::Task<void> pause(toolkit::App& app, toolkit::AnyWindowHandle window, std::uint64_t seconds);
// The closing meeting, then the call must still be in the room.
toolkit::Task<quro_core::Result<void>> finish(toolkit::App& app, toolkit::AnyWindowHandle window,
                                              toolkit::Entity<RoomView> room, const checks::Barrier& barrier);

// Runs the check in the class `window` of `room`. Both
// `KELU_MEDIA_ROLE` and `KELU_MEDIA_INK_BARRIER` are needed before any
// step; a failure carries the sentence the process stops with.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window,
                                           toolkit::Entity<RoomView> room);

}  // namespace workspace::room::courseware_live_check
