// The family check's logic: the printed forms of its lines, the switches it
// reads, the names its pictures get, the sidebar and page judgements, and,
// headless on virtual time against the local demo service, its waits, its
// hooks on the product window and its whole walk.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/product/family_check/family_check.h"
#include "realtime/thread_keeper.h"
#include "testkit/control_call.h"
#include "workspace/product/product_window_support.h"

namespace family_check_tests {

namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using workspace::product::Page;
using workspace::product::ProductRoot;
namespace family_check = workspace::product::family_check;
namespace study = quro_core::control::study;
using family_check::Snapshot;

// Flattens a judgement into text, so one EXPECT_EQ covers both outcomes and a table of cases can
// hold passes and failures in the same column: "(passed)" for success, the error's own words
// otherwise.
std::string error_of(const Result<void>& result) { return result ? std::string("(passed)") : result.error(); }

// --- Printed forms ---------------------------------------------------------------------

TEST(FamilyCheckForms, TheQuotedFormKeepsEveryTitleOnOneLine) {
  struct Case {
    std::string text;
    std::string printed;
  };
  // The expected forms are raw literals, so a backslash in them is a character of the output and
  // not an escape. The text with the NUL is built with its length of 7; from the bare pointer the
  // string would end after "nul" and the case would test nothing.
  const Case cases[] = {
      {"", R"("")"},
      {"课程", R"("课程")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {R"(a\b)", R"("a\\b")"},
      {"one\ntwo", R"("one\ntwo")"},
      {"one\r\ntwo", R"("one\r\ntwo")"},
      {"a\tb", R"("a\tb")"},
      {"bell\x07", R"("bell\u{7}")"},
      {std::string("nul\0end", 7), R"("nul\u{0}end")"},
      {"del\x7f", R"("del\u{7f}")"},
      // U+0085, the next-line control, in UTF-8.
      {"next\xc2\x85line", R"("next\u{85}line")"},
      {"作业 🪴 é", R"("作业 🪴 é")"},
      // A title that carries a forged result line stays inside its quotes.
      {"x\nFAMILY_UI_OK student=true", R"("x\nFAMILY_UI_OK student=true")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(family_check::quoted_text(c.text), c.printed) << c.printed;
    // Checked apart from the exact form, because this is the property readers of the output rely
    // on: a title can never begin a line of its own, whatever it contains.
    EXPECT_EQ(family_check::quoted_text(c.text).find('\n'), std::string::npos);
  }
}

// Titles inside a list go through the same quoting as single ones, as the entry a"b shows. A
// status prints as None when there is none, otherwise as its text and its error flag in one pair;
// the newline in the failed status stays an escape there too.
TEST(FamilyCheckForms, ListsAndSiteStatuses) {
  EXPECT_EQ(family_check::list_text({}), "[]");
  EXPECT_EQ(family_check::list_text(family_check::default_sidebar("student", "课程")),
            R"([("课程", true), ("作业", false), ("学习档案", false), ("自由白板", false)])");
  EXPECT_EQ(family_check::list_text({{"a\"b", false}}), R"([("a\"b", false)])");
  EXPECT_EQ(family_check::status_text(std::nullopt), "None");
  EXPECT_EQ(family_check::status_text(std::pair(std::string(family_check::kOpening), false)),
            R"(Some(("正在打开…", false)))");
  EXPECT_EQ(family_check::status_text(std::pair(std::string("加载失败\n"), true)), R"(Some(("加载失败\n", true)))");
}

// --- Input from outside ------------------------------------------------------------------

TEST(FamilyCheckInput, TheMenuWatchTakesOnlyAWholeNumber) {
  // An unset variable (nullopt) and an empty one are separate inputs with the same answer, no
  // count. The result is optional as well, so "0" gives a count of zero, which differs from no
  // count at all.
  struct Case {
    std::optional<std::string_view> text;
    std::optional<std::uint64_t> cycles;
  };
  // The bounds matter most here: 18446744073709551615 is the largest 64-bit value and is taken,
  // one more is refused instead of wrapping round to 0. A single plus and leading zeros are
  // accepted; a minus is refused even before a zero, and so is a space on either side.
  const Case cases[] = {
      {"5", 5},
      {"+5", 5},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"x", std::nullopt},
      {"5x", std::nullopt},
      {"1e3", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(family_check::watch_cycles(c.text), c.cycles) << (c.text ? std::string(*c.text) : "(unset)");
  }
}

// Each character outside the accepted ones becomes one underscore, counted by character and not by
// byte: 课程 is six bytes of UTF-8 but gives two underscores, while a stray byte such as 0xff gives
// one. Dots are replaced as well, so "../../x" turns into six underscores and the x. Different ids
// can end up with the same part ("a/b" and the one with a newline both give "a_b"), so the part
// alone does not identify an id.
TEST(FamilyCheckInput, AServiceIdNamesAFileInsideTheShotFolder) {
  struct Case {
    std::string id;
    std::string part;
  };
  const Case cases[] = {
      {"report", "report"},
      {"web-item_2", "web-item_2"},
      {"../../x", "______x"},
      {"a/b", "a_b"},
      {"é", "_"},
      {"课程", "__"},
      {"..", "__"},
      {"a\nb", "a_b"},
      {std::string("a\0b", 3), "a_b"},
      {"\xff", "_"},
  };
  const std::filesystem::path folder = "/shots";
  for (const Case& c : cases) {
    const std::string part = family_check::file_part(c.id);
    EXPECT_EQ(part, c.part) << c.part;
    const std::filesystem::path file = folder / ("desktop-19-menu-change-1-" + part + ".png");
    // lexically_normal works on the text of the path alone, so the folder need not exist. A slash
    // left in the part would show here: "a/b" kept as it is would put the file into a folder below
    // /shots, and the parent would no longer be equal.
    EXPECT_EQ(file.lexically_normal().parent_path(), folder) << c.part;
  }
}

// --- The sidebar ----------------------------------------------------------------------------

TEST(FamilyCheckSidebar, TheBuiltInMenusOfAStudentAndATeacher) {
  EXPECT_EQ(family_check::default_sidebar("student", "课程"),
            (Snapshot{{"课程", true}, {"作业", false}, {"学习档案", false}, {"自由白板", false}}));
  EXPECT_EQ(family_check::default_sidebar("teacher", "首页"),
            (Snapshot{{"首页", true},
                      {"我的课程", false},
                      {"我的学生", false},
                      {"课程表", false},
                      {"备课空间", false},
                      {"素材库", false},
                      {"快速上课", false},
                      {"自由白板", false},
                      {"账号设置", false}}));
  // Only the entry of that very title is lit.
  const Snapshot none = family_check::default_sidebar("student", "课");
  // 课 is the first character of 课程, so a comparison by prefix would light that entry; an unknown
  // title lights nothing and is no error.
  EXPECT_TRUE(std::ranges::none_of(none, [](const auto& entry) { return entry.second; }));
}

// The judgement compares the number of lit entries with the number expected: 1 for the built-in
// menu, and for the service's menu 1 if it has a 课程 entry, else 0. Since it counts, the service's
// menu with 课程 unlit and 作业 lit passes.
TEST(FamilyCheckSidebar, ACoursePageLightsOneEntryOrNoneWithoutALessonsEntry) {
  struct Case {
    const char* name;
    Snapshot sidebar;
    bool configured;
    std::string error;
  };
  // In these messages left is the count found and right the count expected; here two entries are
  // lit where one should be.
  const std::string one = "assertion `left == right` failed: one course lights 课程\n  left: 2\n right: 1";
  const Case cases[] = {
      {"built-in, 课程 lit", {{"课程", true}, {"作业", false}}, false, "(passed)"},
      {"built-in, two lit", {{"课程", true}, {"作业", true}}, false, one},
      {"built-in, none lit", {{"课程", false}, {"作业", false}}, false,
       "assertion `left == right` failed: one course lights 课程\n  left: 0\n right: 1"},
      {"service's menu with 课程, another lit", {{"课程", false}, {"作业", true}}, true, "(passed)"},
      {"service's menu with 课程, none lit", {{"课程", false}}, true,
       "assertion `left == right` failed: one course lights 课程\n  left: 0\n right: 1"},
      {"service's menu without 课程, none lit", {{"我的课程", false}, {"作业", false}}, true, "(passed)"},
      {"service's menu without 课程, one lit", {{"我的课程", true}}, true,
       "assertion `left == right` failed: one course lights 课程\n  left: 1\n right: 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(family_check::judge_course_lit(c.sidebar, c.configured)), c.error) << c.name;
  }
}

// Each judgement takes what is lit and, where the service can supply the menu, a last flag saying
// that it did. With that flag true, lists and pages that fail against the built-in menu pass,
// because the service's titles and first page are its own choice.
TEST(FamilyCheckSidebar, TheLandingsAndPagesJudgeWhatIsLit) {
  const Snapshot student = family_check::default_sidebar("student", "课程");
  EXPECT_EQ(error_of(family_check::judge_student_landing(student, Page::Lessons, false)), "(passed)");
  // The sidebar is the right one here, so the failure comes from the page alone.
  EXPECT_EQ(error_of(family_check::judge_student_landing(student, Page::Homework, false)),
            "a student's account opens on 课程");
  // One entry is lit and only the titles differ from the built-in menu, so the message shows that
  // the whole list is compared; it prints both lists in the form list_text gives.
  const Snapshot other{{"我的课程", true}, {"作业", false}};
  EXPECT_EQ(error_of(family_check::judge_student_landing(other, Page::Lessons, false)),
            "assertion `left == right` failed: a student's default sidebar, 课程 lit\n"
            "  left: [(\"我的课程\", true), (\"作业\", false)]\n"
            " right: [(\"课程\", true), (\"作业\", false), (\"学习档案\", false), (\"自由白板\", false)]");
  EXPECT_EQ(error_of(family_check::judge_student_landing(other, Page::Home, true)), "(passed)");

  EXPECT_EQ(error_of(family_check::judge_personal({{"课程", false}})), "(passed)");
  EXPECT_EQ(error_of(family_check::judge_personal({{"课程", false}, {"个人资料", true}})),
            "个人资料 is behind the name, not an entry");

  // 作业 has to be lit and be the only one lit: the third case fails although 作业 is on, because 课程
  // is on beside it.
  EXPECT_EQ(error_of(family_check::judge_homework_site({{"课程", false}, {"作业", true}}, false)), "(passed)");
  EXPECT_EQ(error_of(family_check::judge_homework_site({{"课程", false}, {"作业", false}}, false)),
            "a homework's page keeps 作业 lit");
  EXPECT_EQ(error_of(family_check::judge_homework_site({{"课程", true}, {"作业", true}}, false)),
            "a homework's page keeps 作业 lit");
  EXPECT_EQ(error_of(family_check::judge_homework_site({{"课程", true}}, true)), "(passed)");

  const Snapshot teacher = family_check::default_sidebar("teacher", "首页");
  EXPECT_EQ(error_of(family_check::judge_teacher_landing(teacher, "teacher", Page::Home, false)), "(passed)");
  EXPECT_EQ(error_of(family_check::judge_teacher_landing(teacher, "teacher", Page::Courses, false)),
            "a teacher's account opens on 首页");
  // Renaming the second entry, 我的课程, leaves 首页 lit and the page right, so only the comparison of
  // the titles can fail. The message is checked by its beginning, since the two full lists follow
  // it.
  Snapshot renamed = teacher;
  renamed[1].first = "课程";
  EXPECT_TRUE(error_of(family_check::judge_teacher_landing(renamed, "teacher", Page::Home, false))
                  .starts_with("assertion `left == right` failed: a teacher's default sidebar, 首页 lit\n"));
  EXPECT_EQ(error_of(family_check::judge_teacher_landing(renamed, "teacher", Page::Courses, true)), "(passed)");

  // The title must be lit alone. A second lit entry and a sidebar without the title at all give
  // the same message.
  EXPECT_EQ(error_of(family_check::judge_teacher_lit({{"首页", false}, {"素材库", true}}, "素材库")), "(passed)");
  EXPECT_EQ(error_of(family_check::judge_teacher_lit({{"首页", true}, {"素材库", true}}, "素材库")),
            "素材库 is lit on its page");
  EXPECT_EQ(error_of(family_check::judge_teacher_lit({{"首页", false}}, "素材库")), "素材库 is lit on its page");
}

// --- What the walk picks from the profile ----------------------------------------------------

study::HeldClass held(std::string session, std::string course, std::vector<bool> addressed) {
  // Builds a class with one recording for each flag; a true flag gives that recording an address,
  // a false one leaves the address as a new Recording has it.
  study::HeldClass lesson;
  lesson.session_id = std::move(session);
  lesson.course_id = std::move(course);
  for (bool has : addressed) {
    study::Recording recording;
    // The size is read before the recording is added, so the ids count from 0: class "a" with two
    // flags holds "a-0" and "a-1".
    recording.recording_id = lesson.session_id + "-" + std::to_string(lesson.recordings.size());
    if (has) recording.url = "https://example.invalid/" + recording.recording_id;
    lesson.recordings.push_back(recording);
  }
  return lesson;
}

// Recordings without an address do not count: the class with four recordings but one address is
// passed over. Of several classes that qualify, the first in the list is taken, so the order of
// the profile's lessons decides.
TEST(FamilyCheckPicks, OnlyRecordingsWithAnAddressMakeAClassOfSeveral) {
  EXPECT_FALSE(family_check::several_recordings({}).has_value());
  EXPECT_FALSE(family_check::several_recordings({held("a", "c", {true, false, false, false})}).has_value());
  const auto later = family_check::several_recordings({held("a", "c", {true}), held("b", "c", {true, true})});
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->session_id, "b");
  const auto first = family_check::several_recordings({held("a", "c", {true, true}), held("b", "c", {true, true})});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->session_id, "a");
}

