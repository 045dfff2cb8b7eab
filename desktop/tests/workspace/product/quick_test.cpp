// Quick classes and joining by link: the guest-name file and the name rule
// on their own, then the product window headless on virtual time against
// the local test service: the join dialog's steps and keys, the look-up,
// the ways in, class links from the shell, and the quick-class check.
#include "checks/product/quick_smoke.h"
#include "workspace/product/quick/quick.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "headless_support.h"
#include "kit/files.h"
#include "links.h"
#include "product_window_support.h"
#include "realtime/thread_keeper.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/service_control.h"
#include "testkit/test_service.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"
#include "workspace/product/product_root.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using workspace::product::ProductRoot;
namespace quick = workspace::product::quick;

// One studio id serves the window's teacher, the outside client and the check, so the membership
// set through `CatalogControl` and a class made by either client belong to the same studio.
constexpr const char* kQuickTenant = "21111111-2222-4333-8444-555555555555";

// Counts pieces, not bytes, so a multi-byte character is repeated whole: 20 times "字" is 60 bytes
// but 20 characters.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Reads the bytes as they are, line ends included. A file that cannot be opened gives the empty
// string, so a comparison with a non-empty text fails for a missing file too.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content. The stream is a temporary, closed at the end of the statement, so
// the bytes are in the file before the caller's next line reads it. Missing folders are not made;
// callers create them first.
void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// --- The name rule and the guest-name file ---------------------------------------

TEST(QuickGuestName, BlanksLengthAndTrimming) {
  struct Case {
    std::string typed;
    std::optional<std::string> name;  // none: refused
    std::string_view message;
  };
  // Blanks are trimmed before the length is counted, and the ideographic space U+3000 counts as a
  // blank: the last row is 22 characters as typed, loses one at each end and passes with 20. The
  // limit is in characters, so 20 is accepted and 21 refused whatever the byte length.
  const Case cases[] = {
      {"", std::nullopt, quick::kNameMissing},
      {" \t\u3000 ", std::nullopt, quick::kNameMissing},
      {"  小明 ", "小明", ""},
      {repeat("字", 20), repeat("字", 20), ""},
      {repeat("字", 21), std::nullopt, quick::kNameTooLong},
      {repeat("😀", 20), repeat("😀", 20), ""},  // 80 bytes, 20 characters
      {"\u3000" + repeat("a", 20) + "\n", repeat("a", 20), ""},
  };
  for (const auto& c : cases) {
    auto got = quick::guest_name(c.typed);
    if (c.name) {
      ASSERT_TRUE(got.has_value()) << c.typed;
      EXPECT_EQ(*got, *c.name);
    } else {
      ASSERT_FALSE(got.has_value()) << c.typed;
      EXPECT_EQ(got.error(), c.message);
    }
  }
}

class QuickNameFile : public ::testing::Test {
 protected:
  // Both variables point below the temporary home, so `quick::name_file` finds its path there and
  // not in the folders of whoever runs the tests.
  void SetUp() override {
    env_.set("HOME", home_.path().string());
    env_.set("XDG_DATA_HOME", (home_.path() / "data").string());
  }
  std::filesystem::path folder() const { return home_.path() / "data/quroclass"; }
  std::filesystem::path file() const { return folder() / "guest-name"; }

  // Declared before `env_`, so it is destroyed after it: the folder still exists while the
  // environment object goes away.
  quro_test::TempDir home_;
  quro_test::ScopedEnvironment env_;
};

