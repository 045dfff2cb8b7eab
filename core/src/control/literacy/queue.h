// The queue of literacy test marks: every mark a courseware page reports is
// written to a file in the user's data folder before anything is sent, so that
// marks outlive a lost connection, a failed upload and a restart; a mark
// leaves the file only when the service took, or for good refused, its test
// (sending: control/literacy/upload.h).
//
// The file, "literacy-marks.json" in the program's data folder (app.h:
// $XDG_DATA_HOME/quroclass, else HOME/.local/share/quroclass, else this
// user's own temporary folder), is one compact JSON array of entries in
// push order, oldest first:
//   {"tenant","student","startedAt","shuffled",
//    "mark":{"seq","hanzi","correct","ms","attempt","flipped","at"}}
// plus, once an upload has created the entry's test at the service,
// "testId" and, once its mark was posted there, "posted":true, so that a
// retry continues that test instead of creating it again and posting its
// marks twice. Texts beyond ASCII are written as they are.
//
// Safety: the folder is made private (0700) and owned by this user; the file
// is written whole to a 0600 temporary file that is synced and renamed over
// it (kit/files.h), so a crash leaves the old queue or the new one. A file
// that exists but cannot be read as a queue is moved aside (to
// "literacy-marks.unreadable-{ms}.json") before a change writes a new one,
// never overwritten. Every change holds the process-wide `queue_lock()` and
// an exclusive lock on "literacy-marks.lock" beside the file, so neither
// another thread nor another process can lose an entry by rewriting the
// file at the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/result.h"

namespace quro_core::control {
class Client;
}

namespace quro_core::control::literacy {

// One answered character of a test.
struct Mark {
  std::uint32_t seq = 0;       // position in the test, from 1
  std::string hanzi;           // the tested character
  bool correct = false;
  std::uint32_t ms = 0;        // time to answer
  std::uint32_t attempt = 0;   // from 1
  bool flipped = false;        // the page's flag, kept unchanged
  std::int64_t at = 0;         // ms, on the clock of the test's start

  friend bool operator==(const Mark&, const Mark&) = default;
};

// One queued mark with the identity of its test. Within a tenant a test is
// ("student", "startedAt"); an entry is that and its mark's "seq".
struct Pending {
  std::string tenant;
  std::string student;
  std::int64_t started_at = 0;  // ms, as the page reported it
  bool shuffled = false;
  Mark mark;
  std::optional<std::string> test_id;  // the service's id once created
  bool posted = false;                 // the mark reached that test

  // Whether both are the same entry: tenant, student, start and seq.
  bool same_entry(const Pending& other) const;
  friend bool operator==(const Pending&, const Pending&) = default;
};

// The outcome of one `Queue::send`.
struct Sent {
  std::optional<std::string> error;  // the last failure met; none when all went well
  std::size_t sent = 0;              // marks of tests the service took (and the queue let go)
  std::size_t refused = 0;           // marks of tests it refused for good (and the queue let go)
  std::size_t waiting = 0;           // marks of the tenant still queued afterwards
};

// The process-wide lock of the queue, shared by every `Queue`. A holder that
// ends by an exception leaves it broken for the rest of its life: changes
// then refuse to work ("识字记录不可用"), counting and reading go on.
class QueueLock {
 public:
  enum class WhenBroken { Refuse, Proceed };

  // Runs `action()` under the lock; none when the lock is broken and
  // `when_broken` is Refuse. An exception from the action breaks the lock
  // and goes on unwinding.
  template <class Action>
  auto run(WhenBroken when_broken, Action&& action) -> std::optional<decltype(action())> {
    std::unique_lock guard(mutex_);
    if (broken_ && when_broken == WhenBroken::Refuse) return std::nullopt;
    try {
      return action();
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

  bool broken() const {
    std::lock_guard guard(mutex_);
    return broken_;
  }

 private:
  mutable std::mutex mutex_;
  bool broken_ = false;
};

// The lock every `Queue::open` queue shares, made on first use.
QueueLock& queue_lock();

class Queue {
 public:
  // The queue at the place above. Touches no file; never fails.
  static Queue open();
  // A queue at `path` under `lock` (tests use a lock of their own).
  Queue(std::filesystem::path path, QueueLock& lock) : path_(std::move(path)), lock_(&lock) {}

  const std::filesystem::path& path() const { return path_; }

  // The entries of the file at `path` in file order; an empty list when it
  // is missing or cannot be read as a queue (nothing reported, nothing
  // moved). Callers hold the lock.
  static std::vector<Pending> read(const std::filesystem::path& path);
  // Replaces the file at `path` with `entries`: "记录目录无效" for a path
  // without a folder, "无法保存识字记录" when the folder, the temporary file
  // or the rename fails. Callers hold the lock.
  static Result<void> write(const std::filesystem::path& path, std::span<const Pending> entries);

  // Queues `entry` unless an entry with its identity is queued (the first
  // stays unchanged). The number of entries of all tenants afterwards, or
  // "识字记录不可用" (broken lock) or the write's text; on failure the file
  // keeps what it held.
  Result<std::size_t> push(Pending entry);
  // How many entries (marks) of `tenant` are queued.
  std::size_t waiting(std::string_view tenant);

  // Uploads every queued mark of `tenant`, test by test (upload.cpp).
  Sent send(Client& client, std::string_view tenant);
  // Removes the entries with the identities of `entries`; others stay in
  // their order. "识字记录不可用" when the lock is broken, else the write's
  // outcome.
  Result<void> drop_sent(std::span<const Pending> entries);

  // Changes the file under both locks: `change` gets the entries (an
  // unreadable file moved aside first) and returns whether to write them.
  // "识字记录不可用" when the lock is broken; "无法保存识字记录" when the file
  // cannot be locked or read, or its unreadable copy cannot be moved aside.
  template <class Change>
  Result<void> update(Change&& change) {
    std::optional<Result<void>> done = lock_->run(QueueLock::WhenBroken::Refuse, [&]() -> Result<void> {
      QURO_TRY(FileLock file_lock, FileLock::take(path_));
      QURO_TRY(std::vector<Pending> entries, read_for_change());
      if (!change(entries)) return ok();
      return write(path_, entries);
    });
    if (!done) return fail("识字记录不可用");
    return std::move(*done);
  }

 private:
  // An exclusive lock on the lock file beside the queue, for as long as it
  // lives.
  class FileLock {
   public:
    static Result<FileLock> take(const std::filesystem::path& queue_path);
    FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileLock& operator=(FileLock&&) = delete;
    ~FileLock();

   private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
  };

  // The entries for a change; a file that exists but is no queue is moved
  // aside first.
  Result<std::vector<Pending>> read_for_change() const;

  std::filesystem::path path_;
  QueueLock* lock_;
};

}  // namespace quro_core::control::literacy
