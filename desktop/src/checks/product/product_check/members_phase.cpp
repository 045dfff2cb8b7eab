// The course members phase: the panel of the check course driven as a
// teacher would, the student's own room as witness that a removal closes
// the student's class.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/product_check/late_phases.h"
#include "checks/product/smoke.h"
#include "realtime/checkpoint_thread.h"

namespace workspace::product::product_check {

using quro_core::control::members::CourseMember;
using MembersHandle = toolkit::Entity<members::MembersView>;

// Walks the check course's members panel through a removal, a restoration and an invitation.
// members_walk opens the panel through the product root, then waits for each target status in
// turn, confirming a change before every target but the first. Each wait redraws the window and
// tests the panel's own state, and members_settled is part of every such test, so a half-finished
// or failed change does not count. After the removal the student's room, not the panel, has to
// show that the class was lost. The invitation comes last, once the restored student is active
// again.
const CourseMember* first_student(const std::vector<CourseMember>& members) {
  const auto found = std::ranges::find_if(members, [](const CourseMember& each) { return each.enrollment.role == "student"; });
  return found == members.end() ? nullptr : &*found;
}

// A failed change or invitation leaves its error on the status line while the
// list shows what it showed before: that is not a step reached.
bool members_settled(const members::MembersView& view) {
  return view.loaded && !view.busy && !view.failed && !view.pending;
}

// With no student in the list this stays false, so the wait runs out and reports the target that
// was not reached.
bool member_reached(const members::MembersView& view, std::string_view target) {
  const CourseMember* student = first_student(view.members);
  return members_settled(view) && student != nullptr && student->enrollment.status == target;
}

bool invitation_done(const members::MembersView& view) {
  return members_settled(view) && view.invited == std::string_view(members::kCheckAddress);
}

Result<void> change_confirmed(members::MembersView& view, members::MembersView::Context& cx) {
  if (!view.pending) return quro_core::fail("confirmation must be shown before change");
  view.change(*view.pending, cx);
  return quro_core::ok();
}

// Both halves are needed: a connection that ended with another error text is not a revocation, and
// the text alone does not count while the connection is live.
bool access_revoked(const quro_core::control::room::State& state) {
  return !state.live && state.error == quro_core::realtime::kAccessRevokedText;
}

namespace {

// At 50 ms a try, each wait lasts at least 200 x 50 ms = 10 s before it gives up.
constexpr int kMemberAttempts = 200;
// The first entry is a starting condition, reached without any change; the second is the removal
// and the third the restoration.
constexpr std::array<std::string_view, 3> kTargets{"active", "removed", "active"};

Result<MembersHandle> open_members_panel(Walk& walk) {
  return on_root(walk, [](ProductRoot& s, ProductRoot::Context& cx) -> Result<MembersHandle> {
    if (!s.catalog) return quro_core::fail("the catalog is missing");
    const std::optional<std::string> id = check_course_id(s);
    const auto& courses = s.catalog->courses;
    // Without a check course id the test is false for each course, so that case ends in the same
    // refusal as an id the catalog does not list.
    const auto course = std::ranges::find_if(courses, [&](const auto& each) { return id && each.id == *id; });
    if (course == courses.end()) return quro_core::fail("the check course is missing");
    s.open_members(*course, cx);
    if (!s.members) return quro_core::fail("the members panel is missing");
    return *s.members;
  });
}

// `body(MembersView&, Context&)` in one update of the product window.
template <class F>
auto on_panel(Walk& walk, const MembersHandle& panel, F&& body) {
  // on_root passes on a `Result` from the body, so a refusal by change_confirmed reaches the
  // caller with its own sentence.
  return on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) { return panel.update(cx.app(), body); });
}

// Up to 200 times: 50 ms, the window drawn, then `test` on the panel.
toolkit::Task<Result<bool>> poll_panel(Walk& walk, const MembersHandle& panel,
                                       std::function<bool(const members::MembersView&)> test) {
  // The probe holds references. `test` is taken by value and so lives in this coroutine's frame
  // for the whole wait, while `panel` has to be kept alive by the caller, as members_walk does.
  co_return co_await poll_root(walk, kMemberAttempts, [&](ProductRoot&, ProductRoot::Context& cx) -> Result<bool> {
    return test(panel.read(cx.app()));
  });
}

toolkit::Task<Result<void>> members_walk(ClassPair& pair) {
  Walk& walk = *pair.walk;
  CHECK_TRY(MembersHandle panel, open_members_panel(walk));
  for (std::size_t index = 0; index < kTargets.size(); ++index) {
    const std::string_view target = kTargets[index];
    // Index 0 only waits for the list to load with the student active. The later passes open the
    // confirmation, draw it, and confirm in a separate update.
    if (index != 0) {
      CHECK_TRY_VOID(on_panel(walk, panel, [](members::MembersView& view, members::MembersView::Context& cx) {
        view.smoke_confirm(cx);
      }));
      (void)checks::frame(walk.app, walk.window);
      CHECK_TRY_VOID(on_panel(walk, panel, change_confirmed));
    }
    CHECK_TRY(const bool reached, co_await poll_panel(walk, panel, [target](const members::MembersView& view) {
      return member_reached(view, target);
    }));
    if (!reached) co_return quro_core::fail(fmt::format("member UI did not reach {}", target));
    if (target != "removed") continue;
    // A room without a connection is not taken as proof: the poll goes on until a connection
    // exists and carries the revocation. This runs before the loop moves on to the restoration,
    // which gives the student access again.
    CHECK_TRY(const bool revoked, co_await poll_root(walk, kMemberAttempts, [&](ProductRoot&, ProductRoot::Context& cx) -> Result<bool> {
      const room::RoomView& student = pair.student.read(cx.app());
      return student.record().connection != nullptr && access_revoked(student.record().connection->state());
    }));
    if (!revoked) co_return quro_core::fail("removed student retained live classroom control");
  }
  // The loop's last wait found the panel settled, so no member change is still running when the
  // invitation starts.
  CHECK_TRY_VOID(on_panel(walk, panel, [](members::MembersView& view, members::MembersView::Context& cx) {
    view.smoke_invite(cx);
    view.make_invite(cx);
  }));
  CHECK_TRY(const bool invited, co_await poll_panel(walk, panel, invitation_done));
  if (!invited) co_return quro_core::fail("course invitation UI did not complete");
  checks::say("MEMBERS_UI_OK course_roster=true remove=true restore=true classroom_revoked=true invitation=true "
              "actual_render=true");
  co_return quro_core::ok();
}

}  // namespace

// The walk's frame holds its lambdas, which have no linkage of their own.
toolkit::Task<Result<void>> members_phase(ClassPair& pair) { return members_walk(pair); }

}  // namespace workspace::product::product_check