TEST_F(QuickNameFile, ReadingTakesOnlyASmallRegularUtf8File) {
  // Anchors the rest of the test: the rows write to `file()`, and if the code looked elsewhere,
  // the rows that expect an empty name would pass merely because nothing was found.
  ASSERT_EQ(quick::name_file(), file());
  EXPECT_EQ(quick::remembered_name(), "");  // no file yet
  std::filesystem::create_directories(folder());
  struct Case {
    std::string content;
    std::string name;
  };
  // A stored name that is too long is cut, not refused as a typed one is: 25 characters come back
  // as the first 20. The byte limit is inclusive: exactly `kNameFileLimit` bytes are read and cut
  // to 20 characters, while one byte more gives the empty name.
  const Case cases[] = {
      {"  小明\n", "小明"},
      {repeat("长", 25), repeat("长", 20)},
      {"\xff\xfe名字", ""},  // not UTF-8
      {std::string(quick::kNameFileLimit + 1, 'a'), ""},
      {std::string(quick::kNameFileLimit, 'a'), repeat("a", 20)},
      {"", ""},
  };
  // Every row overwrites the same file, so a result can only come from that row's content. The
  // trace is cut to 40 bytes because some rows are as long as the file limit.
  for (const auto& c : cases) {
    write_bytes(file(), c.content);
    EXPECT_EQ(quick::remembered_name(), c.name) << c.content.substr(0, 40);
  }

  // A link to a good file and a FIFO give the empty name, without blocking.
  std::filesystem::remove(file());
  // The link's target holds a name that would be accepted in a plain file, so an empty result
  // shows that the link itself was refused and not its content.
  write_bytes(home_.path() / "elsewhere", "小红");
  std::filesystem::create_symlink(home_.path() / "elsewhere", file());
  EXPECT_EQ(quick::remembered_name(), "");
  std::filesystem::remove(file());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // A read that waited for a writer would wait for ever; the limit is for
  // that, and a writer then lets it go so the failure shows.
  auto reading = std::async(std::launch::async, [] { return quick::remembered_name(); });
  // The read runs on its own thread so that a blocked one can be noticed here. A read that refuses
  // the FIFO returns at once; the three minutes pass only when it hangs.
  const bool returned = reading.wait_for(std::chrono::minutes(3)) == std::future_status::ready;
  if (!returned) {
    // With O_NONBLOCK this open cannot hang itself: without a reader on the FIFO it fails at once.
    // With a reader waiting it succeeds, and closing it gives that reader its end of file.
    const int writer = ::open(file().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  // An expectation and not an assertion, so the `get` below still runs. The future comes from
  // `std::async` and would wait for its thread on destruction anyway, which is why the reader has
  // to be let go first.
  EXPECT_TRUE(returned) << "the FIFO blocked the read";
  EXPECT_EQ(reading.get(), "");
}

TEST_F(QuickNameFile, WritingIsPrivateWholeAndLeavesNoTemporary) {
  // The data folder does not exist yet, so this first write has to make it as well; the two mode
  // checks below cover the file and the folder it made.
  quick::remember_name("小明");
  EXPECT_EQ(file_text(file()), "小明");  // exactly the name, no line end
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type that `st_mode` also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The second name is shorter, 3 bytes after 6. Writing over the old file without cutting it
  // would leave half of the first name at the end.
  quick::remember_name("阿");
  EXPECT_EQ(file_text(file()), "阿");
  // After two writes the folder may hold the name file alone; a temporary left by either write
  // would show up as another entry.
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    EXPECT_EQ(entry.path().filename(), "guest-name");
  }
  // A planted link is replaced, never written through.
  std::filesystem::remove(file());
  write_bytes(home_.path() / "target", "keep");
  std::filesystem::create_symlink(home_.path() / "target", file());
  quick::remember_name("小明");
  // The target keeps its own text while the name reads back from `file()`, so the link was swapped
  // for a regular file. Reading would refuse it if it were still a link.
  EXPECT_EQ(file_text(home_.path() / "target"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(quick::remembered_name(), "小明");
}

TEST_F(QuickNameFile, WithoutAHomeNothingIsReadOrWritten) {
  // Both have to go: under the XDG convention the data folder comes from XDG_DATA_HOME, with HOME
  // as the fallback.
  env_.unset("HOME");
  env_.unset("XDG_DATA_HOME");
  EXPECT_FALSE(quick::name_file().has_value());
  quick::remember_name("小明");
  EXPECT_EQ(quick::remembered_name(), "");
  // `file()` is built from the temporary home and not from the environment, so it still names the
  // place used before the variables were removed.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// --- The product window ---------------------------------------------------------------

class QuickWindow : public desktop_testing::ProductWindowTest {
 protected:
  // Prepares the environment but opens no window; tests call `open` themselves and can change a
  // variable or make a class first. The picture folder is unset so that a value from the
  // surrounding shell has no effect; the check's own test sets it again.
  void SetUp() override {
    ProductWindowTest::SetUp();
    env_.set("KELU_WEBSITE_URL", "https://site.example");
    env_.set("KELU_DEVICE_CHECK", "0");
    env_.unset("KELU_UI_SHOT_DIR");
  }
  // Lets queued work of the app run, then joins the keeper's threads while the service and the
  // temporary home still exist, since fixture members are destroyed after this. The check's tests
  // also call it by hand between rounds, so it has to bear being run more than once in a test.
  void TearDown() override {
    app_->run_until_idle();
    quro_core::realtime::keeper::join_all();
  }

  // A failed assertion in here returns from this helper only and not from the test, as with
  // `click`; the test goes on with the failure recorded.
  void keys(const char* keystrokes) {
    ASSERT_TRUE(driver().send_keystrokes(keystrokes).has_value()) << keystrokes;
    app_->run_until_idle();
  }

  // Lets background work (real threads) land; virtual time moves by `step`.
  bool settle(const std::function<bool()>& done, std::chrono::milliseconds step = 0ms, int rounds = 1500) {
    // Each round runs the app first and asks `done` after, so a condition that already holds costs
    // one round. With the defaults, 1500 rounds of 5 ms give threads at least 7.5 s of real time;
    // with a 16 ms step they also move the app's clock by up to 24 s.
    for (int round = 0; round < rounds; ++round) {
      if (step.count() > 0) {
        // Without a step virtual time stands still and app timers that are not yet due do not
        // fire. Waits that depend on such timers have to pass a step.
        app_->advance_clock(step);
      } else {
        app_->run_until_idle();
      }
      if (done()) return true;
      // Sleeping in real time is what gives other threads a chance to finish; the app's own clock
      // does not move during it.
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }
  // Waits without moving virtual time, so it suits requests answered from other threads. The
  // action must have been started before the call: if nothing is busy, this is true after the
  // first round.
  bool idle() { return settle([&] { return !root().busy; }); }

  // Moves the app's clock with the real one until `done`. The check counts
  // its waits on the app's clock while the class's engines keep real time
  // (ending a class waits up to 30 s for a student's confirmation): a clock
  // that ran ahead would end the check's waits before the engines could
  // answer, the faster the machine the sooner. `limit` only ends a hang.
  bool settle_in_real_time(const std::function<bool()>& done, std::chrono::seconds limit) {
    using std::chrono::steady_clock;
    auto last = steady_clock::now();
    const auto deadline = last + limit;
    while (steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      // The cast drops the part below a millisecond. Adding `elapsed` to `last`, instead of
      // setting `last` to the present, keeps that part for the next round: 5.7 ms twice moves the
      // app by 5 and then 6 ms, not 5 and 5, so the two clocks do not drift apart.
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - last);
      last += elapsed;
      app_->advance_clock(elapsed);
      if (done()) return true;
    }
    return done();
  }

  // The development teacher, in a studio whose menu holds the quick class.
  void teacher_in_studio() {
    // Signing in comes first because the user's id for the membership is read from the catalog
    // that sign-in loads. The membership and the studio are then set on the service behind the
    // window's back, so the window has to refresh before its catalog names the tenant.
    open();
    click("auth-dev-teacher");
    ASSERT_TRUE(root().catalog.has_value()) << root().status;
    quro_test::CatalogControl catalog(service_.url());
    catalog.join(root().catalog->account.user.id, kQuickTenant, "teacher");
    catalog.set_tenant(kQuickTenant, ordered_json::array(), ordered_json::array());
    click("refresh");
    ASSERT_EQ(root().catalog->tenant, std::optional<std::string>(kQuickTenant));
  }

  // A quick class of the window's teacher, made on the service directly;
  // its code.
  std::string service_class() {
    // Needs a window already signed in as a teacher of the studio, since it borrows that window's
    // client. The class is made on the service without opening a room, which leaves the window
    // free to use the join dialog on it.
    auto made = root().client->quick_class(kQuickTenant);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    auto code = quro_core::control::quick::code(made->link);
    EXPECT_TRUE(code.has_value());
    return code.value_or("");
  }

  // A quick class opened by the development teacher through a client of
  // its own (the window may be signed in as anybody); its code.
  std::string outside_class() {
    // Works before any window is open, because membership, login and class all go through objects
    // made here. The id "dev-teacher" belongs to the login name "teacher" used below.
    quro_test::CatalogControl catalog(service_.url());
    catalog.join("dev-teacher", kQuickTenant, "teacher");
    catalog.set_tenant(kQuickTenant, ordered_json::array(), ordered_json::array());
    auto teacher = quro_core::control::Client::create(service_.url());
    EXPECT_TRUE(teacher.has_value());
    EXPECT_TRUE(teacher->development_login("teacher").has_value());
    auto made = teacher->quick_class(kQuickTenant);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    // The session set up next needs the lesson's id, so without a class there is nothing to go on
    // with; the failure is already recorded and the caller gets an empty code.
    if (!made) return "";
    // The teacher's class session is running.
    quro_test::ClassroomControl(service_.url())
        .create_session(quro_test::SessionSetup{.tenant = kQuickTenant, .lesson = made->lesson.id, .teacher = "dev-teacher"});
    return quro_core::control::quick::code(made->link).value_or("");
  }

  // Whether a class opened; the status or the dialog's message tell why not.
  ::testing::AssertionResult entered_class() {
    // A room alone is not enough: `busy` must have ended too, so that the next press is not
    // ignored. The 16 ms step lets the app's timers run while the class is opened.
    if (settle([&] { return root().room.has_value() && !root().busy; }, 16ms)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status: " << root().status
                                         << " dialog: " << (root().join ? root().join->message : std::string("(closed)"));
  }
};

// --- The dialog -------------------------------------------------------------------------

TEST_F(QuickWindow, TheStepsShowTheirWaysInForEachState) {
  // The states are written straight into the view, so one signed-in window and one class code do
  // for all the rows.
  teacher_in_studio();
  const std::string code = service_class();
  // The full list of ways in. Each row is compared against all of them, so a button that should be
  // absent fails the test just as a missing one does.
  const char* all[] = {"join-next", "join-account", "join-by-name", "join-guest", "join-as-account", "join-login", "join-cancel"};
  enum About { None, Open, Ended, Taken };
  struct Case {
    bool signed_in, config, by_name;
    About about;
    std::vector<std::string> ids;
    std::string_view message;
  };
  // Signed in, `by_name` decides between the account choice and the name form. Signed out, the
  // name form's button shows either way, and the login button needs the configuration too. An
  // ended class leaves just the cancel button. A taken seat keeps the ways in and adds its
  // message, since whoever holds the seat may be the one coming back.
  const Case cases[] = {
      {true, true, false, None, {"join-account", "join-by-name", "join-cancel"}, ""},
      {true, true, false, Open, {"join-account", "join-by-name", "join-cancel"}, ""},
      {true, true, true, Open, {"join-guest", "join-as-account", "join-cancel"}, ""},
      {true, false, true, None, {"join-guest", "join-as-account", "join-cancel"}, ""},
      {false, true, false, Open, {"join-guest", "join-login", "join-cancel"}, ""},
      {false, true, true, Taken, {"join-guest", "join-login", "join-cancel"}, quick::kSeatTaken},
      {false, false, false, Open, {"join-guest", "join-cancel"}, ""},
      {true, true, false, Ended, {"join-cancel"}, quick::kClassEnded},
      {false, true, false, Ended, {"join-cancel"}, quick::kClassEnded},
      {true, true, false, Taken, {"join-account", "join-by-name", "join-cancel"}, quick::kSeatTaken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.signed_in << c.config << c.by_name << " about " << c.about);
    std::optional<quro_core::control::Catalog> kept_catalog;
    std::optional<quro_core::control::Configuration> kept_config;
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      // Built by hand and not through `open_join`, which would start a look-up whose answer could
      // later replace the state set here.
      view.join = quick::Join{.message = {}, .code = code, .about = std::nullopt, .by_name = c.by_name};
      if (c.about != None) {
        // The two flags are open and taken: Open gives true and false, Taken gives true and true,
        // Ended gives false and true. An ended class is therefore also marked taken, and its rows
        // expect the message about the end, which fixes which of the two wins.
        view.apply_look_up(code, quro_core::control::quick::About{"王老师", c.about != Ended, c.about != Open}, cx);
      }
      // Taking the catalog away makes the window look signed out without a logout, and taking the
      // configuration away does the same for the service's settings. Both are kept and put back
      // below, so the next row starts from the signed-in state.
      if (!c.signed_in) kept_catalog = std::exchange(view.catalog, std::nullopt).held();
      if (!c.config) kept_config = std::exchange(view.config, std::nullopt);
      cx.notify();
    });
    for (const char* id : all) {
      const bool wanted = std::ranges::find(c.ids, std::string(id)) != c.ids.end();
      EXPECT_EQ(shows(id), wanted) << id;
    }
    EXPECT_TRUE(shows("join-heading"));
    EXPECT_EQ(root().join->message, c.message);
    // While an action runs, presses do nothing.
    with_root([](ProductRoot& view, ProductRoot::Context& cx) {
      // Set by hand, with no action behind it. The same press is made again once `busy` is cleared
      // and then closes the dialog, so the flag is the one thing that held it back.
      view.busy = true;
      cx.notify();
    });
    click("join-cancel");
    EXPECT_TRUE(root().join.has_value());
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      view.busy = false;
      if (kept_catalog) view.catalog = std::move(kept_catalog);
      if (kept_config) view.config = std::move(kept_config);
      cx.notify();
    });
    click("join-cancel");
    EXPECT_FALSE(root().join.has_value());
  }
}

// The example in the link input has the form of the links the site gives
// out, with one slash after the site's address however it is written.
TEST_F(QuickWindow, TheExampleLinkHasOneSlashAfterTheSite) {
  // The first site has no slash at its end and the second has one, after a path. Both have to give
  // a single slash before "j/", with the path kept.
  const std::pair<const char*, const char*> cases[] = {
      {"https://site.example", "https://site.example/j/?c=…"},
      {"http://127.0.0.1:8080/site/", "http://127.0.0.1:8080/site/j/?c=…"},
  };
  for (const auto& [site, example] : cases) {
    SCOPED_TRACE(site);
    // Set before `open`, because the placeholder belongs to the window's input; each round
    // therefore opens a new window and reads that one.
    env_.set("KELU_WEBSITE_URL", site);
    open();
    EXPECT_EQ(std::string(root().link_input.read(*app_).placeholder.view()), example);
  }
}

TEST_F(QuickWindow, PastedLinksOnlyACodeOfTheAlphabetPasses) {
  open();
  struct Case {
    std::string text;
    std::optional<std::string> code;
  };
  // A code is ten characters: nine and eleven are refused, and so are 0, 1, I, L and O in an
  // otherwise good code. Blanks around it and the hyphen are dropped and small letters raised, so
  // " abcde-fghjk " becomes "ABCDEFGHJK". In a web link the code has to come under the name `c`;
  // the row with `x` is refused.
  const Case cases[] = {
      {"", std::nullopt},
      {std::string(16 * 1024, 'A'), std::nullopt},
      {"https://site.example/j/?x=ABCDEFGHJK", std::nullopt},
      {"ABCDEFGHJ", std::nullopt},
      {"ABCDEFGHJKM", std::nullopt},
      {"ABCDEFGHJ0", std::nullopt},
      {"ABCDEFGHJ1", std::nullopt},
      {"ABCDEFGHJI", std::nullopt},
      {"ABCDEFGHJL", std::nullopt},
      {"ABCDEFGHJO", std::nullopt},
      {" abcde-fghjk ", "ABCDEFGHJK"},
      {"https://site.example/j/?c=abcde-fghjk", "ABCDEFGHJK"},
      {"quroclass://join/ABCDEFGHJK", "ABCDEFGHJK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(std::nullopt, cx); });
    EXPECT_TRUE(shows("join-next"));
    set_text(root().link_input, c.text);
    click("join-next");
    ASSERT_TRUE(root().join.has_value());
    EXPECT_EQ(root().join->code, c.code);
    if (c.code) {
      // An accepted code belongs to no class here, so the look-up may already have put its own
      // message in the dialog. The test rules out just the message about an unrecognised link.
      EXPECT_TRUE(root().join->message.empty() || root().join->message != quick::kUnrecognisedLink);
      EXPECT_FALSE(shows("join-next"));
    } else {
      EXPECT_EQ(root().join->message, quick::kUnrecognisedLink);
      EXPECT_TRUE(shows("join-next"));
    }
    // Reopening starts over with an empty link field.
    with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(std::nullopt, cx); });
    EXPECT_TRUE(root().join->message.empty());
    EXPECT_EQ(root().text_of(root().link_input, *app_), "");
  }
}

