// The literacy marks queue file: its bytes, its place, what reads as a
// queue, duplicates, counts, and how it is kept safe: private modes, an
// unreadable file moved aside rather than overwritten, a broken lock, and a
// second process kept out by the lock file.
#include "control/literacy/queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "kit/files.h"
#include "testkit/environment.h"
#include "testkit/eventually.h"
#include "testkit/results.h"

namespace literacy_queue_test {

using namespace std::chrono_literals;
using namespace quro_core::control::literacy;
using quro_test::message_of;

// Tenant, student, start and seq vary because they make up the identity of a mark. The remaining
// values are fixed, with `at` one second after the start, and test_id and posted keep their
// defaults.
Pending entry(std::string tenant, std::string student, std::int64_t started_at, std::uint32_t seq,
              std::string hanzi = "学") {
  Pending made;
  made.tenant = std::move(tenant);
  made.student = std::move(student);
  made.started_at = started_at;
  made.shuffled = false;
  made.mark = Mark{seq, std::move(hanzi), true, 1200, 1, false, started_at + 1000};
  return made;
}

// Replaces the file's whole content. The stream is a temporary that closes at the end of the
// statement, so the bytes are there for the next read. Binary mode keeps line ends as given.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class LiteracyQueue : public ::testing::Test {
 protected:
  // The .quroclass folder does not exist at first, so a test's first push has to create it.
  std::filesystem::path path() const { return temp_ / ".quroclass" / "literacy-marks.json"; }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(path().parent_path())) {
      names.push_back(item.path().filename().string());
    }
    // A directory iterator gives names in no fixed order, so they are sorted before a comparison.
    std::ranges::sort(names);
    return names;
  }

  // The order of these members matters: queue_ is built from path(), which reads temp_, and from
  // lock_, so both must be constructed before it.
  quro_test::TempDir temp_;
  QueueLock lock_;
  Queue queue_{path(), lock_};
};

TEST_F(LiteracyQueue, TheFileIsOneCompactArrayInPushOrder) {
  // Values at the edge of the format: a quote that needs escaping, a negative start and time, and
  // zero milliseconds.
  Pending first = entry("t1", "s\"1", -5, 1);
  first.shuffled = true;
  first.mark.correct = false;
  first.mark.ms = 0;
  first.mark.flipped = true;
  first.mark.at = -4;
  // A push returns the number of marks in the file over all tenants, so the t2 mark below gives 2.
  // The fallback 0 stands for a failed push.
  EXPECT_EQ(queue_.push(first).value_or(0), 1u);
  // The largest 32-bit seq and a character outside the basic plane, which must be written as plain
  // UTF-8 and not as an escape.
  EXPECT_EQ(queue_.push(entry("t2", "s2", 1700000000000, 4294967295u, "𠀀")).value_or(0), 2u);
  EXPECT_EQ(quro_test::read_file(path()),
            R"([{"tenant":"t1","student":"s\"1","startedAt":-5,"shuffled":true,"mark":{"seq":1,"hanzi":"学","correct":false,"ms":0,"attempt":1,"flipped":true,"at":-4}},)"
            R"({"tenant":"t2","student":"s2","startedAt":1700000000000,"shuffled":false,"mark":{"seq":4294967295,"hanzi":"𠀀","correct":true,"ms":1200,"attempt":1,"flipped":false,"at":1700000001000}}])");
  // The file and its folder are open to their owner alone, whatever the umask would have allowed.
  EXPECT_EQ(quro_test::mode_of(path()), 0600u);
  EXPECT_EQ(quro_test::mode_of(path().parent_path()), 0700u);
  // No temporary file stays behind; the lock file does.
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"literacy-marks.json", "literacy-marks.lock"}));
  // Reading back gives equal entries, so nothing is lost between the bytes and the fields.
  EXPECT_EQ(Queue::read(path()), (std::vector<Pending>{first, entry("t2", "s2", 1700000000000, 4294967295u, "𠀀")}));

  // An emptied queue is a file holding an empty array, not a missing file.
  ASSERT_TRUE(Queue::write(path(), {}));
  EXPECT_EQ(quro_test::read_file(path()), "[]");
}