TEST(FamilyCheckPicks, ReturnedHomeworkIsToDo) {
  std::vector<study::Homework> all;
  // The homework goes in with the two kinds interleaved, so the results below also show that each
  // list keeps the order of its input.
  for (auto [id, status] : {std::pair("h1", study::HomeworkStatus::Reviewed), std::pair("h2", study::HomeworkStatus::Open),
                            std::pair("h3", study::HomeworkStatus::Returned),
                            std::pair("h4", study::HomeworkStatus::Submitted)}) {
    all.emplace_back().id = id;
    all.back().status = status;
  }
  auto ids = [](const std::vector<study::Homework>& list) {
    std::vector<std::string> out;
    for (const auto& homework : list) out.push_back(homework.id);
    return out;
  };
  // The flag selects the side: false gives what is still to do (open or returned), true what is
  // handed in (submitted or reviewed). Each of the four statuses lands in exactly one of the two
  // lists.
  EXPECT_EQ(ids(family_check::homework_list(all, false)), (std::vector<std::string>{"h2", "h3"}));
  EXPECT_EQ(ids(family_check::homework_list(all, true)), (std::vector<std::string>{"h1", "h4"}));
  EXPECT_TRUE(family_check::homework_list({}, false).empty());
}

TEST(FamilyCheckHooks, AnEditReachesOnlyALoadedProfile) {
  auto edited = [](workspace::product::students::Fetch<study::Profile>& cell) {
    // The count tells an edit that was never called from one that ran on an empty profile; it is
    // returned straight after smoke_edit, so the edit has to run inside that call.
    int calls = 0;
    cell.smoke_edit([&](study::Profile& profile) {
      ++calls;
      profile.homework.clear();
    });
    return calls;
  };
  // A cell has three conditions, and all are tried: no state yet (loading), a state that holds an
  // error, and a state that holds a profile. The first two must come out of the attempt unchanged.
  workspace::product::students::Fetch<study::Profile> loading;
  EXPECT_EQ(edited(loading), 0);
  EXPECT_TRUE(loading.loading());
  workspace::product::students::Fetch<study::Profile> failed;
  failed.state = Result<study::Profile>(quro_core::fail(std::string("读不到")));
  EXPECT_EQ(edited(failed), 0);
  EXPECT_EQ(failed.state->error(), "读不到");
  workspace::product::students::Fetch<study::Profile> loaded;
  study::Profile profile;
  profile.homework.emplace_back().id = "h1";
  loaded.state = Result<study::Profile>(profile);
  EXPECT_EQ(edited(loaded), 1);
  // Two steps lead to the profile: the star opens the optional state, the arrow the result inside
  // it.
  EXPECT_TRUE((*loaded.state)->homework.empty());
}

