/*
 * Exercises saving, loading and pruning of recovery files against real files in a temporary folder
 * per test or table row. `room_document` and `envelope` build the expected bytes independently of
 * `save`, so a round trip is compared with text and not only with what `load` returns. Faults come
 * from the file system itself: links, folders in the way, a size limit, a stopped writer. After a
 * failed or interrupted save the tests look at two things, the copy that was there before and the
 * absence of `.tmp` names.
 */
#include "realtime/recovery_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/files.h"
#include "testkit/environment.h"
#include "testkit/stopped_save.h"

namespace {

using quro_test::mode_of;

namespace fs = std::filesystem;
namespace recovery = quro_core::realtime::recovery;
using nlohmann::ordered_json;

// Both arguments are pasted into the JSON unescaped, so they must hold no quotes or backslashes.
// `ordered_json` keeps members in the order written here, which lets callers compare dumps byte
// for byte. The session's id stays "room-1" whatever `room` is: a "room-2" document differs only
// in its top-level "room".
ordered_json room_document(const std::string& room = "room-1", const std::string& sequence = "5") {
  return ordered_json::parse(R"({"room":")" + room + R"(","sequence":")" + sequence +
                             R"(","session":{"id":"room-1"},"participants":[{"id":"p1","name":"小明"}],)"
                             R"("hands":[],"rewards":[],"messages":[{"text":"你好"}],)"
                             R"("scene":{"revision":"0","materials":[],"liveVideos":[],"ink":[],"texts":[]},)"
                             R"("inkContent":{},"removed":{},"receipts":{},"receiptOrder":[]})");
}

// The term goes in verbatim between quotes, so a caller can also write terms that no number would
// print as, such as "+7" or "seven".
std::string envelope(const ordered_json& room_document, const std::string& term) {
  return R"({"term":")" + term + R"(","document":)" + room_document.dump() + "}";
}

// The stream closes on return, so the bytes are in the file before the caller goes on. A failed
// open goes unreported here: the parent folder has to exist first.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Names left in `folder` that a save made for itself.
std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  // With the error code a folder that is missing, or is really a file, gives an empty walk instead
  // of an exception; the "parent is a file" row below depends on this.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tmp")) found.push_back(name);
  }
  return found;
}

// The mask belongs to the whole process, so the destructor puts the old one back even when an
// ASSERT leaves the test early.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(RecoveryFile, RoundTripKeepsTermAndExactCompactText) {
  quro_test::TempDir dir;
  const fs::path file = dir / "recovery/abc.json";
  const ordered_json first = room_document("room-1", "5");
  ASSERT_TRUE(recovery::save(file, first, 42));
  EXPECT_EQ(quro_test::read_file(file), envelope(first, "42"));

  const ordered_json second = room_document("room-1", "6");
  // The largest 64-bit term, 2^64 - 1: a reader or writer that passed it through a double or a
  // signed integer would not give these digits back.
  ASSERT_TRUE(recovery::save(file, second, 18'446'744'073'709'551'615ULL));
  EXPECT_EQ(quro_test::read_file(file), envelope(second, "18446744073709551615"));

  const auto copy = recovery::load(file, "room-1");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->document.dump(), second.dump()) << "members keep their order";
  EXPECT_EQ(copy->term, 18'446'744'073'709'551'615ULL);
  EXPECT_TRUE(temporaries(dir / "recovery").empty());
  // Counts all entries, not just `.tmp` names: two saves to one path leave exactly one file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "recovery"), fs::directory_iterator()), 1);
}

TEST(RecoveryFile, FolderAndFileArePrivateWhateverTheMask) {
  // With a mask of 0 nothing is taken off the modes asked for, so the private modes below must
  // come from `save` and not from the environment.
  const ScopedUmask mask(0);
  quro_test::TempDir dir;
  ASSERT_TRUE(recovery::save(dir / "home/recovery/a.json", room_document(), 1));
  // `save` had to create two levels here, and both must be private, not just the last one.
  EXPECT_EQ(mode_of(dir / "home"), 0700u);
  EXPECT_EQ(mode_of(dir / "home/recovery"), 0700u);
  EXPECT_EQ(mode_of(dir / "home/recovery/a.json"), 0600u);

  // An existing folder loses access for others; an existing file readable by
  // others is replaced by a private one.
  fs::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0777);
  write_text(dir / "open/a.json", "old");
  ::chmod((dir / "open/a.json").c_str(), 0644);
  ASSERT_TRUE(recovery::save(dir / "open/a.json", room_document(), 1));
  EXPECT_EQ(mode_of(dir / "open"), 0700u);
  EXPECT_EQ(mode_of(dir / "open/a.json"), 0600u);
}