TEST_F(QuickWindow, EnterAndEscapeFollowTheStep) {
  const std::string code = outside_class();
  open();
  // Closed before the dialog looks it up, so that the answer is about an ended class.
  quro_test::CatalogControl(service_.url()).change_quick_class(code, nlohmann::json{{"open", false}});
  set_text(root().guest_name_input, "小明");
  // Paste step: Enter reads the link, Escape closes.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(std::nullopt, cx); });
  // The click puts the focus in the link field; the typed text and the Enter that follow go to
  // whatever holds the focus.
  click("join-link");
  ASSERT_TRUE(driver().type_text(std::string("https://site.example/j/?c=") + code).has_value());
  keys("enter");
  ASSERT_TRUE(root().join.has_value());
  EXPECT_EQ(root().join->code, code);
  // The look-up is answered from another thread, after Enter has already moved the dialog on to
  // the code; the message about the end comes with that answer.
  ASSERT_TRUE(settle([&] { return root().join->about.has_value(); }));
  EXPECT_EQ(root().join->message, quick::kClassEnded);
  EXPECT_FALSE(shows("join-guest"));
  // Choice step of an ended class: the main action still tries the guest's
  // way in, and the service's refusal lands in the dialog.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.join_submit(cx); });
  ASSERT_TRUE(idle());
  ASSERT_TRUE(root().join.has_value());
  // This sentence comes from the refused request, while `kClassEnded` above came from the look-up.
  // That the status line shows no error means the refusal stayed with the dialog.
  EXPECT_EQ(root().join->message, "课堂已结束");
  EXPECT_FALSE(root().status_error);

  // Guest form: Enter in the name field submits the name, Escape closes.
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    // Goes back to the name form by hand. The answer and the message of the ended class have to be
    // cleared, as an ended class offers no form to type in.
    view.join->by_name = true;
    view.join->about.reset();
    view.join->message.clear();
    cx.notify();
  });
  set_text(root().guest_name_input, " ");
  click("join-name");
  keys("enter");
  // A blank name is refused in the window itself, so this message shows that Enter reached the
  // submit step without any request having to be answered.
  EXPECT_EQ(root().join->message, quick::kNameMissing);
  keys("escape");
  EXPECT_FALSE(root().join.has_value());

  // An Enter that commits a composition in the name field enters nothing.
  std::filesystem::remove(home_.path() / "data/quroclass/guest-name");
  // Open again, so that an entry started by mistake would not be stopped by the class being over.
  quro_test::CatalogControl(service_.url()).change_quick_class(code, nlohmann::json{{"open", true}});
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    view.open_join(code, cx);
    view.join->by_name = true;
  });
  set_text(root().guest_name_input, "");
  click("join-name");
  // Leaves "xiao" as an unfinished composition, so the next Enter belongs to the input method and
  // not to the form.
  ASSERT_TRUE(driver().compose("xiao").has_value());
  app_->run_until_idle();
  keys("enter");
  EXPECT_FALSE(root().busy);
  ASSERT_TRUE(root().join.has_value());
  // Had Enter submitted the still empty field, this message would be there. Together with `busy`
  // being off and no name file written, that covers both a refused and a started entry.
  EXPECT_NE(root().join->message, quick::kNameMissing);
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "data/quroclass/guest-name"));
}