// --- On the product window, against the demo service -------------------------------------------

class FamilyCheckWindow : public desktop_testing::ProductWindowTest {
 protected:
  FamilyCheckWindow() : ProductWindowTest({"--demo"}) {}

  // The switches are cleared before a test opens its window, so values set in the shell of whoever
  // runs the tests cannot change the outcome. The whole walk depends on it: it expects no site
  // lines and no menu watch, which an inherited address or watch count could bring in.
  void SetUp() override {
    ProductWindowTest::SetUp();
    env_.set("KELU_DEVICE_CHECK", "0");
    env_.set("TZ", "UTC");
    for (const char* name : {"KELU_UI_SHOT_DIR", "KELU_WEBSITE_URL", "KELU_MENU_WATCH", "KELU_MENU_CONFIGURED"}) {
      env_.unset(name);
    }
  }
  void TearDown() override {
    // Tasks that are ready to run get their turn first, and the threads are joined after them, so
    // work those tasks hand to a thread is waited for too.
    app_->run_until_idle();
    quro_core::realtime::keeper::join_all();
  }

  // The window as the family check starts it: it connects by itself.
  void open_for_check() {
    // The window has to be open before the check is built, as the check takes its handle and its
    // root. start uses the check without testing for it, so every test calls this first.
    open({"quroclass", "--family-ui-smoke"});
    check_.emplace(family_check::Check{
        family_check::Walk{toolkit::AnyWindowHandle(window_.id()), *window_.root(*app_), *app_}, false, {}});
  }

