// The recovery keeper: commits appended to the journal, the file written
// whole at first, after a document taken over and every few lines, and
// what loads after the writer dies at any step of any save: the last save
// that returned, or the one under way, never anything else.
#include "realtime/recovery_keeper.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "kit/random.h"
#include "realtime/core.h"
#include "realtime/document/document.h"
#include "realtime/document/receipts.h"
#include "realtime/messages.h"
#include "realtime/recovery_file.h"
#include "testkit/environment.h"

namespace recovery_keeper_test {

namespace fs = std::filesystem;
namespace recovery = quro_core::realtime::recovery;
namespace messages = quro_core::realtime::messages;
using nlohmann::ordered_json;
using quro_core::realtime::document::Document;

const std::string kKeeperRoom = "8c1f0a52-3c1e-4f0e-9a55-0f3d9a1e2b11";

// A keeper hook for a child process that dies at its `kill_at`-th step
// (counted over all threads), as a crash would: half of that step's bytes
// reach the file, then the process ends.
recovery::BeforeStep crash_at(int kill_at) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  return [seen, kill_at](std::string_view, int fd, std::string_view bytes) {
    if ((*seen)++ != kill_at) return;
    if (!bytes.empty() && fd >= 0) {
      const ssize_t half = ::write(fd, bytes.data(), bytes.size() / 2);
      (void)half;
    }
    ::_exit(0);
  };
}

// One save of the scenario and the document it saves.
struct SaveCall {
  ordered_json document;
  std::uint64_t term = 0;
  std::optional<ordered_json> commit;  // none: a whole save
};

// A class of `count` saves: the first whole, commits under term 3, a
// document taken over under term 4 in the middle (whole), then commits
// under term 4; every fifth commit a long chat text.
std::vector<SaveCall> scenario(int count) {
  std::vector<SaveCall> calls;
  ordered_json document = Document::create(ordered_json::parse(
      R"({"session":{"id":")" + kKeeperRoom + R"(","status":"live","version":"1"},
          "participants":[{"id":"t-1","role":"teacher"},{"id":"s-1","role":"student"}]})"));
  calls.push_back({document, 3, std::nullopt});
  std::uint64_t term = 3;
  const ordered_json connections = {{"t-1", {{"id", "c-1"}, {"leaseTerm", "3"}}}};
  for (int i = 1; i < count; ++i) {
    if (i == count / 2) {
      // Taken over whole: another line's document.
      term = 4;
      quro_core::realtime::receipt(document, "taken-over", {{"n", i}});
      calls.push_back({document, term, std::nullopt});
      continue;
    }
    char id[40];
    std::snprintf(id, sizeof id, "0f8fad5b-d9cb-469f-a165-%012d", i);
    const ordered_json body = {{"messageId", id}, {"text", std::string(i % 5 == 0 ? 3000 : 10, 'a' + i % 26)}};
    const std::string at = "2025-03-01T10:00:" + std::to_string(10 + i % 50) + "Z";
    quro_core::realtime::document::Journal journal;
    auto reply = Document::reduce(document, "t-1", "control/chat.send", body, at, connections, journal);
    EXPECT_TRUE(reply.has_value());
    quro_core::realtime::receipt(journal, document, id, *reply);
    journal.clear();
    calls.push_back({document, term,
                     messages::commit(Document::seq(document), id, "t-1", "control/chat.send", body, at,
                                      connections)});
  }
  return calls;
}

// Runs the saves through one keeper; the step count after each.
std::vector<int> run_saves(const fs::path& path, const std::vector<SaveCall>& calls, recovery::KeeperOptions options,
                           int& steps) {
  std::vector<int> done_after;
  recovery::Keeper keeper(path, kKeeperRoom, std::move(options));
  for (const SaveCall& call : calls) {
    const auto saved = keeper.save(call.document, call.term, call.commit ? &*call.commit : nullptr);
    EXPECT_TRUE(saved.has_value()) << saved.error();
    done_after.push_back(steps);
  }
  return done_after;
}

std::string loaded_text(const fs::path& path) {
  const std::optional<recovery::Copy> copy = recovery::load(path, kKeeperRoom);
  if (!copy) return "nothing";
  return std::to_string(copy->term) + " " + copy->document.dump();
}

