// The recovery keeper: commits appended to the journal, the file written
// whole at first, after a document taken over and every few lines, and
// what loads after the writer dies at any step of any save: the last save
// that returned, or the one under way, never anything else.
#include "realtime/recovery_keeper.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
      int seen = 0;
      recovery::KeeperOptions options = counting;
      options.before_step = [&](std::string_view, int fd, std::string_view bytes) {
        if (seen++ != kill_at) return;
        if (!bytes.empty() && fd >= 0) {
          const ssize_t half = ::write(fd, bytes.data(), bytes.size() / 2);
          (void)half;
        }
        ::_exit(0);
      };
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

}  // namespace recovery_keeper_test