  // Starts one step of the check as a task; its result lands in `result_`.
  void start(std::function<toolkit::Task<Result<void>>(family_check::Check&)> step) {
    // Without the reset a second step in the same test would seem finished at once, and run and
    // outcome would report the result of the step before.
    result_.reset();
    app_->spawn([this, step = std::move(step)](toolkit::App&) -> toolkit::Task<void> {
          auto task = step(*check_);
          result_ = co_await std::move(task);
        })
        .detach();
    // Lets the step run up to its first wait while the clock stands still, so the ticks counted in
    // run begin at a known point.
    app_->run_until_idle();
  }
  // Moves virtual time on 50 ms at a time until the step ended, at most
  // `ticks` times; background reads finish inside each tick.
  bool run(int ticks) {
    // The loop ends as soon as a result is there, so a generous limit costs nothing when the step
    // is quick. The limit is virtual time: 10 ticks are half a second on the app's clock.
    for (int tick = 0; tick < ticks && !result_; ++tick) app_->advance_clock(50ms);
    return result_.has_value();
  }
  // Three answers: still running, passed, or the error's text. A step that never ended therefore
  // cannot pass for a success.
  std::string outcome() const { return !result_ ? "(running)" : error_of(*result_); }

  std::optional<family_check::Check> check_;
  std::optional<Result<void>> result_;
};

