// The workbench's background work in a headless product window on virtual
// time: the recording upload loop, the recent-materials load and the
// catalog poll's apply step.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/rfc3339.h"
#include "teacher_pages_support.h"
#include "testkit/assets_control.h"
#include "testkit/recordings_control.h"
#include "testkit/service_control.h"
#include "workspace/room/recording.h"

namespace {

// One-letter values are assigned as std::string: GCC 12 takes the
// assignment of a one-letter literal for an overlapping copy
// (-Wrestrict) in an optimised build.
using namespace std::string_literals;

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using workspace::product::ProductRoot;
using namespace desktop_testing;
namespace fs = std::filesystem;

constexpr const char* kWritten = "bbbbbbbb-0000-4000-8000-000000000001";
constexpr const char* kFinished = "bbbbbbbb-0000-4000-8000-000000000002";
// Recording ids as the service hands them out.
constexpr const char* kWrittenId = "cccccccc-0000-4000-8000-000000000001";
constexpr const char* kFinishedId = "cccccccc-0000-4000-8000-000000000002";

bool same(const quro_core::control::Catalog& a, const quro_core::control::Catalog& b) {
  return a.account == b.account && a.tenant == b.tenant && a.courses == b.courses && a.lessons == b.lessons;
}

class WorkbenchLoops : public TeacherWindowTest {
 protected:
  void TearDown() override {
    workspace::room::recording::set_writing(std::nullopt);
    TeacherWindowTest::TearDown();
  }

  // A finished recording of `session` in `folder`, as the room leaves it.
  fs::path record(const fs::path& folder, const char* session, std::string id) {
    const ordered_json notes{{"server", root().client->base_text()}, {"tenantId", kStudio},         {"classSessionId", session},
                             {"startedAt", "2027-01-15T07:00:00+00:00"}, {"endedAt", "2027-01-15T07:40:00+00:00"},
                             {"recordingId", std::move(id)}};
    return quro_test::write_recording(folder, session, "20270115T070000Z", notes, quro_test::pattern_bytes(4096, 1));
  }

  std::size_t requests(const std::string& prefix, const char* method = "POST") {
    std::size_t count = 0;
    for (const auto& request : quro_test::ServiceControl(service_.url()).requests(prefix)) count += request.method == method;
    return count;
  }
  std::string recordings_of(const char* session) {
    return std::string("/v1/tenants/") + kStudio + "/sessions/" + session + "/recordings";
  }
  std::string diagnostics() { return std::string("/v1/tenants/") + kStudio + "/diagnostics"; }
  void write_log() { quro_test::write_file(home_.path() / "logs" / "events.jsonl", "{\"event\":\"app-start\"}\n"); }

  std::vector<std::string> asked_courses() {
    std::vector<std::string> courses;
    const std::string prefix = std::string("/asset-api/v1/tenants/") + kStudio + "/assets?courseId=";
    for (const auto& request : quro_test::ServiceControl(service_.url()).requests(prefix)) {
      courses.push_back(request.target.substr(prefix.size()));
    }
    return courses;
  }
};

TEST_F(WorkbenchLoops, UploadPassesComeAfterFifteenSecondsThenEveryTenMinutesAndSkipTheFileBeingWritten) {
  sign_in("teacher");
  const fs::path folder = home_.path() / "recordings";
  const fs::path written = record(folder, kWritten, kWrittenId);
  record(folder, kFinished, kFinishedId);
  write_log();
  workspace::room::recording::set_writing(written);

  app_->advance_clock(14s);
  EXPECT_EQ(requests(recordings_of(kFinished)), 0u);
  EXPECT_EQ(requests(diagnostics()), 0u);
  app_->advance_clock(2s);  // the tick at 16 s
  EXPECT_GE(requests(recordings_of(kFinished)), 1u);
  EXPECT_EQ(requests(recordings_of(kWritten)), 0u);
  EXPECT_EQ(requests(diagnostics()), 1u);

  // The class stopped writing; the next pass, ten minutes later, takes it.
  workspace::room::recording::set_writing(std::nullopt);
  app_->advance_clock(598s);
  EXPECT_EQ(requests(recordings_of(kWritten)), 0u);
  app_->advance_clock(2s);  // 616 s
  EXPECT_GE(requests(recordings_of(kWritten)), 1u);
}

TEST_F(WorkbenchLoops, WithoutAStudioOnlyRecordingsGoUp) {
  sign_in(std::nullopt);
  record(home_.path() / "recordings", kFinished, kFinishedId);
  write_log();
  app_->advance_clock(16s);
  EXPECT_GE(requests(recordings_of(kFinished)), 1u);
  for (const auto& request : quro_test::ServiceControl(service_.url()).requests("/v1/tenants/")) {
    EXPECT_FALSE(request.target.ends_with("/diagnostics")) << request.target;
  }
}

TEST_F(WorkbenchLoops, WithoutTheVariableTheLoopAndTheReplayUseTheDataFolder) {
  env_.unset("KELU_RECORDING_DIR");
  sign_in("teacher");
  const fs::path folder = home_.path() / "data" / "quroclass" / "recordings";
  EXPECT_EQ(workspace::room::recording::directory(), folder);
  const fs::path video = record(folder, kFinished, kFinishedId);
  app_->advance_clock(16s);
  EXPECT_GE(requests(recordings_of(kFinished)), 1u);
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.watch(kFinishedId, std::nullopt, cx); });
  ASSERT_FALSE(app_->opened_urls().empty());
  EXPECT_TRUE(app_->opened_urls().back().starts_with("file://" + (home_.path() / "data/quroclass/recordings").string()))
      << app_->opened_urls().back();
}