TEST_F(QuickWindow, GuestNamesAreCheckedBeforeAnythingIsAsked) {
  teacher_in_studio();
  const std::string code = service_class();
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(code, cx); });
  click("join-by-name");
  // One name is empty after trimming and the other is one character over the limit, so the two
  // refusals are told apart by their messages.
  for (const auto& [typed, message] : {std::pair<std::string, std::string_view>{"  ", quick::kNameMissing},
                                       {repeat("字", 21), quick::kNameTooLong}}) {
    set_text(root().guest_name_input, typed);
    click("join-guest");
    EXPECT_EQ(root().join->message, message);
    EXPECT_FALSE(root().busy);
  }
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "data/quroclass/guest-name"));
  // The service's own record still shows a free seat, so no guest was let in behind the dialog.
  EXPECT_FALSE(quro_test::CatalogControl(service_.url()).quick_class(code)["taken"].get<bool>());
  // Back to the account choice without entering.
  click("join-as-account");
  // Changing the way in also clears the message of the refused name, which would make no sense
  // beside the account choice.
  EXPECT_TRUE(shows("join-account"));
  EXPECT_TRUE(root().join->message.empty());
  EXPECT_FALSE(root().busy);
}

// --- The look-up -------------------------------------------------------------------------

TEST_F(QuickWindow, OnlyTheLatestCodesAnswerLands) {
  teacher_in_studio();
  const std::string older = service_class();
  const std::string newer = "ABCDEFGHJK";  // nobody's class
  quro_test::ServiceControl control(service_.url());
  struct Case {
    int older_status;  // 0: the service answers
    std::string message_after;
  };
  // The late answer is a valid description of the class in the first round and an error with a
  // text of its own in the second. Success and failure may reach the dialog by different paths,
  // and both have to be dropped.
  for (const auto& c : {Case{0, "课堂不存在"}, Case{503, "课堂不存在"}}) {
    SCOPED_TRACE(c.older_status);
    // Slows one GET for the older code by 600 ms of real time; the newer code is not matched, so
    // its answer overtakes.
    auto fault = quro_test::Fault("/v1/quick-classes/" + older).method("GET").times(1).delay(600ms);
    if (c.older_status != 0) fault.status(c.older_status).message("服务暂停");
    control.add_fault(fault);
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(older, cx); });
    // Opened again before the older answer can arrive; from here on the dialog's code is the newer
    // one.
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(newer, cx); });
    ASSERT_TRUE(settle([&] { return !root().join->message.empty(); }));
    EXPECT_EQ(root().join->message, c.message_after);
    // The slowed older answer comes in late and is dropped.
    std::this_thread::sleep_for(900ms);
    // The 900 ms slept before this outlast the 600 ms delay, so the older answer has reached the
    // app, and this run hands it over. Without it the checks below would pass merely because
    // nothing had been delivered.
    app_->run_until_idle();
    EXPECT_EQ(root().join->code, newer);
    // The newer code has no class, so a description here could have come from the older answer
    // alone.
    EXPECT_FALSE(root().join->about.has_value());
    EXPECT_EQ(root().join->message, c.message_after);
    control.clear_faults();
  }

  // Closing the dialog first drops the answer.
  control.add_fault(quro_test::Fault("/v1/quick-classes/" + older).method("GET").times(1).delay(300ms));
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(older, cx); });
  click("join-cancel");
  // Longer than the 300 ms delay, so the answer comes in when the dialog is already closed. It
  // must neither open the dialog again nor count on finding one.
  std::this_thread::sleep_for(500ms);
  app_->run_until_idle();
  EXPECT_FALSE(root().join.has_value());

  // A service address typed after connecting does not move the look-up.
  set_text(root().address_input, "http://127.0.0.1:9/");
  // The window has a client from when it connected, and the look-up uses that. Had it gone to the
  // address now in the field, a message about the connection would stand in place of the teacher's
  // name.
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(older, cx); });
  ASSERT_TRUE(settle([&] { return root().join->about.has_value() || !root().join->message.empty(); }));
  ASSERT_TRUE(root().join->about.has_value()) << root().join->message;
  EXPECT_EQ(root().join->about->teacher_name, root().catalog->account.user.display_name);
  EXPECT_TRUE(root().join->message.empty());
}