TEST_F(FamilyCheckWindow, TheWaitReadsTheStatusOnlyOnceTheRunnerIsIdle) {
  open_for_check();
  // The error is in place while the runner is still busy, and the step's own test is always true,
  // so busy is the only thing that can hold the wait back.
  with_root([](ProductRoot& s, ProductRoot::Context&) {
    s.busy = true;
    s.status = "课堂服务不可用";
    s.status_error = true;
  });
  start([](family_check::Check& check) { return family_check::until(check, "课程", [](const ProductRoot&) { return true; }); });
  EXPECT_FALSE(run(10)) << "not ready while busy, whatever the test says";
  with_root([](ProductRoot& s, ProductRoot::Context&) { s.busy = false; });
  ASSERT_TRUE(run(1));
  // The error status wins over the test, which says ready; the message is made of the label given
  // to the wait and the status text.
  EXPECT_EQ(outcome(), "family UI: 课程: 课堂服务不可用");

  // The error left by the first half is cleared, otherwise the second wait would end with it as
  // soon as busy falls.
  with_root([](ProductRoot& s, ProductRoot::Context&) {
    s.busy = true;
    s.status.clear();
    s.status_error = false;
  });
  start([](family_check::Check& check) { return family_check::until(check, "作业", [](const ProductRoot&) { return true; }); });
  EXPECT_FALSE(run(5));
  with_root([](ProductRoot& s, ProductRoot::Context&) { s.busy = false; });
  ASSERT_TRUE(run(1));
  EXPECT_EQ(outcome(), "(passed)");
}

