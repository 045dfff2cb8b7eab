// The student's start: the window's own connection, the development
// sign-in as a student, the sidebar and studio role it lands on, and the
// profile line, whose copy of the profile the later steps walk.
#include <fmt/format.h>

#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/family_check/family_check.h"

namespace workspace::product::family_check {
namespace {

// Brings the window from its start to a signed-in student and takes the copy of the profile that
// later parts depend on. Each wait guards the step after it: the configuration must be there
// before the sign-in reads it, and the profile before it is copied. The sign-in itself refuses any
// server not marked as development only. What was found is printed as marker lines beside the
// judgements.
Result<void> sign_in_student(ProductRoot& s, ProductRoot::Context& cx) {
  if (!s.config) return quro_core::fail(std::string("the service configuration is missing"));
  if (!s.config->development_only) return quro_core::fail(std::string("family UI: a development server only"));
  s.login(std::string("student"), cx);
  return quro_core::ok();
}

// Copies the lists out of the root, so the later steps can walk them while the window reloads its
// own profile. It tests the profile only; the catalog it also reads is assured by the wait for
// own_loaded before the call.
Result<ProfileSnapshot> profile_snapshot(const ProductRoot& s) {
  const quro_core::control::study::Profile* own = s.own_profile();
  if (own == nullptr) return quro_core::fail(std::string("the student's profile is missing"));
  return ProfileSnapshot{own->student.display_name, s.catalog->courses.size(), own->lessons, own->homework};
}

}  // namespace

// Must run first: it fills `check.profile`, from which the later steps take lessons, homework and
// the student's name.
toolkit::Task<Result<void>> student_sign_in(Check& check) {
  CHECK_AWAIT(until(check, "connecting", connected));
  CHECK_TRY_VOID(act(check, sign_in_student));
  CHECK_AWAIT(until(check, "the student signing in", own_loaded));
  co_await product_check::frames(check.walk, kSignInFrames);

  CHECK_TRY(const Snapshot shown, sidebar(check));
  checks::say(fmt::format("FAMILY_MENU student {}", list_text(shown)));
  // Role and page are taken in one step, so both describe the same moment.
  CHECK_TRY(const auto landing, act(check, [](ProductRoot& s, ProductRoot::Context&) {
              return std::pair(studio_student(s), s.page);
            }));
  // Asked before the landing is judged, because the sidebar expected there is the one for a
  // student; another role would fail with a misleading list of entries.
  if (!landing.first) co_return quro_core::fail(std::string("the test student is a student of the studio"));
  CHECK_TRY_VOID(judge_student_landing(shown, landing.second, check.configured));

  CHECK_TRY(check.profile, act(check, [](ProductRoot& s, ProductRoot::Context&) { return profile_snapshot(s); }));
  using Flags = std::pair<bool, bool>;
  // These two are only reported, so they are read apart from the copy, which has no place for
  // them. The return type is spelled out because the lambda answers either a failure or the pair.
  CHECK_TRY(const Flags flags, act(check, [](ProductRoot& s, ProductRoot::Context&) -> Result<Flags> {
              const quro_core::control::study::Profile* own = s.own_profile();
              if (own == nullptr) return quro_core::fail(std::string("the student's profile is missing"));
              return Flags(own->file.has_value(), own->literacy.has_value());
            }));
  // Gives list sizes, not contents: two lessons and no homework print as held=2 homework=0.
  checks::say(fmt::format("FAMILY_PROFILE name={} courses={} held={} homework={} file={} literacy={}",
                          check.profile.name, check.profile.courses, check.profile.held.size(),
                          check.profile.homework.size(), flags.first, flags.second));
  co_return quro_core::ok();
}

}  // namespace workspace::product::family_check