TEST_F(QuickWindow, LookUpFailuresStayInTheChoiceStep) {
  quro_test::ServiceControl control(service_.url());
  open();
  const std::string code = "ABCDEFGHJK";
  struct Case {
    quro_test::Fault fault;
    std::string message;
  };
  // Both answers carry status 200, so the body alone makes them fail: the first is JSON with a
  // number where a yes or no belongs, the second is no JSON at all. The user sees the same
  // sentence for both.
  const Case cases[] = {
      {quro_test::Fault("/v1/quick-classes/").status(200).content_type("application/json").body("{\"open\":1}"),
       "服务返回的数据格式不正确"},
      {quro_test::Fault("/v1/quick-classes/").status(200).content_type("application/json").body("not json"),
       "服务返回的数据格式不正确"},
  };
  for (const auto& c : cases) {
    // The fault's path ends before the code, so it is not tied to one class.
    control.add_fault(c.fault);
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(code, cx); });
    ASSERT_TRUE(settle([&] { return !root().join->message.empty(); }));
    EXPECT_EQ(root().join->message, c.message);
    EXPECT_TRUE(shows("join-heading"));
    EXPECT_TRUE(shows("join-guest"));  // the ways in stay
    control.clear_faults();
  }
  // Nobody listens: a window without a client asks the typed address.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.client.reset(); });
  set_text(root().address_input, "http://127.0.0.1:9/");
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(code, cx); });
  ASSERT_TRUE(settle([&] { return !root().join->message.empty(); }));
  EXPECT_EQ(root().join->message, "无法连接课堂服务，请检查服务地址和网络");
  EXPECT_TRUE(shows("join-guest"));
}