TEST_F(FamilyCheckWindow, TheWaitGivesUpAtItsFourHundredthPoll) {
  open_for_check();
  int polls = 0;
  start([&](family_check::Check& check) {
    return family_check::until(check, "one course", [&](const ProductRoot&) {
      ++polls;
      return false;
    });
  });
  // One poll falls on each tick and none on the start, so 399 ticks give 399 polls with the wait
  // still open, and the next tick makes the 400th and ends it. At 50 ms a tick that is 20 seconds
  // of virtual time.
  EXPECT_FALSE(run(399));
  EXPECT_EQ(polls, 399);
  ASSERT_TRUE(run(1));
  EXPECT_EQ(polls, 400);
  EXPECT_EQ(outcome(), "family UI: one course timeout");
}

TEST_F(FamilyCheckWindow, TheSiteStatusNeedsTheSitePage) {
  open_for_check();
  // The page is an ordinary one, not a site's, so there is no site status to read. The error then
  // carries the window's own status text, which tells why no site was opened.
  with_root([](ProductRoot& s, ProductRoot::Context&) {
    s.status = "网页地址无效";
    s.page = Page::Homework;
  });
  const auto status = window_
                          .update(*app_, [](ProductRoot& s, toolkit::Window&, ProductRoot::Context& cx) {
                            return family_check::site_status(s, cx.app(), "11-site-homework");
                          })
                          .value();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "family UI: 11-site-homework opened no site page: 网页地址无效");
}