TEST_F(WorkbenchLoops, RecentMaterialsComeFromTheActiveCoursesThisAccountMayPrepare) {
  sign_in("teacher");
  quro_test::AssetsControl assets(service_.url());
  ordered_json listed = ordered_json::array();
  for (int index = 0; index < 4; ++index) {
    listed.push_back(ordered_json{{"id", "asset-" + std::to_string(index)}, {"name", "素材 " + std::to_string(index)}, {"kind", "pdf"},
                                  {"createdAt", "2027-01-1" + std::to_string(index) + "T00:00:00Z"}, {"revision", "1"}});
  }
  assets.seed(kStudio, kCourseA, listed);
  const auto courses = ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "书写", "active", false), course(kCourseC, "拼音", "archived")});
  set_studio(courses, ordered_json::array());
  ASSERT_EQ(root().recent.size(), 3u);
  EXPECT_EQ(root().recent.front().second.id, "asset-3");  // newest first
  EXPECT_EQ(root().recent.front().first, kCourseA);
  auto asked = asked_courses();
  EXPECT_NE(std::ranges::find(asked, kCourseB), asked.end());  // staff: every active course
  EXPECT_EQ(std::ranges::find(asked, kCourseC), asked.end());
  EXPECT_TRUE(shows("home-material-asset-3"));
  EXPECT_TRUE(shows("home-打开素材库"));

  // A student member listed as a course's teacher still reads that course.
  quro_test::ServiceControl(service_.url()).clear_requests();
  set_account(std::string("student"), ordered_json::array());
  click("refresh");
  EXPECT_EQ(asked_courses(), std::vector<std::string>{kCourseA});
  EXPECT_EQ(root().recent.size(), 3u);

  // A failed read keeps the list and says why on standard error.
  quro_test::ServiceControl(service_.url()).add_fault(quro_test::Fault("/asset-api/").times(1).status(503));
  testing::internal::CaptureStderr();
  click("refresh");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("recent materials: "), std::string::npos) << said;
  EXPECT_EQ(root().recent.size(), 3u);

  // Listed nowhere: no request at all, and the list empties.
  quro_test::ServiceControl(service_.url()).clear_requests();
  set_studio(ordered_json::array({course(kCourseA, "阅读", "active", false)}), ordered_json::array());
  EXPECT_TRUE(asked_courses().empty());
  EXPECT_TRUE(root().recent.empty());

  // A read that a later one overtook lands nowhere.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) {
    view.apply_recent(view.recent_generation - 1, ProductRoot::RecentMaterials(std::vector<std::pair<std::string, quro_core::control::materials::Asset>>{
                                                       {kCourseA, quro_core::control::materials::Asset{"late", "迟到", "pdf", std::nullopt, "", "1"}}}),
                      cx);
  });
  EXPECT_TRUE(root().recent.empty());
}