std::string expected_text(const SaveCall& call) { return std::to_string(call.term) + " " + call.document.dump(); }

TEST(RealtimeRecoveryKeeper, SavesLoadBackThroughTheJournalAndItsRewrites) {
  for (const bool background : {false, true}) {
    quro_test::TempDir dir;
    const fs::path path = dir / "recovery" / "room.json";
    const std::vector<SaveCall> calls = scenario(40);
    recovery::KeeperOptions options;
    options.rewrite_after_lines = 4;
    options.background = background;
    recovery::Keeper keeper(path, kKeeperRoom, options);
    for (std::size_t k = 0; k < calls.size(); ++k) {
      const SaveCall& call = calls[k];
      ASSERT_TRUE(keeper.save(call.document, call.term, call.commit ? &*call.commit : nullptr).has_value());
      if (!background || k % 7 == 0) {
        keeper.wait_idle();
        ASSERT_EQ(loaded_text(path), expected_text(call)) << "save " << k;
      }
    }
    keeper.wait_idle();
    EXPECT_EQ(loaded_text(path), expected_text(calls.back()));
    // Rewritten whole every few lines: the journal stays short.
    const std::string journal = quro_test::read_file(recovery::journal_path(path)).value_or("");
    EXPECT_LE(std::count(journal.begin(), journal.end(), '\n'), 8) << "background " << background;
  }
}

// A journal line that does not continue the file (another line's, or older)
// is passed over; a broken line ends the replay.
TEST(RealtimeRecoveryKeeper, LinesThatDoNotContinueTheFileAreNotApplied) {
  const std::vector<SaveCall> calls = scenario(6);
  recovery::Copy copy{calls[0].document, 3};
  const std::string next = recovery::journal_line(*calls[1].commit, 0, 3, 3).value();
  const std::string other_line = recovery::journal_line(*calls[1].commit, 0, 2, 2).value();
  const std::string after = recovery::journal_line(*calls[2].commit, 1, 3, 3).value();
  EXPECT_TRUE(recovery::replay(copy, other_line + next + next + after));
  EXPECT_EQ(copy.document.dump(), calls[2].document.dump());

  recovery::Copy broken{calls[0].document, 3};
  std::string damaged = after;
  damaged[20] = damaged[20] == 'x' ? 'y' : 'x';
  EXPECT_FALSE(recovery::replay(broken, next + damaged + after));
  EXPECT_EQ(broken.document.dump(), calls[1].document.dump());
}

// The writer dies at each step of every save in turn (in a child process):
// before a flush, rename or emptying, or halfway through writing its bytes.
// What loads then is the last save that returned or the one under way.
TEST(RealtimeRecoveryKeeper, AKillAtAnyStepLoadsTheOldOrTheNewSave) {
  const std::vector<SaveCall> calls = scenario(11);
  recovery::KeeperOptions counting;
  counting.rewrite_after_lines = 3;
  counting.background = false;
  int steps = 0;
  std::vector<int> done_after;
  {
    quro_test::TempDir dry;
    counting.before_step = [&](std::string_view, int, std::string_view) { ++steps; };
    done_after = run_saves(dry / "r" / "room.json", calls, counting, steps);
  }
  ASSERT_GT(steps, 30);

  for (int kill_at = 0; kill_at < steps; ++kill_at) {
    quro_test::TempDir dir;
    const fs::path path = dir / "r" / "room.json";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      recovery::KeeperOptions options = counting;
      options.before_step = crash_at(kill_at);
      recovery::Keeper keeper(path, kKeeperRoom, options);
      for (const SaveCall& call : calls) {
        if (!keeper.save(call.document, call.term, call.commit ? &*call.commit : nullptr)) ::_exit(2);
      }
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "kill at " << kill_at;

    // Saves that returned before the step: all of them up to `last`.
    int last = -1;
    while (last + 1 < static_cast<int>(done_after.size()) && done_after[static_cast<std::size_t>(last + 1)] <= kill_at) {
      ++last;
    }
    const std::string loaded = loaded_text(path);
    const std::string old_state = last >= 0 ? expected_text(calls[static_cast<std::size_t>(last)]) : "nothing";
    const std::string new_state = expected_text(calls[static_cast<std::size_t>(last + 1)]);
    EXPECT_TRUE(loaded == old_state || loaded == new_state)
        << "kill at step " << kill_at << " during save " << last + 1 << ": loaded " << loaded.substr(0, 160);
  }
}