TEST_F(LiteracyQueue, AnIdentityIsQueuedOnce) {
  ASSERT_TRUE(queue_.push(entry("t", "s", 10, 1)));
  const auto before = quro_test::read_file(path());
  // Same tenant, student, start and seq, but another character and result: by identity this is the
  // mark already queued.
  Pending same = entry("t", "s", 10, 1, "字");
  same.mark.correct = false;
  // A duplicate is no error. The push succeeds with the unchanged count, and the bytes stay as the
  // first mark left them.
  EXPECT_EQ(queue_.push(same).value_or(0), 1u);
  EXPECT_EQ(quro_test::read_file(path()), before);

  struct Other {
    const char* name;
    Pending pending;
  };
  // One row per part of the identity; a difference in any one of the four makes a new mark.
  const Other others[] = {
      {"other tenant", entry("t2", "s", 10, 1)},
      {"other student", entry("t", "s2", 10, 1)},
      {"other start", entry("t", "s", 11, 1)},
      {"other seq", entry("t", "s", 10, 2)},
  };
  std::size_t expected = 1;
  // `expected` is raised before the comparison, so the four pushes must return 2, 3, 4 and 5.
  for (const Other& other : others) EXPECT_EQ(queue_.push(other.pending).value_or(0), ++expected) << other.name;
  const std::vector<Pending> queued = Queue::read(path());
  ASSERT_EQ(queued.size(), 5u);
  EXPECT_EQ(queued.front().mark.hanzi, "学");
  EXPECT_EQ(queued.back(), others[3].pending);
}

TEST_F(LiteracyQueue, WaitingCountsMarksOfOneTenant) {
  // No file exists yet, and that counts as nothing waiting.
  EXPECT_EQ(queue_.waiting("t"), 0u);
  for (std::uint32_t seq = 1; seq <= 3; ++seq) ASSERT_TRUE(queue_.push(entry("t", "s", 10, seq)));
  ASSERT_TRUE(queue_.push(entry("u", "s", 10, 1)));
  EXPECT_EQ(queue_.waiting("t"), 3u);
  EXPECT_EQ(queue_.waiting("u"), 1u);
  // Tenants are compared exactly, upper and lower case included.
  EXPECT_EQ(queue_.waiting("T"), 0u);
}