TEST_F(WorkbenchLoops, APollAppliesOnlyForTheSameRunAccountAndStudioAndReloadsRecentOnCourseChanges) {
  sign_in("teacher");
  set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "书写", "active", false)}), ordered_json::array());
  using Catalog = quro_core::control::Catalog;
  struct Case {
    const char* name;
    std::function<void(Catalog&)> change;
    std::function<void(ProductRoot::PollReload&)> reload_change;
    bool applied;
    bool reloads_recent;
  };
  const Case cases[] = {
      {"title", [](Catalog& c) { c.courses[0].title = "新阅读"; }, nullptr, true, false},
      {"version", [](Catalog& c) { c.courses[0].version = "9"s; }, nullptr, true, false},
      {"status", [](Catalog& c) { c.courses[0].status = "archived"; }, nullptr, true, true},
      {"teachers", [](Catalog& c) { c.courses[1].teacher_ids.push_back("another"); }, nullptr, true, true},
      {"order", [](Catalog& c) { std::swap(c.courses[0], c.courses[1]); }, nullptr, true, true},
      {"stale run", [](Catalog& c) { c.courses[0].title = "改过的标题"; }, [](ProductRoot::PollReload& r) { --r.run; }, false, false},
      {"other studio", [](Catalog& c) { c.tenant = kOtherStudio; }, nullptr, false, false},
      {"other user", [](Catalog& c) { c.account.user.id = "someone"; }, nullptr, false, false},
      {"started for another user", [](Catalog& c) { c.courses[0].title = "改过的标题"; }, [](ProductRoot::PollReload& r) { r.user = "someone"; }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    click("refresh");
    const Catalog before = *root().catalog;
    Catalog loaded = before;
    c.change(loaded);
    const auto loads = root().recent_generation;
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      ProductRoot::PollReload reload{view.client->clone(), view.catalog->tenant, view.catalog->account.user.id, view.generation};
      if (c.reload_change) c.reload_change(reload);
      view.apply_poll(reload, loaded, cx);
    });
    EXPECT_EQ(same(*root().catalog, loaded), c.applied);
    if (!c.applied) {
      EXPECT_TRUE(same(*root().catalog, before));
    }
    EXPECT_EQ(root().recent_generation, loads + (c.reloads_recent ? 1 : 0));
  }
  // A failed load changes nothing.
  const Catalog before = *root().catalog;
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    ProductRoot::PollReload reload{view.client->clone(), view.catalog->tenant, view.catalog->account.user.id, view.generation};
    view.apply_poll(reload, quro_core::fail("服务暂时无法完成请求"), cx);
  });
  EXPECT_TRUE(same(*root().catalog, before));
}

// An action's red line that the service could not be reached goes once the
// poll reaches it again; any other failure stays for the person to read.
TEST_F(WorkbenchLoops, AnAnsweredPollClearsOnlyTheUnreachableLine) {
  sign_in("teacher");
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array());
  click("refresh");
  struct Case {
    std::string shown;
    bool answered;
    bool cleared;
  };
  const Case cases[] = {
      {std::string(quro_core::control::kServiceUnreachable), true, true},
      {std::string(quro_core::control::kServiceUnreachable), false, false},
      {"网络请求未完成，请刷新后核对结果", true, false},
      {"没有此操作权限", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown + (c.answered ? " answered" : " failed"));
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      view.status = c.shown;
      view.status_error = true;
      ProductRoot::PollReload reload{view.client->clone(), view.catalog->tenant, view.catalog->account.user.id, view.generation};
      quro_core::Result<quro_core::control::Catalog> loaded = *view.catalog;
      if (!c.answered) loaded = quro_core::fail(std::string(quro_core::control::kServiceUnreachable));
      view.apply_poll(reload, std::move(loaded), cx);
    });
    EXPECT_EQ(root().status.empty(), c.cleared);
    EXPECT_EQ(root().status_error, !c.cleared);
  }
}