TEST(RecoveryFile, EachFailingStepHasItsTextAndLeavesThePreviousCopy) {
  struct Row {
    std::string name;
    // Prepares the fault under the test folder and gives the path to save.
    std::function<fs::path(const fs::path&)> arrange;
    ordered_json saved;
    std::string expected;
  };
  // Holds the folder of the "folder removed" row open while it is used.
  quro_core::kit::UniqueFd removed_folder;
  ordered_json bad_text = room_document();
  // The bytes ff and fe occur in no valid UTF-8, so this document can be held in memory but not
  // dumped as JSON text.
  bad_text["messages"].push_back({{"text", "\xff\xfe"}});
  const std::vector<Row> rows = {
      {"no parent folder", [](const fs::path&) { return fs::path("x.json"); }, room_document(), "本地存储目录无效"},
      {"parent is a file",
       [](const fs::path& dir) {
         write_text(dir / "plain", "");
         return dir / "plain/x.json";
       },
       room_document(), "无法建立课堂恢复目录"},
      {"ancestor is a file",
       [](const fs::path& dir) {
         write_text(dir / "plain", "");
         return dir / "plain/sub/x.json";
       },
       room_document(), "无法建立课堂恢复目录"},
      {"parent is a link to a folder",
       [](const fs::path& dir) {
         fs::create_directory(dir / "real");
         // The link's target is a usable folder, so the refusal can only come from the parent
         // being a link.
         fs::create_directory_symlink(dir / "real", dir / "link");
         return dir / "link/x.json";
       },
       room_document(), "无法建立课堂恢复目录"},
      // A folder that was removed while still open takes no new file, not
      // even from root (whom folder permissions would not stop); it is
      // reached through its open descriptor, and "." keeps the last step of
      // the path from being that descriptor's link.
      {"folder removed while open",
       [&removed_folder](const fs::path& dir) {
         fs::create_directory(dir / "removed");
         removed_folder = quro_core::kit::UniqueFd(::open((dir / "removed").c_str(), O_RDONLY | O_DIRECTORY));
         fs::remove(dir / "removed");
         return fs::path("/proc/self/fd") / std::to_string(removed_folder.get()) / "." / "x.json";
       },
       room_document(), "无法保存课堂恢复点"},
      {"invalid UTF-8 in a string",
       [](const fs::path& dir) {
         fs::create_directory(dir / "folder");
         write_text(dir / "folder/x.json", "previous");
         return dir / "folder/x.json";
       },
       bad_text, "课堂恢复点无效"},
      {"rename over a folder",
       [](const fs::path& dir) {
         // A folder with something in it stands at the final name. The new text can be written
         // beside it, but a file cannot be renamed over a folder, so the failure comes at the last
         // step.
         fs::create_directories(dir / "folder/x.json/inside");
         return dir / "folder/x.json";
       },
       room_document(), "保存课堂恢复点失败"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    quro_test::TempDir dir;
    const fs::path path = row.arrange(dir.path());
    const auto saved = recovery::save(path, row.saved, 3);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), row.expected);
    // Among these rows only the invalid UTF-8 one puts a regular file at the path; for the others
    // there is no previous copy to compare.
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(quro_test::read_file(path), "previous");
    }
    if (path.has_parent_path()) {
      EXPECT_TRUE(temporaries(path.parent_path()).empty());
    }
  }
  // The "no parent folder" row gives a relative path, which would have landed in the working
  // directory, outside the temporary folder.
  EXPECT_FALSE(fs::exists("x.json"));
}