// --- Entering -----------------------------------------------------------------------------

TEST_F(QuickWindow, TheTeachersQuickClassAndAGuestInTheSameWindow) {
  teacher_in_studio();
  const std::string teacher = root().catalog->account.user.id;
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_quick(cx); });
  ASSERT_TRUE(entered_class());
  ASSERT_TRUE(root().class_window.has_value());
  // The teacher's class record carries the link, and it is the same text that was put on the
  // clipboard on entering. It is kept for comparing with the class opened again at the end.
  const auto link = root().room->read(*app_).record().class_link;
  ASSERT_TRUE(link.has_value());
  auto copied = app_->read_from_clipboard();
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(copied->text(), link);
  // Counts the teacher alone, as no student has come yet. The room reports this some time after it
  // opens, hence the wait with moving virtual time.
  ASSERT_TRUE(settle([&] { return root().room->read(*app_).smoke_quick().present == 1; }, 16ms));
  EXPECT_EQ(root().room->read(*app_).smoke_quick().role, "teacher");
  const auto code = quro_core::control::quick::code(*link);
  ASSERT_TRUE(code.has_value());

  // In class: a second quick class and a link only bring the window forward.
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    view.open_join(std::nullopt, cx);
    EXPECT_FALSE(view.join.has_value());
    EXPECT_EQ(view.status, workspace::product::kInClassJoin);
    EXPECT_TRUE(view.status_error);
    // Checked in the same update, before the app can run anything further: `busy` staying off
    // means that no request was begun.
    view.open_quick(cx);
    EXPECT_FALSE(view.busy);
  });

  // Leaves through the room's own request, then waits until the room is gone and the window is
  // free. Both matter: `open_join` and `open_quick` do nothing new while a class is still open.
  auto leave = [&] {
    with_root([](ProductRoot& view, ProductRoot::Context& cx) {
      view.room->update(cx.app(), [](workspace::room::RoomView& room, auto& inner) { room.request_leave(inner); });
    });
    ASSERT_TRUE(settle([&] { return !root().room.has_value() && !root().busy; }, 16ms));
  };
  leave();

  // The same window joins its own class as the guest "小明".
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(*code, cx); });
  ASSERT_TRUE(settle([&] { return root().join->about.has_value(); }));
  click("join-by-name");
  // Typed with blanks at both ends; the name remembered below and the one in the service's record
  // are the trimmed "小明".
  set_text(root().guest_name_input, " 小明 ");
  click("join-guest");
  ASSERT_TRUE(entered_class());
  EXPECT_FALSE(root().join.has_value());
  // The link is for the teacher to hand out, so a guest's record has none, even in a window that
  // is signed in as the class's teacher.
  EXPECT_FALSE(root().room->read(*app_).record().class_link.has_value());
  ASSERT_TRUE(settle([&] { return !root().room->read(*app_).smoke_quick().role.empty(); }, 16ms));
  EXPECT_EQ(root().room->read(*app_).smoke_quick().role, "student");
  EXPECT_EQ(quick::remembered_name(), "小明");
  // The window's client is still the teacher's.
  auto still = root().client->catalog(std::nullopt);
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->account.user.id, teacher);
  leave();

  // Asked again while it runs: the same class and link, with the guest.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_quick(cx); });
  ASSERT_TRUE(entered_class());
  // Leaving does not end the class: asking for a quick class while one runs gives back the same
  // link, and the guest who joined still holds the student's seat.
  EXPECT_EQ(root().room->read(*app_).record().class_link, link);
  auto record = root().client->quick_class(kQuickTenant);
  ASSERT_TRUE(record.has_value());
  ASSERT_TRUE(record->student.has_value());
  EXPECT_EQ(record->student->display_name, "小明");
  EXPECT_TRUE(record->student->temporary);
}