TEST_F(LiteracyQueue, ReadsOnlyAWholeQueue) {
  const std::string mark = R"({"seq":1,"hanzi":"学","correct":true,"ms":1,"attempt":1,"flipped":false,"at":2})";
  // `extra` is placed after the mark and inside the entry, so it has to begin with a comma. An
  // empty `seq_mark` selects the ordinary mark.
  auto element = [&](const std::string& extra, const std::string& seq_mark = "") {
    return R"({"tenant":"t","student":"s","startedAt":1,"shuffled":false,"mark":)" + (seq_mark.empty() ? mark : seq_mark) +
           extra + "}";
  };
  // Takes seq as raw text, so that forms such as 1.0 or null reach the parser just as written.
  auto with_seq = [&](const std::string& seq) {
    return R"({"seq":)" + seq + R"(,"hanzi":"学","correct":true,"ms":1,"attempt":1,"flipped":false,"at":2})";
  };
  struct FileRow {
    const char* name;
    std::string text;
    std::size_t entries;
  };
  // A file is read whole or not at all: one bad entry between two good ones gives 0 entries, not
  // 2. Unknown keys are passed over, but a known key of the wrong type, like a numeric testId,
  // spoils the file. 4294967296 is the first seq that no longer fits 32 bits.
  const FileRow rows[] = {
      {"one entry", "[" + element("") + "]", 1},
      {"white space after", "[" + element("") + "] \r\n\t", 1},
      {"a key of another version", "[" + element(R"(,"note":{"a":[1]})") + "]", 1},
      {"continuation keys", "[" + element(R"(,"testId":"x","posted":true)") + "]", 1},
      {"empty array", "[]", 0},
      {"object", "{}", 0},
      {"array and more", "[] x", 0},
      {"empty file", "", 0},
      {"without shuffled", R"([{"tenant":"t","student":"s","startedAt":1,"mark":)" + mark + "}]", 0},
      {"seq -1", "[" + element("", with_seq("-1")) + "]", 0},
      {"seq 1.0", "[" + element("", with_seq("1.0")) + "]", 0},
      {"seq 2^32", "[" + element("", with_seq("4294967296")) + "]", 0},
      {"one bad among good", "[" + element("") + "," + element("", with_seq("null")) + "," + element("") + "]", 0},
      {"testId number", "[" + element(R"(,"testId":7)") + "]", 0},
  };
  for (const FileRow& row : rows) {
    write_text(path(), row.text);
    EXPECT_EQ(Queue::read(path()).size(), row.entries) << row.name;
  }
  // The count in the rows cannot show whether the two continuation keys were kept or merely
  // tolerated, so their values are read here.
  write_text(path(), "[" + element(R"(,"testId":"x","posted":true)") + "]");
  const std::vector<Pending> read = Queue::read(path());
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].test_id, "x");
  EXPECT_TRUE(read[0].posted);
  std::filesystem::remove(path());
  // A missing file reads the same as an empty queue.
  EXPECT_TRUE(Queue::read(path()).empty());
}

TEST_F(LiteracyQueue, AFileCutAnywhereReadsAsEmpty) {
  // The line break and the quote are written as escapes and 学 takes three bytes, so some cuts
  // below fall inside an escape or inside a character.
  ASSERT_TRUE(queue_.push(entry("t", "s\n\"", 1, 1, "学")));
  ASSERT_TRUE(queue_.push(entry("t", "s", 2, 2)));
  const std::string whole = quro_test::read_file(path()).value();
  ASSERT_EQ(Queue::read(path()).size(), 2u);
  // The longest cut leaves out just the closing bracket. Even then both complete entries must not
  // be returned, as the file is no whole queue.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    write_text(path(), whole.substr(0, cut));
    EXPECT_TRUE(Queue::read(path()).empty()) << cut;
  }
}

TEST_F(LiteracyQueue, AnUnreadableFileIsMovedAsideNotOverwritten) {
  write_text(path(), "[{\"tenant\":");
  // Counting neither changes nor moves it.
  EXPECT_EQ(queue_.waiting("t"), 0u);
  EXPECT_EQ(quro_test::read_file(path()), "[{\"tenant\":");
  // The count is 1, so the push began a new queue in place of the unreadable file.
  EXPECT_EQ(queue_.push(entry("t", "s", 1, 1)).value_or(0), 1u);
  EXPECT_EQ(Queue::read(path()).size(), 1u);
  std::optional<std::filesystem::path> aside;
  for (const auto& item : std::filesystem::directory_iterator(path().parent_path())) {
    const std::string name = item.path().filename().string();
    // The middle of the name differs from file to file, so the test looks for its fixed start and
    // end.
    if (name.starts_with("literacy-marks.unreadable-") && name.ends_with(".json")) aside = item.path();
  }
  ASSERT_TRUE(aside);
  // The moved file keeps its bytes, so whatever it held can still be recovered by hand.
  EXPECT_EQ(quro_test::read_file(*aside), "[{\"tenant\":");
  // A second unreadable file gets a name of its own.
  write_text(path(), "garbage");
  ASSERT_TRUE(queue_.push(entry("t", "s", 1, 2)));
  // Two files set aside means that the second did not replace the first.
  EXPECT_EQ(std::ranges::count_if(folder_names(), [](const std::string& name) {
              return name.starts_with("literacy-marks.unreadable-");
            }),
            2);
}

