// A student's homework page, learning record and personal page in a
// headless product window signed in as a student of the studio with a
// scripted own profile: the page states, the two homework lists and the
// detail's buttons, the record's tabs and bodies, and the personal rows.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "family_pages_support.h"
#include "workspace/product/family_study/pieces.h"
#include "workspace/product/site.h"

namespace {

using nlohmann::ordered_json;
using workspace::product::Page;
using workspace::product::ProductRoot;
using namespace desktop_testing;

// Adds to the shared fixture a website address for the pages opened inside the window, and
// builders for complete own profiles, so that a test states just the fields it is about.
class FamilyStudyPages : public FamilyPages {
 protected:
  // The base set-up runs first. The tests compare full addresses against this value, so changing
  // it breaks them.
  void SetUp() override {
    FamilyPages::SetUp();
    env_.set("KELU_WEBSITE_URL", "https://site.example");
  }

  // Builds a profile for the signed-in user. Entries of extra are written last, so they add keys
  // such as "file" and "literacy" or replace a default such as "stars".
  ordered_json own(ordered_json homework, ordered_json extra = ordered_json::object()) {
    ordered_json made{{"student", {{"userId", user_}, {"displayName", "小明"}}},
                      {"courses", ordered_json::array({{{"id", kCourseA}, {"title", "阅读"},
                                                        {"teachers", ordered_json::array({{{"userId", "t"}, {"displayName", "王"}}})}}})},
                      {"lessons", ordered_json::array()},
                      {"homework", std::move(homework)},
                      {"stars", 7}};
    for (auto& [key, value] : extra.items()) made[key] = value;
    return made;
  }

  // A plain homework due in one day, without characters, example, work or hand-in. Tests add those
  // keys to bring out the matching parts of the detail.
  static ordered_json homework(std::string id, std::string status, std::string kind = "read") {
    return ordered_json{{"id", std::move(id)}, {"kind", std::move(kind)}, {"title", "作业"}, {"chars", ordered_json::array()},
                        {"status", std::move(status)}, {"dueAt", kNowMs + kDayMs}, {"createdBy", {{"userId", "t"}, {"displayName", "王"}}}};
  }
  // Without a comment the key is left out entirely, not written as null or as empty text. The
  // marks are passed through as given and may be an empty list.
  static ordered_json reviewed(std::string id, int stars, std::optional<std::string> comment, ordered_json marks) {
    auto made = homework(std::move(id), "reviewed");
    ordered_json review{{"stars", stars}, {"notes", ordered_json::array()}, {"marks", std::move(marks)}, {"reviewedAt", kNowMs}};
    if (comment) review["comment"] = *comment;
    made["latest"] = {{"source", "upload"}, {"durationMs", 1000}, {"submittedAt", kNowMs}, {"review", std::move(review)}};
    return made;
  }

  // Sets the page and also fetches the profile again, so a profile dropped beforehand comes back.
  // A test that wants the page without a profile has to drop it after this call.
  void open_page(Page::Kind kind) {
    with_root([kind](ProductRoot& view, ProductRoot::Context& cx) {
      view.page = Page(kind);
      view.load_own(cx);
    });
  }
  // Call this with a site page open: the result of site_page() is dereferenced without a check.
  std::string site_address() { return root().page.site_page()->read(*app_).address; }
  void back_from_site() {
    with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.site_back(cx); });
  }
};