// The red line an action's failed request left goes once a later request to
// the same place is answered (a write sent again after a pause went
// through); a later failure there, or an answer from elsewhere, leaves it.
TEST_F(WorkbenchLoops, AnActionsFailureGoesOnceALaterRequestToItsPlaceIsAnswered) {
  sign_in("teacher");
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array());
  click("refresh");
  const std::string courses = std::string("v1/tenants/") + kStudio + "/courses";
  struct Case {
    std::string label;
    std::string later;
    bool answered;
    bool cleared;
  };
  const Case cases[] = {
      {"the same place answers", "v1/account", true, true},
      {"the same place fails again", "v1/account", false, false},
      {"another place answers", courses, true, false},
  };
  quro_test::ServiceControl control(service_.url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    control.add_fault(quro_test::Fault("/v1/account").times(1).status(503));
    click("refresh");
    ASSERT_TRUE(root().status_error);
    const std::string shown = root().status;
    ASSERT_EQ(shown, "服务暂时无法完成请求");
    if (!c.answered) control.add_fault(quro_test::Fault("/" + c.later).times(1).status(503));
    EXPECT_EQ(root().client->request<ordered_json>("GET", c.later).has_value(), c.answered);
    // The poll's next answer is where the window looks again.
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      ProductRoot::PollReload reload{view.client->clone(), view.catalog->tenant, view.catalog->account.user.id, view.generation};
      view.apply_poll(reload, *view.catalog, cx);
    });
    EXPECT_EQ(root().status.empty(), c.cleared) << root().status;
    EXPECT_EQ(root().status_error, !c.cleared);
  }
}

// The poll's answer as the service gives it: one equal to the held catalog
// leaves the window alone (no notify, no frame drawn); any difference, even
// one the recent materials do not depend on, is applied and redrawn.
TEST_F(WorkbenchLoops, APollAnswerEqualToTheHeldCatalogRedrawsNothing) {
  sign_in("teacher");
  set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "书写")}),
             ordered_json::array({lesson("1", kCourseA, std::chrono::minutes(90)), lesson("2", kCourseB, std::chrono::minutes(180))}));
  using Catalog = quro_core::control::Catalog;
  struct Case {
    const char* name;
    std::function<void(Catalog&)> change;
    bool redraws;
  };
  const Case cases[] = {
      {"the same answer", [](Catalog&) {}, false},
      {"a lesson renamed", [](Catalog& c) { c.lessons[0].title = "改名的课"; }, true},
      {"a lesson moved", [](Catalog& c) { c.lessons[1].starts_at = c.lessons[0].starts_at; }, true},
      {"a lesson added", [](Catalog& c) { c.lessons.push_back(c.lessons[0]); c.lessons.back().id = "3"; }, true},
      {"a course renamed", [](Catalog& c) { c.courses[1].title = "新书写"; }, true},
  };
  auto entity = window_.root(*app_);
  ASSERT_TRUE(entity.has_value());
  int notified = 0;
  auto observed = app_->observe(*entity, [&](auto&&, toolkit::App&) { ++notified; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    click("refresh");
    auto loaded = root().client->catalog(root().catalog->tenant);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    ASSERT_TRUE(same(*root().catalog, *loaded));
    c.change(*loaded);
    notified = 0;
    const auto frames = app_->window(window_.id())->frame_count();
    // Straight on the window: `with_root` redraws whatever it ran.
    (void)window_.update(*app_, [&](ProductRoot& view, toolkit::Window&, ProductRoot::Context& cx) {
      ProductRoot::PollReload reload{view.client->clone(), view.catalog->tenant, view.catalog->account.user.id, view.generation};
      view.apply_poll(reload, *loaded, cx);
    });
    app_->run_until_idle();
    EXPECT_EQ(notified > 0, c.redraws);
    EXPECT_EQ(app_->window(window_.id())->frame_count() > frames, c.redraws);
    EXPECT_TRUE(same(*root().catalog, *loaded));
  }
}