TEST_F(LiteracyQueue, FailuresLeaveTheFileAsItWas) {
  // A regular file where the folder should be.
  write_text(temp_ / "blocked" / ".quroclass", "x");
  // The folder cannot be created because its name is taken by a regular file, and the push must
  // report that as a failed save.
  Queue blocked(temp_ / "blocked" / ".quroclass" / "literacy-marks.json", lock_);
  EXPECT_EQ(message_of(blocked.push(entry("t", "s", 1, 1))), "无法保存识字记录");
  // A bare file name has no folder part, and both the plain write and the push refuse it with a
  // message of its own.
  EXPECT_EQ(message_of(Queue::write("literacy-marks.json", {})), "记录目录无效");
  EXPECT_EQ(message_of(Queue("literacy-marks.json", lock_).push(entry("t", "s", 1, 1))), "记录目录无效");

  // The lock file cannot be taken: nothing changes.
  ASSERT_TRUE(queue_.push(entry("t", "s", 1, 1)));
  const auto before = quro_test::read_file(path());
  std::filesystem::remove(path().parent_path() / "literacy-marks.lock");
  // A directory in place of the lock file makes taking the lock fail even when the tests run as
  // root, which a change of file mode would not.
  std::filesystem::create_directory(path().parent_path() / "literacy-marks.lock");
  EXPECT_EQ(message_of(queue_.push(entry("t", "s", 1, 2))), "无法保存识字记录");
  EXPECT_EQ(message_of(queue_.drop_sent(Queue::read(path()))), "无法保存识字记录");
  EXPECT_EQ(quro_test::read_file(path()), before);
  // Counting still works, as it needs no hold on the lock file.
  EXPECT_EQ(queue_.waiting("t"), 1u);

  // Texts that are no UTF-8 cannot be written unchanged.
  EXPECT_EQ(message_of(Queue::write(path(), std::vector<Pending>{entry("t", "s\xff", 1, 1)})), "无法保存识字记录");
}

TEST_F(LiteracyQueue, ABrokenLockRefusesChangesButNotCounting) {
  ASSERT_TRUE(queue_.push(entry("t", "s", 1, 1)));
  const auto before = quro_test::read_file(path());
  // An exception that leaves the guarded call marks the lock as broken and still reaches the
  // caller.
  EXPECT_THROW((void)lock_.run(QueueLock::WhenBroken::Refuse, []() -> bool { throw std::runtime_error("fault"); }),
               std::runtime_error);
  EXPECT_TRUE(lock_.broken());
  // The message differs from that of a lock file that cannot be taken: here the queue is refused
  // because of the state held in lock_, with the files on disk intact.
  EXPECT_EQ(message_of(queue_.push(entry("t", "s", 1, 2))), "识字记录不可用");
  EXPECT_EQ(message_of(queue_.drop_sent(Queue::read(path()))), "识字记录不可用");
  EXPECT_EQ(quro_test::read_file(path()), before);
  EXPECT_EQ(queue_.waiting("t"), 1u);
}

TEST_F(LiteracyQueue, RemovesOnlyTheGivenIdentities) {
  for (std::uint32_t seq = 1; seq <= 4; ++seq) ASSERT_TRUE(queue_.push(entry("t", "s", 1, seq)));
  // Another character and a test id, yet the same identity as the queued seq 3, so that one has to
  // go.
  Pending changed = entry("t", "s", 1, 3, "别");
  changed.test_id = "other";
  // The last entry has the seq of a queued mark but another student, so seq 2 stays. Of 1 to 4 the
  // marks 2 and 4 are left.
  ASSERT_TRUE(queue_.drop_sent(std::vector<Pending>{entry("t", "s", 1, 1), changed, entry("t", "x", 1, 2)}));
  std::vector<std::uint32_t> left;
  for (const Pending& pending : Queue::read(path())) left.push_back(pending.mark.seq);
  EXPECT_EQ(left, (std::vector<std::uint32_t>{2, 4}));
  // Nothing to remove still writes the queue (it may be the first write).
  std::filesystem::remove(path());
  ASSERT_TRUE(queue_.drop_sent({}));
  EXPECT_EQ(quro_test::read_file(path()), "[]");
}