TEST_F(FamilyCheckWindow, TheThinningsEmptyTheLoadedProfileOnly) {
  open_for_check();
  // Every part that either thinning removes is filled first, so an empty part afterwards proves
  // that it was removed and not merely missing from the start.
  study::Profile full;
  full.file.emplace();
  full.literacy.emplace();
  full.literacy->summary.bank_id = "demo-bank";
  full.literacy->tests.emplace_back().test_id = "t1";
  full.homework.emplace_back().id = "h1";
  full.lessons.push_back(held("s1", "c1", {true}));
  with_root([&](ProductRoot& s, ProductRoot::Context&) {
    s.students.profile.state = Result<study::Profile>(full);
    family_check::thin_file(s);
  });
  // The first thinning takes the file and the list of literacy tests but keeps the literacy
  // summary, the homework and the lessons; the second, applied on top of it, takes those three.
  const study::Profile& first = **root().students.profile.state;
  EXPECT_FALSE(first.file.has_value());
  ASSERT_TRUE(first.literacy.has_value());
  EXPECT_EQ(first.literacy->summary.bank_id, "demo-bank");
  EXPECT_TRUE(first.literacy->tests.empty());
  EXPECT_EQ(first.homework.size(), 1u);
  EXPECT_EQ(first.lessons.size(), 1u);
  with_root([](ProductRoot& s, ProductRoot::Context&) { family_check::thin_lists(s); });
  const study::Profile& second = **root().students.profile.state;
  EXPECT_FALSE(second.literacy.has_value());
  EXPECT_TRUE(second.homework.empty());
  EXPECT_TRUE(second.lessons.empty());

  // A failed read stays as it was.
  with_root([](ProductRoot& s, ProductRoot::Context&) {
    s.students.profile.state = Result<study::Profile>(quro_core::fail(std::string("读不到")));
    family_check::thin_file(s);
    family_check::thin_lists(s);
  });
  EXPECT_EQ(root().students.profile.state->error(), "读不到");
}

TEST_F(FamilyCheckWindow, ANarrowRowShowsTheToDoListWithNoHomeworkOpen) {
  open_for_check();
  // Each field starts at a value other than the one expected, so the checks below can hold only if
  // show_narrow sets them all: the list switched back to what is to do, the open homework closed,
  // and the tab changed to the one passed in.
  with_root([](ProductRoot& s, ProductRoot::Context&) {
    s.family.handed_in = true;
    s.family.homework = "h1";
    s.family.record_tab = workspace::product::family::RecordTab::Chars;
    family_check::show_narrow(s, Page::Homework, workspace::product::family::RecordTab::Overview);
  });
  EXPECT_EQ(root().page, Page(Page::Homework));
  EXPECT_FALSE(root().family.handed_in);
  EXPECT_FALSE(root().family.homework.has_value());
  EXPECT_EQ(root().family.record_tab, workspace::product::family::RecordTab::Overview);
}