TEST_F(QuickWindow, AStudentEntersByAccountAndTheOwnTeacherGetsTheLinkAgain) {
  const std::string code = outside_class();
  open();
  click("auth-dev-student");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(code, cx); });
  // The code was opened while signed in, so the account way is offered straight away and no name
  // is asked for.
  click("join-account");
  ASSERT_TRUE(entered_class());
  EXPECT_FALSE(root().room->read(*app_).record().class_link.has_value());
  // Read from the service: entering by account takes the student's seat just as a guest does.
  EXPECT_TRUE(quro_test::CatalogControl(service_.url()).quick_class(code)["taken"].get<bool>());
  with_root([](ProductRoot& view, ProductRoot::Context& cx) {
    view.room->update(cx.app(), [](workspace::room::RoomView& room, auto& inner) { room.request_leave(inner); });
  });
  ASSERT_TRUE(settle([&] { return !root().room.has_value() && !root().busy; }, 16ms));
  click("logout");
  // Logging out has to finish before the teacher's button is pressed, since presses do nothing
  // while the window is busy.
  ASSERT_TRUE(idle());

  // The class's own teacher opening its link enters as teacher, link copied.
  click("auth-dev-teacher");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  // A known text on the clipboard, so that finding the link there later can only come from this
  // entry.
  app_->write_to_clipboard(toolkit::ClipboardItem::plain_text("before"));
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(code, cx); });
  click("join-account");
  ASSERT_TRUE(entered_class());
  const auto link = root().room->read(*app_).record().class_link;
  ASSERT_TRUE(link.has_value());
  // The teacher came in by a bare code, so the link in the record was given anew by the service;
  // it must still lead to the same class.
  EXPECT_EQ(quro_core::control::quick::code(*link), code);
  EXPECT_EQ(app_->read_from_clipboard()->text(), link);
}

TEST_F(QuickWindow, SigningInFromTheDialogJoinsWithoutASecondPress) {
  const std::string code = outside_class();
  open();
  // The login button depends on the configuration, as the table of steps shows; without it the
  // press below would find nothing.
  ASSERT_TRUE(root().config.has_value());
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(code, cx); });
  EXPECT_FALSE(shows("join-account"));
  click("join-login");
  EXPECT_FALSE(root().join.has_value());
  // The dialog closes for the login form and the code waits in `pending_join`. Once sign-in
  // succeeds, the window takes it from there and enters by account, with no further press.
  EXPECT_EQ(root().pending_join, code);
  EXPECT_EQ(root().login_panel, workspace::product::login::Panel::Form);
  click("auth-dev-student");
  ASSERT_TRUE(entered_class());
  EXPECT_FALSE(root().pending_join.has_value());
  EXPECT_FALSE(root().join.has_value());
  EXPECT_TRUE(quro_test::CatalogControl(service_.url()).quick_class(code)["taken"].get<bool>());
}

// --- Links from the shell ------------------------------------------------------------------

TEST_F(QuickWindow, ArrivedLinksOpenTheDialogAfterOnePoll) {
  open();
  links::arrived(std::optional<std::string>("quroclass://join/ABCDE-FGHJK"));
  // The window looks for arrived links every 300 ms of virtual time: after 299 ms nothing has
  // happened, and 1 ms more opens the dialog. The hyphen in the link is gone from the code.
  app_->advance_clock(299ms);
  EXPECT_FALSE(root().join.has_value());
  app_->advance_clock(1ms);
  ASSERT_TRUE(root().join.has_value());
  EXPECT_EQ(root().join->code, "ABCDEFGHJK");

  // Two in one pass: the second decides.
  links::arrived(std::vector<std::string>{"quroclass://join/ABCDEFGHJK", "quroclass://join/mnpqr-stuvw"});
  // The dialog is still open on the first code, so this also shows that a newly arrived link takes
  // the place of the one on show.
  app_->advance_clock(300ms);
  EXPECT_EQ(root().join->code, "MNPQRSTUVW");

  // Unrecognised: the paste step with its message.
  links::arrived(std::optional<std::string>("quroclass://join/ABCDEFGHJO"));
  app_->advance_clock(300ms);
  ASSERT_TRUE(root().join.has_value());
  // The earlier code has to go: keeping it under a message about an unrecognised link would let
  // the user join a class other than the one just clicked.
  EXPECT_FALSE(root().join->code.has_value());
  EXPECT_EQ(root().join->message, quick::kUnrecognisedLink);
  EXPECT_TRUE(shows("join-next"));

  // Once the root is gone the loop ends; a later link waits untaken.
  auto closed = window_.update(*app_, [](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.remove_window(); });
  ASSERT_TRUE(closed.has_value());
  app_->run_until_idle();
  app_->advance_clock(300ms);
  links::arrived(std::optional<std::string>("quroclass://join/ABCDEFGHJK"));
  // Two full poll periods, so a loop that was still running would have taken the link. One link
  // left to take shows that nobody did, and taking it here leaves none behind.
  app_->advance_clock(600ms);
  EXPECT_EQ(links::take().size(), 1u);
}