// Whether a lock request on `file` is waiting: the kernel lists waiters
// with "->" in /proc/locks, by device and inode.
bool lock_request_waits(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  // The colon before and the space after keep inode 12 from matching inside 112 or 123.
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    // Holders are listed without the arrow, so a lock that is merely held does not count as a
    // waiting request.
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

TEST_F(LiteracyQueue, ASecondProcessHoldingTheLockFileKeepsChangesWaiting) {
  // This push also creates the lock file, which the open below relies on, as it does not create
  // one.
  ASSERT_TRUE(queue_.push(entry("t", "s", 1, 1)));
  // Another process's lock, as flock sees it: a lock on another open file
  // description of the lock file.
  const int held = ::open((path().parent_path() / "literacy-marks.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Written by the pushing thread and read by the test's thread, hence atomic.
  std::atomic<bool> pushed{false};
  std::jthread pusher([&] {
    EXPECT_EQ(queue_.push(entry("t", "s", 1, 2)).value_or(0), 2u);
    pushed = true;
  });
  // The push waits on the lock, as the kernel lists it, and has changed
  // nothing yet.
  const auto lock_file = path().parent_path() / "literacy-marks.lock";
  // Waiting for the kernel's own entry shows that the push has reached the lock. A fixed sleep
  // could end before the thread had even started.
  ASSERT_TRUE(quro_test::eventually([&] { return lock_request_waits(lock_file); }));
  EXPECT_FALSE(pushed.load());
  // Reading gets through while the lock is held elsewhere, and still finds the one old mark.
  EXPECT_EQ(Queue::read(path()).size(), 1u);
  ::close(held);
  // The closed descriptor was the last one of its open file description, so its flock is gone and
  // the waiting push can go on.
  EXPECT_TRUE(quro_test::eventually([&] { return pushed.load(); }));
  pusher.join();
  EXPECT_EQ(Queue::read(path()).size(), 2u);
}

// The queue is a per-user data file like the others: it follows the XDG
// data folder, never a dot folder made straight in HOME.
TEST(LiteracyQueuePlace, FollowsTheDataFolder) {
  quro_test::ScopedEnvironment environment;
  struct Place {
    const char* name;
    // No value removes the variable, while an empty text sets it to nothing. The last two rows
    // expect the same path for both.
    std::optional<std::string> data;
    std::optional<std::string> home;
    std::filesystem::path path;
  };
  const std::filesystem::path own = quro_core::app::own_temporary_folder() / "literacy-marks.json";
  // The data folder wins, then .local/share under the home folder, then the app's own temporary
  // folder. The relative "d" is passed over, so the place never depends on the working directory.
  const Place places[] = {
      {"data folder", "/d", "/home/a", "/d/quroclass/literacy-marks.json"},
      {"home without a data folder", std::nullopt, "/home/a", "/home/a/.local/share/quroclass/literacy-marks.json"},
      {"relative data folder counts as unset", "d", "/home/a", "/home/a/.local/share/quroclass/literacy-marks.json"},
      {"neither", std::nullopt, std::nullopt, own},
      {"both empty", "", "", own},
  };
  // Removed so that the outcome rests on the two variables that the rows set.
  environment.unset("USERPROFILE");
  for (const Place& place : places) {
    place.data ? environment.set("XDG_DATA_HOME", *place.data) : environment.unset("XDG_DATA_HOME");
    place.home ? environment.set("HOME", *place.home) : environment.unset("HOME");
    // The environment is read anew at each open, which is why rows with different places can run
    // in one process.
    EXPECT_EQ(Queue::open().path(), place.path) << place.name;
  }
}

}  // namespace literacy_queue_test