// The student's start and walk on the demo data, each step's waits
// answered by the service in virtual time, then the narrow window, the
// empty pages and the teacher's pages: the whole check but its quit.
TEST_F(FamilyCheckWindow, TheWholeWalkPassesOnTheDemoStudio) {
  // The demo studio's own menus (the studio's, and a student's of its own
  // version) are not the built-in documents the check compares with:
  // without a menu the window takes the built-in menus.
  quro_test::ControlCall controls(service_.url(), "family check test");
  // One request names no role and the other the student, so both menus are cleared. This has to
  // happen before the window is opened, because it connects by itself.
  for (const nlohmann::json& no_menu :
       {nlohmann::json{{"document", nullptr}}, nlohmann::json{{"role", "student"}, {"document", nullptr}}}) {
    (void)controls("PUT", "_test/menus/00000000-0000-4000-8000-00000000a001", &no_menu);
  }
  quro_test::TempDir shots;
  // Set after SetUp has removed it and before the walk starts, so the pictures go into a folder
  // that holds nothing else; the loop over the folder below relies on that.
  env_.set("KELU_UI_SHOT_DIR", shots.path().string());
  open_for_check();
  // Capturing begins before start, which already runs the walk up to its first wait and may print.
  // The text is fetched before the first assertion, so the capture is closed, and its text can be
  // shown, even when the walk did not end.
  testing::internal::CaptureStderr();
  start([](family_check::Check& check) { return family_check::family_walk(check.walk.window, check.walk.root, check.walk.app); });
  // 20000 ticks of 50 ms allow the walk up to 1000 seconds of virtual time.
  const bool ended = run(20000);
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended) << root().status << "\n" << printed;
  EXPECT_EQ(outcome(), "(passed)") << printed;
  // The lines in their order, each once.
  const std::vector<std::string> lines{
      R"(FAMILY_MENU student [("课程", true), ("作业", false), ("学习档案", false), ("自由白板", false)])",
      "FAMILY_PROFILE name=小明 courses=",
      "UI_SHOT ok " + shots.path().string() + "/desktop-01-lessons.png",
      "desktop-02-lessons-replay-parts.png",
      "desktop-03-course.png",
      "desktop-04-course-replay-parts.png",
      "desktop-05-schedule.png",
      "desktop-06-schedule-month-before.png",
      "desktop-07-homework-todo-1.png",
      "desktop-08-homework-done-1.png",
      "desktop-09-record-chars.png",
      "desktop-10-personal.png",
      "desktop-13-narrow-lessons.png",
      "desktop-13-narrow-record-chars.png",
      "desktop-14-empty-record-overview.png",
      "desktop-18-empty-lessons.png",
      R"(FAMILY_MENU teacher [("首页", true), ("我的课程", false))",
      "desktop-20-teacher-home.png",
      "desktop-21-teacher-courses.png",
      "desktop-21-teacher-students.png",
      "desktop-21-teacher-account.png",
  };
  // Each search begins where the last match ended, which is what makes the order count: a line
  // printed too early is not found again. The entries are pieces to look for and need not be whole
  // lines, as the profile line shows, which stops before its courses.
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = printed.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << at << ":\n" << printed;
    at = found + line.size();
  }
  // These absences follow from SetUp, which unset the site's address and the watch switch.
  EXPECT_EQ(printed.find("FAMILY_SITE"), std::string::npos) << "no site without its address";
  EXPECT_EQ(printed.find("FAMILY_MENU_WATCH"), std::string::npos) << "no watch without its switch";
  EXPECT_EQ(printed.find("UI_SHOT failed"), std::string::npos) << printed;
  EXPECT_EQ(printed.find(std::string(family_check::kResultLine)), std::string::npos) << "the walk leaves it to its end";
  // Every picture has the window's size, the narrow ones the minimum.
  int narrow = 0;
  for (const auto& entry : std::filesystem::directory_iterator(shots.path())) {
    const std::string name = entry.path().filename().string();
    std::ifstream file(entry.path(), std::ios::binary);
    // A PNG file begins with 8 bytes of signature, then the length and the name of its first
    // chunk, 4 bytes each, so the width is at offset 16 and the height at 20. The buffer starts as
    // zeros, so a file cut short reads as size 0 and fails below.
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    // PNG numbers have their highest byte first: the bytes 0, 0, 5, 20 give 5 * 256 + 20 = 1300.
    auto number = [&](int from) {
      return (header[from] << 24) | (header[from + 1] << 16) | (header[from + 2] << 8) | header[from + 3];
    };
    const bool is_narrow = name.starts_with("desktop-13-narrow-");
    narrow += is_narrow ? 1 : 0;
    EXPECT_EQ(number(16), is_narrow ? 1000 : 1300) << name;
    EXPECT_EQ(number(20), is_narrow ? 720 : 900) << name;
  }
  // Guards the size check above: without the count, narrow pictures that were never taken would go
  // unnoticed.
  EXPECT_EQ(narrow, 6);
  // The teacher is signed in at the window's own size again.
  EXPECT_EQ(root().role(), "teacher");
  // The walk made the window narrow on its way, so its size is read from the window itself and not
  // inferred from the last pictures.
  const toolkit::Size size =
      window_.update(*app_, [](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { return window.viewport_size(); })
          .value();
  EXPECT_EQ(size.width, 1300);
  EXPECT_EQ(size.height, 900);
}

}  // namespace

}  // namespace family_check_tests