// A file-size limit in a child process makes the write itself fail; the child
// ignores SIGXFSZ so that write() reports EFBIG instead of ending it.
TEST(RecoveryFile, WriteFailureLeavesThePreviousCopy) {
  quro_test::TempDir dir;
  const fs::path file = dir / "folder/x.json";
  ASSERT_TRUE(recovery::save(file, room_document("room-1", "1"), 1));
  const auto previous = quro_test::read_file(file);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through `_exit`, so it runs no destructors: an ordinary return would let its
  // copy of `dir` clean up the folder the parent still checks.
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit of 16 bytes is far below the length of the envelope, so the save cannot finish. It
    // applies to regular files, not to pipes, so the answer still gets through.
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto saved = recovery::save(file, room_document("room-1", "2"), 2);
    const std::string answer = saved ? "saved" : saved.error();
    const bool sent = ::write(pipe_ends[1], answer.data(), answer.size()) ==
                      static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string answer;
  char buffer[256];
  // Reads until end of file, which comes only once no process holds the write end; that is why the
  // parent closes its own write end first.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(answer, "写入课堂恢复点失败");
  EXPECT_EQ(quro_test::read_file(file), previous);
  EXPECT_TRUE(temporaries(dir / "folder").empty());
}

// A save killed before its rename leaves a copy of the class (chat and
// rosters) in the folder; the next save or load removes it.
TEST(RecoveryFile, KilledSavesLeaveNoCopyBehind) {
  struct Row {
    const char* name;
    std::function<bool(const fs::path&)> act;
  };
  const Row rows[] = {
      {"save", [](const fs::path& file) { return recovery::save(file, room_document("room-1", "7"), 3).has_value(); }},
      {"load", [](const fs::path& file) { return recovery::load(file, "room-1").has_value(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    quro_test::TempDir dir;
    const fs::path file = dir / "recovery/abc.json";
    ASSERT_TRUE(recovery::save(file, room_document("room-1", "5"), 1));
    quro_test::StoppedSave writer([&] { (void)recovery::save(file, room_document("room-1", "6"), 2); });
    // Shows that the stopped save really has a temporary on disk; without it the check after `act`
    // would pass with nothing to remove.
    EXPECT_EQ(temporaries(file.parent_path()), std::vector<std::string>{writer.temporary()});
    writer.kill();
    ASSERT_TRUE(row.act(file));
    EXPECT_TRUE(temporaries(file.parent_path()).empty());
  }
}

TEST(RecoveryFile, BareDocumentLoadsWithTermZero) {
  quro_test::TempDir dir;
  write_text(dir / "bare.json", room_document("room-1", "9").dump());
  const auto copy = recovery::load(dir / "bare.json", "room-1");
  ASSERT_TRUE(copy);
  // A bare document has no envelope and so no term to read.
  EXPECT_EQ(copy->term, 0u);
  EXPECT_EQ(copy->document.dump(), room_document("room-1", "9").dump());
}

TEST(RecoveryFile, LoadAcceptsUpToTheLimitAndIgnoresEverythingElse) {
  const ordered_json good = room_document();
  // Pads with spaces, which JSON allows after the value, so only the size differs from a good
  // file. `size` must be at least the envelope's length, or `resize` would cut the text.
  auto padded = [&](std::size_t size) {
    std::string text = envelope(good, "4");
    text.resize(size, ' ');
    return text;
  };
  struct Row {
    std::string name;
    std::function<void(const fs::path&)> arrange;  // creates dir/"x.json" (or not)
    std::optional<std::uint64_t> term;              // none: nothing loads
  };
  auto text = [](std::string content) {
    // Captures the content by value, because the returned function runs long after `text` has
    // returned.
    return [content](const fs::path& file) { write_text(file, content); };
  };
  ordered_json bad_shape = good;
  // An object where the list of ink belongs: still valid JSON, so only a check of the document's
  // shape can refuse it.
  bad_shape["scene"]["ink"] = ordered_json::object();
  const std::vector<Row> rows = {
      {"exactly the limit", text(padded(recovery::kMaxFileBytes)), 4},
      {"one byte over the limit", text(padded(recovery::kMaxFileBytes + 1)), std::nullopt},
      {"term with a plus sign", text(envelope(good, "+7")), 7},
      {"term not decimal reads as 0", text(envelope(good, "seven")), 0},
      {"another room", text(envelope(room_document("room-2"), "4")), std::nullopt},
      {"bare document of another room", text(room_document("room-2").dump()), std::nullopt},
      {"document of the wrong shape", text(envelope(bad_shape, "4")), std::nullopt},
      {"malformed JSON", text(envelope(good, "4").substr(0, 40)), std::nullopt},
      {"trailing bytes", text(envelope(good, "4") + "x"), std::nullopt},
      {"duplicate member", text(R"({"term":"1","term":"2","document":)" + good.dump() + "}"), std::nullopt},
      {"term as a JSON number", text(R"({"term":4,"document":)" + good.dump() + "}"), std::nullopt},
      {"no document", text(R"({"term":"4"})"), std::nullopt},
      {"an array", text("[" + good.dump() + "]"), std::nullopt},
      {"empty file", text(""), std::nullopt},
      {"missing file", [](const fs::path&) {}, std::nullopt},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); }, std::nullopt},
      {"a named pipe", [](const fs::path& file) { ::mkfifo(file.c_str(), 0600); }, std::nullopt},
      {"a link to a good copy",
       [&](const fs::path& file) {
         write_text(file.parent_path() / "target.json", envelope(good, "4"));
         fs::create_symlink(file.parent_path() / "target.json", file);
       },
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    quro_test::TempDir dir;
    row.arrange(dir / "x.json");
    const auto copy = recovery::load(dir / "x.json", "room-1");
    // Compares presence before value, since a term of 0 and no copy at all are different results:
    // "seven" must load with 0, "no document" must not load.
    ASSERT_EQ(copy.has_value(), row.term.has_value());
    if (!copy) continue;
    EXPECT_EQ(copy->term, *row.term);
    EXPECT_EQ(copy->document.dump(), good.dump());
  }
}

TEST(RecoveryFile, PruneRemovesOnlyOldRegularRecoveryFiles) {
  quro_test::TempDir dir;
  const fs::path folder = dir / "recovery";
  fs::create_directories(folder / "inner");
  // A time far from the real clock: only `now` may count.
  const quro_core::kit::WallTime now{std::chrono::seconds(1'900'000'000)};
  // The two times lie one minute either side of 30 days before `now`: 1,897,407,940 seconds is old
  // and 1,897,408,060 is fresh.
  const auto old_time = now - std::chrono::days(30) - std::chrono::minutes(1);
  const auto fresh_time = now - std::chrono::days(30) + std::chrono::minutes(1);
  auto stamp = [](const fs::path& path, quro_core::kit::WallTime when) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch());
    const timespec times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
    // Without following links, so that stamping `link.json` ages the link itself and not its
    // target.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  struct Row {
    std::string name;
    bool old;
    bool kept;
  };
  // Age alone is not enough: `notes.txt` is old but has another kind of name, and
  // `inner/nested.json` is old but lies one level down.
  const std::vector<Row> files = {
      {"old.json", true, false},      {"fresh.json", false, true}, {".tmpAb12Cd", true, false},
      {".tmpXy34Zw", false, true},    {"notes.txt", true, true},   {"inner/nested.json", true, true},
  };
  for (const Row& row : files) {
    write_text(folder / row.name, "{}");
    // Stamped after the write, which would otherwise set the time to the real clock's.
    stamp(folder / row.name, row.old ? old_time : fresh_time);
  }
  write_text(dir / "target.json", "{}");
  stamp(dir / "target.json", old_time);
  fs::create_symlink(dir / "target.json", folder / "link.json");
  stamp(folder / "link.json", old_time);
  fs::create_directory(folder / "folder.json");
  stamp(folder / "folder.json", old_time);
  // Comes after `nested.json` was created inside it, since adding an entry renews a folder's own
  // modification time.
  stamp(folder / "inner", old_time);

  recovery::prune(folder, now);
  for (const Row& row : files) EXPECT_EQ(fs::exists(folder / row.name), row.kept) << row.name;
  // Asks about the link itself; `exists` would follow it and answer for the target.
  EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
  EXPECT_TRUE(fs::exists(dir / "target.json"));
  EXPECT_TRUE(fs::is_directory(folder / "folder.json"));

  // A linked folder is not entered; a missing one is no error.
  write_text(folder / "again.json", "{}");
  // Old enough to be removed if the folder were entered through the link, so its survival is what
  // proves that it was not.
  stamp(folder / "again.json", old_time);
  fs::create_directory_symlink(folder, dir / "linked");
  recovery::prune(dir / "linked", now);
  recovery::prune(dir / "missing", now);
  EXPECT_TRUE(fs::exists(folder / "again.json"));
}

}  // namespace