TEST_F(FamilyStudyPages, HomeworkPageStatesAndListsWithTheirDetails) {
  sign_in_student(ordered_json::array());
  // The two to-do items differ in what their details can show: "back" has characters and an
  // example, "half" is interactive with three answers given.
  auto back = homework("back", "returned");
  back["chars"] = ordered_json::array({"大", "小"});
  back["example"] = {{"durationMs", 65'000}};
  auto half = homework("half", "open", "interactive");
  half["work"] = {{"answered", 3}};
  // The order matters twice: "sent" leads the array, so the to-do side must skip it to show "back"
  // first, and "half" is changed further down through its index 2.
  ordered_json list = ordered_json::array({homework("sent", "submitted"), back, half,
                                           reviewed("marked", 4, std::nullopt, ordered_json::array({{{"hanzi", "大"}, {"correct", false}}})),
                                           reviewed("talked", 0, std::string("很好"), ordered_json::array())});
  set_own(own(list));
  open_page(Page::Homework);

  // To do: the returned homework first, counted in the badge, opened with "开始作业".
  EXPECT_TRUE(shows("family-homework-todo-badge"));
  EXPECT_FALSE(shows("family-homework-done-badge"));
  EXPECT_TRUE(shows("family-homework-back"));
  EXPECT_TRUE(shows("family-homework-half"));
  EXPECT_FALSE(shows("family-homework-sent"));
  // Nothing has been pressed yet, so these parts belong to the first homework of the list, shown
  // by default. The practice button is missing because "back" is not interactive.
  EXPECT_TRUE(shows("family-homework-open"));
  EXPECT_TRUE(shows("family-homework-hint"));
  EXPECT_TRUE(shows("family-homework-example"));
  EXPECT_TRUE(shows("family-homework-cards"));
  EXPECT_FALSE(shows("family-homework-practice"));

  // Every material button opens the homework's page inside the window.
  for (const char* control : {"family-homework-open", "family-homework-example"}) {
    click(control);
    // Stops the test here if no site page opened, because reading the address would go through a
    // page that is not there. Going back restores the homework page that the next round presses
    // on.
    ASSERT_EQ(root().page.kind(), Page::Site) << control;
    EXPECT_EQ(site_address(), "https://site.example/study/homework/?id=back") << control;
    back_from_site();
    ASSERT_EQ(root().page.kind(), Page::Homework);
  }

  click("family-homework-half");
  // A press on a row stores the homework's id; the detail then swaps the hint and the character
  // cards for the practice button.
  EXPECT_EQ(root().family.homework, std::optional<std::string>("half"));
  EXPECT_TRUE(shows("family-homework-practice"));
  EXPECT_FALSE(shows("family-homework-hint"));
  EXPECT_FALSE(shows("family-homework-cards"));
  click("family-homework-practice");
  EXPECT_EQ(site_address(), "https://site.example/study/homework/?id=half");
  back_from_site();
  EXPECT_EQ(root().family.homework, std::optional<std::string>("half"));  // kept across the site page

  // While busy a row press changes nothing.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = true; });
  click("family-homework-back");
  EXPECT_EQ(root().family.homework, std::optional<std::string>("half"));
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = false; });

  // Handed in: switching clears the selection; the first is shown.
  click("family-homework-done");
  EXPECT_TRUE(root().family.handed_in);
  EXPECT_FALSE(root().family.homework.has_value());
  EXPECT_TRUE(shows("family-homework-sent"));
  EXPECT_FALSE(shows("family-homework-back"));
  // A homework already handed in is looked at through a button of its own instead of the one that
  // starts the work.
  EXPECT_TRUE(shows("family-homework-see"));
  EXPECT_FALSE(shows("family-homework-stars"));  // not reviewed yet
  // No row was pressed on this side, so the address must carry the id of the homework shown by
  // default, not an empty one.
  click("family-homework-see");
  EXPECT_EQ(site_address(), "https://site.example/study/homework/?id=sent");
  back_from_site();

  // Marks without a comment, then a comment without marks.
  click("family-homework-marked");
  EXPECT_TRUE(shows("family-homework-stars"));
  EXPECT_TRUE(shows("family-homework-marks"));
  EXPECT_FALSE(shows("family-homework-comment"));
  // The wrong mark's square is drawn in its pink.
  EXPECT_GT(count_color(workspace::product::family_study::kWrongFill), 200u);
  click("family-homework-talked");
  // This review gives 0 stars and the row still appears: having a review decides, not the number
  // of stars.
  EXPECT_TRUE(shows("family-homework-stars"));
  EXPECT_TRUE(shows("family-homework-comment"));
  EXPECT_FALSE(shows("family-homework-marks"));

  // A selected homework that is handed in meanwhile leaves the to-do list.
  click("family-homework-todo");
  click("family-homework-half");
  // "half" is still selected when it becomes handed in. The stored id then matches nothing in the
  // to-do list, and the detail has to fall back to "back" instead of going blank.
  list[2]["status"] = "submitted";
  set_own(own(list));
  EXPECT_FALSE(shows("family-homework-half"));
  EXPECT_TRUE(shows("family-homework-back"));
  EXPECT_TRUE(shows("family-homework-open"));
}