// --- The check ------------------------------------------------------------------------------

class QuickCheck : public QuickWindow {
 protected:
  // Signs the check-mode window in as the teacher of a studio and runs the
  // check to its end.
  quro_core::Result<void> run_check(const std::function<void()>& before = {}) {
    // The same steps as `teacher_in_studio`, written out because the window has to be opened with
    // the check's argument and connected by an explicit call.
    open({"quroclass", "--product-ui-smoke"});
    with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.connect(cx); });
    if (!idle()) return quro_core::fail("no connection");
    click("auth-dev-teacher");
    quro_test::CatalogControl catalog(service_.url());
    catalog.join(root().catalog->account.user.id, kQuickTenant, "teacher");
    catalog.set_tenant(kQuickTenant, ordered_json::array(), ordered_json::array());
    click("refresh");
    // Runs when the teacher is signed in with a studio and the check has not begun, so a caller
    // can use the window's client to prepare a class that the check will then meet.
    if (before) before();
    // Empty until the check ends, which tells a check that is still running from one that finished
    // with an error. The spawned task writes to it by reference.
    std::optional<quro_core::Result<void>> result;
    auto entity = *window_.root(*app_);
    app_->spawn([&, entity](toolkit::App& app) -> toolkit::Task<void> {
          auto task = quick::smoke(toolkit::AnyWindowHandle(window_.id()), entity, app);
          result = co_await std::move(task);
        })
        .detach();
    // The check waits on the app's clock and the class on the real one, so the two are moved
    // together. The four minutes are there for a hang and are not a measure of how long the check
    // takes.
    settle_in_real_time([&] { return result.has_value(); }, std::chrono::minutes(4));
    if (!result) return quro_core::fail("the check did not end");
    return *result;
  }
};

TEST_F(QuickCheck, PassesAndLeavesTheNameFileAsItWas) {
  const auto shots = home_.path() / "shots";
  std::filesystem::create_directories(shots);
  const auto file = home_.path() / "data/quroclass/guest-name";
  // The first round starts without a name file and the second with one that ends in a line break.
  // As `remember_name` writes no line end, putting the old name back through it would lose that
  // byte; the comparison is on the exact bytes.
  for (const std::optional<std::string>& before : {std::optional<std::string>(), std::optional<std::string>("旧名字\n")}) {
    SCOPED_TRACE(before.value_or("(no file)"));
    // Cleared each round, so pictures of the first run cannot stand in for ones the second failed
    // to make.
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    if (before) {
      std::filesystem::create_directories(file.parent_path());
      write_bytes(file, *before);
    }
    env_.set("KELU_UI_SHOT_DIR", shots.string());
    // The check reports on the error stream, so its marker can be looked for there; the capture
    // has to end before the assertions so that their own output is not swallowed.
    testing::internal::CaptureStderr();
    auto result = run_check();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_NE(err.find(std::string(quick::kSmokeMarker) + "\n"), std::string::npos);
    EXPECT_EQ(err.find("UI_SHOT"), std::string::npos);
    for (const char* name : {"quick-class-teacher", "quick-join-account", "quick-join-name", "quick-join-ended"}) {
      EXPECT_TRUE(std::filesystem::exists(shots / (std::string(name) + ".png"))) << name;
    }
    if (before) {
      EXPECT_EQ(file_text(file), *before);
    } else {
      // The check enters as a guest by name, which writes the file; where there was none before,
      // none may be left.
      EXPECT_FALSE(std::filesystem::exists(file));
    }
    EXPECT_FALSE(root().room.has_value());
    EXPECT_FALSE(root().join.has_value());
    // Joins the threads of this round's class before its window is removed and the next round
    // opens another on the same app. The framework calls it once more after the test.
    TearDown();
    ASSERT_TRUE(window_.update(*app_, [](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.remove_window(); })
                    .has_value());
    app_->run_until_idle();
  }
}

TEST_F(QuickCheck, StopsWithTheSentenceOfWhatWentWrong) {
  struct Case {
    std::string name;
    std::function<void(const std::string& code)> arrange;
    std::string sentence;
  };
  // The first row spoils the class itself, so the check stops at its open link with the dialog's
  // message. The second leaves the class alone and refuses the guest's request with 409, so the
  // service's own text comes through behind the name of the step.
  const Case cases[] = {
      {"taken", [this](const std::string& code) {
         quro_test::CatalogControl(service_.url()).change_quick_class(code, nlohmann::json{{"taken", true}});
       },
       std::string("an open link: ") + std::string(quick::kSeatTaken)},
      {"refused guest", [this](const std::string& code) {
         quro_test::ServiceControl(service_.url())
             .add_fault(quro_test::Fault("/v1/quick-classes/" + code + "/guest").status(409).message("访客暂停"));
       },
       "quick class: 访客暂停"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string code;
    auto result = run_check([&] {
      // Made before the check asks for one. A running quick class is given back when asked for
      // again, so the check works on this very class and meets what `arrange` did to it.
      code = service_class();
      c.arrange(code);
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.sentence);
    // Faults live in the service, which the rows share, so one left behind would act on the next
    // row.
    quro_test::ServiceControl(service_.url()).clear_faults();
    // The next case gets a class of its own.
    quro_test::CatalogControl(service_.url()).change_quick_class(code, nlohmann::json{{"open", false}});
    TearDown();
    ASSERT_TRUE(window_.update(*app_, [](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.remove_window(); })
                    .has_value());
    // Lets the removal of the window finish before the next row opens its own.
    app_->run_until_idle();
  }
}

}  // namespace
