// What the product check does after the board phases: the course members
// panel with the student's live access as witness, a lesson scheduled by a
// second client arriving through the product's own catalog refresh, the
// class window's life, and the end (the diagnostics upload, the UI error
// count and the summary line). What the phases read and decide is here as
// plain functions, so they are tried on canned values.
//
// Sources: product_check/members_phase.cpp, product_check/elsewhere.cpp,
// product_check/class_window_phase.cpp, product_check/finish.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/product/product_check/class_check.h"
#include "control/client.h"
#include "control/members.h"
#include "control/room/state.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"
#include "workspace/members/members_view.h"

namespace workspace::product::product_check {

// --- Course members (members_phase.cpp) ----------------------------------------------

// The first member whose enrolment role is "student"; none without one.
const quro_core::control::members::CourseMember* first_student(
    const std::vector<quro_core::control::members::CourseMember>& members);
// The list loaded, no request running and no confirmation open.
bool members_settled(const members::MembersView& view);
// Settled, and the first student's status is `target`, byte for byte.
bool member_reached(const members::MembersView& view, std::string_view target);
// Settled, and the invitation went to the check's address, byte for byte.
bool invitation_done(const members::MembersView& view);
// Changes the member of the open confirmation; "confirmation must be shown
// before change" without one.
[[nodiscard]] Result<void> change_confirmed(members::MembersView& view, members::MembersView::Context& cx);
// Whether a class connection was closed because the service took the
// user's access to the class away.
bool access_revoked(const quro_core::control::room::State& state);

// Opens the check course's members panel, removes the student (whose room
// must lose its class), restores it and invites the check's address.
toolkit::Task<Result<void>> members_phase(ClassPair& pair);

// --- The lesson from elsewhere (elsewhere.cpp) ---------------------------------------

inline constexpr std::string_view kElsewhereTitle = "别处新排的课";
// How far the second client moves the schedule editor's lesson.
inline constexpr std::chrono::seconds kElsewhereShift{10'800};

// The editor's lesson `body` for `course`, titled `kElsewhereTitle`, its
// "startsAt" and "endsAt" moved by `kElsewhereShift` in their own offsets.
// A time missing, not text or not RFC 3339 is refused with that reason; one
// that would move past the last representable instant with "the lesson time
// cannot move 3 hours".
[[nodiscard]] Result<nlohmann::ordered_json> elsewhere_lesson(nlohmann::ordered_json body, const std::string& course);
// Whether the catalog lists a lesson titled `kElsewhereTitle`, byte for byte.
bool elsewhere_lesson_listed(const ProductRoot& s);
// Off the UI thread: a second client of `address` signed in as the
// development teacher posts `body` to the tenant's "lessons".
[[nodiscard]] Result<void> create_elsewhere(const std::string& address, const std::string& tenant,
                                            const nlohmann::ordered_json& body);

// The product root lets go of the class it showed; the second client
// schedules the lesson; the home page must list it within 30 s.
toolkit::Task<Result<void>> elsewhere_phase(Walk& walk);

// --- The class window (class_window_phase.cpp) ----------------------------------------

// Whether `s` holds its class window and its class, and the application
// `windows` windows, `base` being the count before the class.
bool class_window_up(const ProductRoot& s, std::size_t windows, std::size_t base);
// Whether `s` holds neither, and the application is back to `base` windows.
bool class_window_gone(const ProductRoot& s, std::size_t windows, std::size_t base);

// Enters the check lesson in a class window of its own, enters again, then
// leaves, and waits for the room view left to be released.
toolkit::Task<Result<void>> class_window_phase(Walk& walk);

// --- The end (finish.cpp) ---------------------------------------------------------------

inline constexpr std::string_view kSummaryLine =
    "PRODUCT_UI_SMOKE_OK actual_service=true actual_render=true chinese_ime=true create_course=true routes=20 "
    "classroom=true material_upload=true preparation=true image_preview=true";

// What the diagnostics upload takes from the product root.
struct UploadInputs {
  quro_core::control::Client client;
  std::string tenant;
  std::string device;
};
// The client, the catalog's tenant and the device id; "{what} is missing"
// for the first one absent.
[[nodiscard]] Result<UploadInputs> diagnostics_inputs(const ProductRoot& s);
// Stops the check on any UI error logged in the run (`errors`), else says
// the summary line.
void summary(std::uint64_t errors);

// Uploads the run's diagnostics, then the summary.
toolkit::Task<Result<void>> finish(Walk& walk);

}  // namespace workspace::product::product_check