// A teacher's core saving through a keeper whose flushes run on its own
// thread, as in the engine.
struct KeptTeacher {
  KeptTeacher(const fs::path& path, recovery::KeeperOptions options)
      : keeper(path, kKeeperRoom, std::move(options)) {
    quro_core::realtime::Setup setup;
    setup.identity = {{"sender", "t-1"},
                      {"room", kKeeperRoom},
                      {"epoch", "epoch-1"},
                      {"expires", 1'900'000'000},
                      {"participant", {{"id", "t-1"}, {"role", "teacher"}}},
                      {"connection", {{"id", "c-1"}, {"leaseTerm", "3"}}}};
    setup.epoch = "epoch-1";
    setup.document = scenario(1)[0].document;
    quro_core::realtime::Hooks hooks;
    hooks.save_local = [this](const ordered_json& document, std::uint64_t term, const ordered_json* commit) {
      return keeper.save(document, term, commit);
    };
    hooks.durability = [this](bool wait) { return keeper.durability(wait); };
    hooks.record = [](std::string_view, const ordered_json&) {};
    core = std::make_unique<quro_core::realtime::Core>(std::move(setup), published, clock, random,
                                                       std::move(hooks));
  }

  void send(int number) {
    char id[40];
    std::snprintf(id, sizeof id, "0f8fad5b-d9cb-469f-a165-%012d", number);
    core->submit("control/chat.send", {{"messageId", id}, {"text", std::string(number % 3 == 0 ? 2000 : 8, 'k')}},
                 [this](quro_core::Result<ordered_json> result) {
                   if (!result) return;
                   ++answered;
                   shown_when_answered.push_back(published_sequence());
                 });
  }

  std::uint64_t published_sequence() const {
    const std::lock_guard lock(published->document_mutex);
    return Document::seq(published->document.outline);
  }

  // Ticks until nothing is held back.
  void settle() {
    while (core->holding()) {
      core->tick();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  recovery::Keeper keeper;
  // The hold never runs out on this clock: only a flush releases it.
  quro_core::kit::VirtualClock clock;
  // Every run commits the same documents.
  quro_core::kit::SeededRandom random{17};
  std::shared_ptr<quro_core::realtime::Published> published = std::make_shared<quro_core::realtime::Published>();
  std::unique_ptr<quro_core::realtime::Core> core;
  // The published copy's sequence as each answer arrived.
  std::vector<std::uint64_t> shown_when_answered;
  int answered = 0;
};

// While a commit's journal line is being flushed, nothing of it leaves the
// core: no frame, no reply, no published copy, no checkpoint. Commits made
// meanwhile join the same wait; the flush's end releases them together.
TEST(RealtimeRecoveryKeeper, ACommitShowsNothingUntilItsLineIsOnDisk) {
  quro_test::TempDir dir;
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool open = true;
  recovery::KeeperOptions options;
  options.before_step = [&](std::string_view step, int, std::string_view) {
    if (step != "journal-flush") return;
    std::unique_lock lock(gate_mutex);
    gate_changed.wait(lock, [&] { return open; });
  };
  KeptTeacher teacher(dir / "r" / "room.json", options);
  teacher.send(1);  // the first save is whole
  teacher.settle();
  while (teacher.core->take_frame()) {
  }
  const std::uint64_t shown = teacher.published_sequence();
  ASSERT_EQ(shown, Document::seq(teacher.core->document()));
  ASSERT_EQ(teacher.answered, 1);

  {
    const std::lock_guard lock(gate_mutex);
    open = false;
  }
  teacher.send(2);
  teacher.send(3);
  EXPECT_EQ(Document::seq(teacher.core->document()), shown + 2);
  for (int pass = 0; pass < 5; ++pass) {
    teacher.core->tick();
    EXPECT_TRUE(teacher.core->holding());
    EXPECT_FALSE(teacher.core->take_frame().has_value());
    EXPECT_EQ(teacher.published_sequence(), shown);
    EXPECT_EQ(teacher.answered, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  {
    const std::lock_guard lock(gate_mutex);
    open = true;
  }
  gate_changed.notify_all();
  teacher.settle();
  EXPECT_EQ(teacher.published_sequence(), shown + 2);
  EXPECT_EQ(teacher.answered, 3);
  // A caller told its write is committed reads a copy that holds it.
  ASSERT_EQ(teacher.shown_when_answered.size(), 3u);
  EXPECT_GE(teacher.shown_when_answered[1], shown + 1);
  EXPECT_GE(teacher.shown_when_answered[2], shown + 2);
  int commits = 0;
  while (const std::optional<std::string> frame = teacher.core->take_frame()) ++commits;
  EXPECT_GE(commits, 2);
  EXPECT_EQ(loaded_text(dir / "r" / "room.json"), "3 " + teacher.core->document().dump());
}

// The teacher's core is killed at each step of its saves in turn (in a
// child process; the steps run on the engine's, the flushing and the
// rewriting thread). What loads is never older than what the core showed
// (published) before the kill, and is a document it committed.
TEST(RealtimeRecoveryKeeper, ATeacherKilledAnywhereLoadsWhatItShowedOrLater) {
  constexpr int kCommits = 9;
  using Say = std::function<void(const std::string&)>;
  const auto run_class = [](KeptTeacher& teacher, const Say& say) {
    for (int number = 1; number <= kCommits; ++number) {
      teacher.send(number);
      say("C " + teacher.core->document().dump());
      // Every third commit follows the one before it at once, into the
      // same wait.
      if (number % 3 == 1) continue;
      teacher.settle();
      say("P " + std::to_string(teacher.published_sequence()));
    }
  };

  int steps = 0;
  std::vector<std::string> committed{scenario(1)[0].document.dump()};
  {
    quro_test::TempDir dry;
    std::atomic<int> counted{0};
    recovery::KeeperOptions options;
    options.rewrite_after_lines = 3;
    options.before_step = [&](std::string_view, int, std::string_view) { ++counted; };
    KeptTeacher teacher(dry / "r" / "room.json", options);
    run_class(teacher, [&](const std::string& line) {
      if (line.rfind("C ", 0) == 0) committed.push_back(line.substr(2));
    });
    teacher.keeper.wait_idle();
    steps = counted.load();
  }
  ASSERT_GT(steps, 15);

  // The threads interleave differently from run to run: a few steps more
  // than the dry run counted are tried too.
  for (int kill_at = 0; kill_at < steps + 4; ++kill_at) {
    quro_test::TempDir dir;
    const fs::path path = dir / "r" / "room.json";
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_ends[0]);
      recovery::KeeperOptions options;
      options.rewrite_after_lines = 3;
      options.before_step = crash_at(kill_at);
      KeptTeacher teacher(path, options);
      run_class(teacher, [pipe = pipe_ends[1]](const std::string& line) {
        const std::string text = line + "\n";
        const ssize_t wrote = ::write(pipe, text.data(), text.size());
        (void)wrote;
      });
      teacher.keeper.wait_idle();
      ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string said;
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
      if (got <= 0) break;
      said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "kill at " << kill_at;

    std::uint64_t shown = 0;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("P ", 0) == 0) shown = std::stoull(line.substr(2));
    }
    const std::optional<recovery::Copy> copy = recovery::load(path, kKeeperRoom);
    if (!copy) {
      // Killed before the first save was on disk: nothing was shown.
      EXPECT_EQ(shown, 0u) << "kill at " << kill_at;
      continue;
    }
    EXPECT_GE(Document::seq(copy->document), shown) << "kill at " << kill_at;
    const std::string loaded = copy->document.dump();
    const bool was_committed = std::find(committed.begin(), committed.end(), loaded) != committed.end();
    EXPECT_TRUE(was_committed) << "kill at " << kill_at << ": loaded " << loaded.substr(0, 160);
  }
}

}  // namespace recovery_keeper_test