TEST_F(FamilyStudyPages, HomeworkPageWaitsFailsAndSaysWhenAListIsEmpty) {
  sign_in_student(ordered_json::array());
  set_own(own(ordered_json::array({homework("sent", "submitted")})));
  open_page(Page::Homework);
  // Only handed-in homework: no badge, the to-do side's empty text.
  EXPECT_FALSE(shows("family-homework-todo-badge"));
  EXPECT_TRUE(shows("family-homework-empty"));
  click("family-homework-done");
  EXPECT_TRUE(shows("family-homework-sent"));
  EXPECT_FALSE(shows("family-homework-empty"));

  // Without a profile and without an error the page shows its empty text; the failure box is kept
  // for a load that went wrong.
  forget_own();
  EXPECT_TRUE(shows("family-homework-empty"));
  EXPECT_FALSE(shows("family-failed"));

  // A profile the client cannot read: the failure box with its retry.
  catalog_control().set_profile(kStudio, user_, ordered_json{{"student", "nobody"}});
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.load_own(cx); });
  EXPECT_TRUE(shows("family-failed"));
  EXPECT_TRUE(shows("family-homework-empty"));
  EXPECT_FALSE(shows("family-homework-list"));
  // A later load that succeeds must remove the failure box and bring the list back without leaving
  // the page.
  set_own(own(ordered_json::array({homework("sent", "submitted")})));
  EXPECT_FALSE(shows("family-failed"));
  EXPECT_TRUE(shows("family-homework-list"));
}

TEST_F(FamilyStudyPages, TheRecordKeepsItsTabAndShowsEachBody) {
  sign_in_student(ordered_json::array());
  // Gathers edge values in one file: blank texts, a 30 February as birth date, two current books
  // on either side of a display limit, a book of unknown state and a package of 0 lessons.
  ordered_json file{{"status", "ended"},
                    {"statusNote", "  "},
                    {"startedOn", "2024-09-01"},
                    {"birthDate", "2015-02-30"},
                    {"plan", {{"confirmedOn", "2026-11-20"}, {"goal", "  "}, {"needs", ordered_json::array({"多说"})}}},
                    {"timeline", ordered_json::array({{{"when", "9月"}, {"kind", "Start"}, {"title", "开课"}, {"detail", "  "}}})},
                    {"books", ordered_json::array({{{"title", "一"}, {"state", "current"}, {"lessons", 24}, {"lessonsDone", 3}},
                                                   {{"title", "二"}, {"state", "current"}, {"lessons", 25}, {"lessonsDone", 3}},
                                                   {{"title", "三"}, {"state", "unknown"}},
                                                   {{"title", "四"}, {"state", "done"}, {"detail", ""}}})},
                    {"package", {{"lessons", 0}, {"from", ""}, {"used", 0}, {"left", 0}}}};
  // The bank id holds a space and an ampersand to test the encoding in the address. The second
  // test carries the largest 64-bit time, far beyond any usable date, and must still get its row.
  ordered_json literacy{{"bankId", "bank 1&"}, {"bankTitle", "字库"}, {"size", 10}, {"tested", 6},
                        {"counts", {{"stable", 4}, {"new", 0}, {"due", 0}, {"failed", 0}, {"lost", 0}, {"untested", 4}}},
                        {"stableGainedSince", 0}, {"testsSince", 0}, {"medianRightMs", 0}, {"chars", ordered_json::array()},
                        {"review", ordered_json::array({"们"})},
                        {"tests", ordered_json::array({{{"testId", "a"}, {"at", kNowMs}, {"tested", 6}, {"right", 4}},
                                                       {{"testId", "b"}, {"at", std::numeric_limits<std::int64_t>::max()}, {"tested", 1}, {"right", 0}}})}};

  // Before the profile: the account's name, loading texts, no package.
  forget_own();
  open_page(Page::Record);
  // Dropped a second time because open_page has just fetched the profile again.
  forget_own();
  EXPECT_TRUE(shows("record-basics-empty"));
  EXPECT_FALSE(shows("record-package"));
  EXPECT_TRUE(shows("record-stars-count"));

  set_own(own(ordered_json::array(), {{"file", file}, {"literacy", literacy}}));
  EXPECT_TRUE(shows("record-status"));
  EXPECT_TRUE(shows("record-started"));  // an unreadable birth date drops only the note
  EXPECT_TRUE(shows("record-teachers"));
  // The package counts 0 lessons, so there is no share used to lovers of division: 0 of 0. The bar
  // must be drawn all the same.
  EXPECT_TRUE(shows("record-package-bar"));
  EXPECT_FALSE(shows("record-basics-empty"));
  // An unreadable start date drops its field.
  file["startedOn"] = "2024-13-01";
  set_own(own(ordered_json::array(), {{"file", file}, {"literacy", literacy}}));
  EXPECT_FALSE(shows("record-started"));
  EXPECT_TRUE(shows("record-status"));

  click("family-record-学习计划");
  EXPECT_EQ(root().family.record_tab, workspace::product::family::RecordTab::Plan);
  // One entry under needs is enough for the plan to count as filled. The goal consists of spaces
  // and is treated as missing, and so is the detail of the timeline entry, whose row stays.
  EXPECT_TRUE(shows("record-needs"));
  EXPECT_FALSE(shows("record-goal"));
  EXPECT_FALSE(shows("record-plan-empty"));
  EXPECT_TRUE(shows("record-entry-0"));
  EXPECT_FALSE(shows("record-entry-detail-0"));

  click("family-record-教材进度");
  EXPECT_TRUE(shows("record-mark-24"));  // 24 lessons: cells
  EXPECT_TRUE(shows("record-marks-bar"));  // 25: the bar
  EXPECT_TRUE(shows("record-done"));
  EXPECT_FALSE(shows("record-next"));
  // Current books are counted from zero. Two are current, so index 2 must not exist, which also
  // shows that the book with the unknown state is not taken for a current one.
  EXPECT_FALSE(shows("record-current-2"));

  // The tab stays while another page is shown; a busy press leaves it.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Lessons); });
  // Opening the page again also loads the profile again; neither step may put the tab back to the
  // first one.
  open_page(Page::Record);
  EXPECT_EQ(root().family.record_tab, workspace::product::family::RecordTab::Books);
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = true; });
  click("family-record-识字记录");
  EXPECT_EQ(root().family.record_tab, workspace::product::family::RecordTab::Books);
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = false; });
  // The open tab's accent underline is drawn.
  EXPECT_GT(count_color(0x4D7396), 100u);

  click("family-record-识字记录");
  EXPECT_TRUE(shows("record-review"));
  EXPECT_TRUE(shows("record-test-1"));
  click("family-practise");
  ASSERT_EQ(root().page.kind(), Page::Site);
  // The space becomes a plus sign and the ampersand %26; left as it is, the ampersand would end
  // the bank value and start another parameter.
  EXPECT_EQ(site_address(), "https://site.example/study/learn/?student=" + user_ + "&bank=bank+1%26");
  back_from_site();

  // No bank: the student alone; an unusable site address: its message.
  literacy["bankId"] = "";
  set_own(own(ordered_json::array(), {{"file", file}, {"literacy", literacy}}));
  click("family-practise");
  EXPECT_EQ(site_address(), "https://site.example/study/learn/?student=" + user_);
  back_from_site();
  // The address is changed while the window is running and takes effect at the next press. Its
  // scheme is plain http, so the press leaves the record page open and puts the refusal in the
  // status.
  env_.set("KELU_WEBSITE_URL", "http://site.example");
  click("family-practise");
  EXPECT_EQ(root().page.kind(), Page::Record);
  EXPECT_EQ(root().status, "远程服务必须使用 HTTPS");

  // An empty review list: no panel and no practice.
  literacy["review"] = ordered_json::array();
  set_own(own(ordered_json::array(), {{"file", file}, {"literacy", literacy}}));
  EXPECT_FALSE(shows("record-review"));
  EXPECT_FALSE(shows("family-practise"));
  // Emptying the review list must not take the rest of the literacy tab with it.
  EXPECT_TRUE(shows("record-tested"));
}