// The background's part of a poll: a load equal to the catalog the last
// poll left is quiet, with the lessons worth a live look for the poll's
// moment; any other load (no catalog to compare with, a difference, a
// failure) comes whole, with a copy of a good load for the next poll.
TEST(PollAnswer, OnlyALoadEqualToTheHeldCatalogIsQuiet) {
  using Catalog = quro_core::control::Catalog;
  const auto at = std::chrono::sys_days{std::chrono::January / 15 / 2027} + 8h;
  auto text = [](auto moment) { return quro_core::kit::write_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(moment)); };
  Catalog held;
  held.account.user = {"00000000-0000-4000-8000-000000000001", "王老师"};
  held.tenant = "00000000-0000-4000-8000-00000000a001";
  held.courses.push_back(quro_core::control::Course{"c", "阅读", {held.account.user.id}, "active", "1"});
  // One lesson in class at that moment, one to come.
  held.lessons.push_back(quro_core::control::Lesson{"running", "c", "第 1 课", text(at - 30min), text(at + 15min), "Asia/Shanghai", "scheduled", "1"});
  held.lessons.push_back(quro_core::control::Lesson{"ahead", "c", "第 2 课", text(at + 24h), text(at + 25h), "Asia/Shanghai", "scheduled", "1"});
  const auto shared = std::make_shared<const Catalog>(held);
  struct Case {
    const char* name;
    bool compared;
    std::function<void(Catalog&)> change;
    bool failed;
    bool quiet;
  };
  const Case cases[] = {
      {"the same load", true, [](Catalog&) {}, false, true},
      {"nothing to compare with", false, [](Catalog&) {}, false, false},
      {"a lesson renamed", true, [](Catalog& c) { c.lessons[1].title = "改名的课"; }, false, false},
      {"a course's teacher added", true, [](Catalog& c) { c.courses[0].teacher_ids.push_back("another"); }, false, false},
      {"an invitation arrived", true, [](Catalog& c) { c.account.invitations.emplace_back(); }, false, false},
      {"a failed load", true, [](Catalog&) {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Catalog load = held;
    c.change(load);
    quro_core::Result<Catalog> loaded = load;
    if (c.failed) loaded = quro_core::fail("服务暂时无法完成请求");
    const ProductRoot::PollCompare compare{c.compared ? shared : nullptr, at};
    auto answer = ProductRoot::answer_poll(compare, std::move(loaded));
    EXPECT_EQ(answer.quiet, c.quiet);
    if (c.quiet) {
      EXPECT_EQ(answer.live, std::vector<std::string>{"running"});
      continue;
    }
    ASSERT_EQ(answer.loaded.has_value(), !c.failed);
    EXPECT_EQ(answer.seen != nullptr, !c.failed);
    if (c.failed) {
      EXPECT_EQ(answer.loaded.error(), "服务暂时无法完成请求");
      continue;
    }
    EXPECT_TRUE(same(*answer.loaded, load));
    EXPECT_TRUE(same(*answer.seen, load));
  }
}

// The poll as it runs: a quiet cycle leaves the window alone, a change
// shows; and once an action has replaced the catalog, the next load is
// compared with what the window holds, not with what the last poll saw (the
// service answering what that poll saw again would otherwise be taken for
// quiet and the action's catalog kept).
TEST_F(WorkbenchLoops, QuietPollsLeaveTheWindowAloneAndAnActionEndsTheirComparison) {
  sign_in("teacher");
  const auto lessons = ordered_json::array({lesson("1", kCourseA, std::chrono::minutes(90))});
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), lessons);
  auto entity = window_.root(*app_);
  ASSERT_TRUE(entity.has_value());
  int notified = 0;
  auto observed = app_->observe(*entity, [&](auto&&, toolkit::App&) { ++notified; });
  auto cycle = [&] {
    notified = 0;
    app_->advance_clock(20s);
    app_->run_until_idle();
  };
  auto title = [&] { return root().catalog->courses.at(0).title; };
  // The first cycle has nothing of its own to compare with; the second is quiet.
  cycle();
  cycle();
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(title(), "阅读");
  catalog_control().set_tenant(kStudio, ordered_json::array({course(kCourseA, "新阅读")}), lessons);
  cycle();
  EXPECT_GT(notified, 0);
  EXPECT_EQ(title(), "新阅读");
  cycle();
  EXPECT_EQ(notified, 0);
  // An action reloads another catalog; the service then answers what the
  // last poll saw.
  set_studio(ordered_json::array({course(kCourseA, "书写")}), lessons);
  ASSERT_EQ(title(), "书写");
  catalog_control().set_tenant(kStudio, ordered_json::array({course(kCourseA, "新阅读")}), lessons);
  cycle();
  EXPECT_EQ(title(), "新阅读");
}

}  // namespace