TEST_F(FamilyStudyPages, ThePersonalPageShowsTheFileTheServiceAndTheAccount) {
  sign_in_student(ordered_json::array());
  open_page(Page::Personal);
  EXPECT_TRUE(shows("personal-rows"));
  EXPECT_TRUE(shows("personal-service"));
  EXPECT_TRUE(shows("account-version"));
  EXPECT_TRUE(shows("check-updates"));
  EXPECT_FALSE(shows("personal-english-name"));  // a profile without file
  // The rows must also stand without any profile, not just with one that has no file.
  forget_own();
  EXPECT_TRUE(shows("personal-rows"));
  EXPECT_TRUE(shows("personal-note"));

  // The name has spaces around it but real text inside, so its row appears. The name made of
  // spaces alone, set next, counts as missing.
  set_own(own(ordered_json::array(), {{"file", {{"englishName", " Tom "}, {"birthDate", "2015-03-05"}, {"interests", ordered_json::array({"画画", "足球"})}}}}));
  EXPECT_TRUE(shows("personal-english-name"));
  set_own(own(ordered_json::array(), {{"file", {{"englishName", "   "}}}}));
  EXPECT_FALSE(shows("personal-english-name"));

  catalog_control().set_profile(kStudio, user_, ordered_json{{"student", "nobody"}});
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.load_own(cx); });
  EXPECT_TRUE(shows("family-failed"));
  // The failure box stands beside the rows and does not replace them, unlike the homework page,
  // where the list disappears.
  EXPECT_TRUE(shows("personal-rows"));

  // Anyone but a student sees home here.
  set_account(std::string("teacher"), ordered_json::array());
  ProductWindowTest::click("refresh");
  EXPECT_FALSE(shows("personal-page"));
}

}  // namespace
