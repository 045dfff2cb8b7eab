#include "realtime/recovery_keeper.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "kit/files.h"
#include "realtime/document/document.h"

namespace quro_core::realtime::recovery {

namespace {

constexpr std::string_view kKeeperWriteFailed = "写入课堂恢复点失败";
constexpr std::string_view kKeeperSaveFailed = "保存课堂恢复点失败";

}  // namespace

struct Keeper::Shared {
  std::filesystem::path path;
  std::string room;
  KeeperOptions options;

  // What the last save holds; the engine's thread alone uses these.
  bool based = false;  // a save of this keeper wrote the file whole
  std::uint64_t sequence = 0;
  std::uint64_t term = 0;

  // Held while the file is written whole; taken before `journal_mutex`.
  std::mutex file_mutex;
  std::mutex journal_mutex;
  kit::UniqueFd journal;  // open to append; none: the next save is whole
  std::uint64_t journal_bytes = 0;
  std::size_t lines = 0;
  // The journal's size at which the next rewrite is asked for; moved on at
  // each request, so that failing rewrites are not asked for on every line.
  std::size_t rewrite_at_lines = 0;
  std::uint64_t rewrite_at_bytes = 0;
  std::uint64_t generation = 0;  // raised by every whole save of the engine's thread
  // Lines appended, and how many of them are known to be on disk: flushed,
  // or taken into a file or journal copy that was. A failed flush leaves
  // `failed` set until the next whole save.
  std::uint64_t written = 0;
  std::uint64_t flushed = 0;
  bool failed = false;
  std::condition_variable flushed_changed;  // with `journal_mutex`

  std::mutex wake_mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  bool due = false;
  bool busy = false;
  bool stop = false;
  std::thread thread;
  // The flushing thread's own wake-up, with `wake_mutex`.
  std::condition_variable flush_wake;
  bool flush_due = false;
  std::thread flusher;

  void step(std::string_view name, int fd, std::string_view bytes = {}) const {
    if (options.before_step) options.before_step(name, fd, bytes);
  }

  // Opens the journal to append, emptied when `empty`.
  kit::UniqueFd open_journal(bool empty) const {
    const int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (empty ? (O_CREAT | O_TRUNC) : 0);
    return kit::UniqueFd(::open(journal_path(path).c_str(), flags, kit::kPrivateFileMode));
  }

  // Takes a failed append off the journal again; when that fails too, the
  // next save writes everything whole.
  void cut_back() {
    if (::ftruncate(journal.get(), static_cast<off_t>(journal_bytes)) != 0) journal = kit::UniqueFd();
  }

  Result<void> save_whole(const nlohmann::ordered_json& document, std::uint64_t at_term) {
    QURO_TRY(const std::string text, file_text(document, at_term));
    const std::lock_guard file_lock(file_mutex);
    QURO_TRY_VOID(save_text(path, text, options.before_step));
    const std::lock_guard journal_lock(journal_mutex);
    ++generation;
    // The file now holds whatever the journal's lines held.
    flushed = written;
    failed = false;
    flushed_changed.notify_all();
    based = true;
    sequence = document::Document::seq(document);
    term = at_term;
    step("journal-empty", -1);
    journal = open_journal(true);
    journal_bytes = 0;
    lines = 0;
    rewrite_at_lines = options.rewrite_after_lines;
    rewrite_at_bytes = options.rewrite_after_bytes;
    // Emptied on disk too; if not, its lines are older than the file.
    if (journal.valid() && ::fsync(journal.get()) != 0) journal = kit::UniqueFd();
    return ok();
  }

  // Bytes [from, from + count) of the journal; none when unreadable.
  std::optional<std::string> read_journal(std::uint64_t from, std::uint64_t count) const {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = ::pread(journal.get(), bytes.data() + done, count - done, static_cast<off_t>(from + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      done += static_cast<std::size_t>(got);
    }
    return bytes;
  }

  // Writes the file whole from the file and the journal on disk, then keeps
  // only the journal's later lines.
  void rewrite() {
    std::optional<std::string> copied;
    std::uint64_t seen = 0;
    {
      const std::lock_guard lock(journal_mutex);
      if (!journal.valid()) return;
      seen = generation;
      copied = read_journal(0, journal_bytes);
    }
    if (!copied) return;
    std::optional<Copy> copy = load_base(path, room);
    // Every line must have been taken: the ones it keeps are only the later.
    if (!copy || !replay(*copy, *copied)) return;
    const Result<std::string> text = file_text(copy->document, copy->term);
    if (!text) return;

    const std::lock_guard file_lock(file_mutex);
    {
      const std::lock_guard lock(journal_mutex);
      if (generation != seen || !journal.valid()) return;  // written whole meanwhile
    }
    if (!save_text(path, *text, options.before_step)) return;

    const std::lock_guard lock(journal_mutex);
    if (!journal.valid()) return;
    const std::optional<std::string> later = read_journal(copied->size(), journal_bytes - copied->size());
    if (!later) return;
    const kit::UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return;
    auto temporary = kit::SaveTemporary::create(folder.get(), kit::kPrivateFileMode);
    if (!temporary) return;
    step("journal-swap-write", temporary->fd(), *later);
    if (!kit::write_all(temporary->fd(), *later)) return;
    step("journal-swap-flush", temporary->fd());
    if (::fsync(temporary->fd()) != 0 || temporary->close() != 0) return;
    step("journal-swap-rename", -1);
    if (temporary->rename_to(journal_path(path).filename().string()) != 0) return;
    ::fsync(folder.get());
    journal = open_journal(false);
    // Every line written so far is in the file or the flushed copy.
    flushed = written;
    flushed_changed.notify_all();
    journal_bytes = later->size();
    lines = static_cast<std::size_t>(std::count(later->begin(), later->end(), '\n'));
    rewrite_at_lines = lines + options.rewrite_after_lines;
    rewrite_at_bytes = journal_bytes + options.rewrite_after_bytes;
  }

  void run() {
    for (;;) {
      {
        std::unique_lock lock(wake_mutex);
        wake.wait(lock, [&] { return due || stop; });
        if (stop) return;
        due = false;
        busy = true;
      }
      rewrite();
      {
        const std::lock_guard lock(wake_mutex);
        busy = false;
      }
      idle.notify_all();
    }
  }

  // Flushes the lines written before it takes the journal.
  void flush() {
    kit::UniqueFd fd;
    std::uint64_t target = 0;
    std::uint64_t seen = 0;
    {
      const std::lock_guard lock(journal_mutex);
      if (flushed >= written) return;
      target = written;
      seen = generation;
      if (journal.valid()) fd = kit::UniqueFd(::fcntl(journal.get(), F_DUPFD_CLOEXEC, 0));
    }
    step("journal-flush", fd.get());
    const bool done = fd.valid() && ::fdatasync(fd.get()) == 0;
    const std::lock_guard lock(journal_mutex);
    if (done) {
      flushed = std::max(flushed, target);
    } else if (generation == seen && flushed < target) {
      // Lines may be lost: the next save writes everything whole.
      failed = true;
      journal = kit::UniqueFd();
    }
    flushed_changed.notify_all();
  }

  void run_flusher() {
    for (;;) {
      {
        std::unique_lock lock(wake_mutex);
        flush_wake.wait(lock, [&] { return flush_due || stop; });
        if (!flush_due) return;
        flush_due = false;
      }
      flush();
    }
  }

  void request_flush() {
    {
      const std::lock_guard lock(wake_mutex);
      flush_due = true;
    }
    flush_wake.notify_one();
  }

  void request_rewrite() {
    if (!thread.joinable()) {
      rewrite();
      return;
    }
    {
      const std::lock_guard lock(wake_mutex);
      due = true;
    }
    wake.notify_one();
  }
};

Keeper::Keeper(std::filesystem::path path, std::string room, KeeperOptions options)
    : shared_(std::make_shared<Shared>()) {
  shared_->path = std::move(path);
  shared_->room = std::move(room);
  shared_->options = std::move(options);
  if (shared_->options.background) {
    try {
      shared_->thread = std::thread([shared = shared_.get()] { shared->run(); });
      shared_->flusher = std::thread([shared = shared_.get()] { shared->run_flusher(); });
    } catch (const std::system_error&) {
      // Without threads of their own, rewrites and flushes run at once on
      // the caller's.
    }
  }
}

Keeper::~Keeper() {
  {
    const std::lock_guard lock(shared_->wake_mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  shared_->flush_wake.notify_all();
  // A flush that is due still runs before its thread ends.
  if (shared_->flusher.joinable()) shared_->flusher.join();
  if (shared_->thread.joinable()) shared_->thread.join();
}

Result<void> Keeper::save(const nlohmann::ordered_json& document, std::uint64_t term,
                          const nlohmann::ordered_json* commit) {
  Shared& s = *shared_;
  const std::uint64_t sequence = document::Document::seq(document);
  if (commit != nullptr && s.based && sequence == s.sequence + 1) {
    std::unique_lock lock(s.journal_mutex);
    if (s.journal.valid() && s.journal_bytes < kMaxJournalBytes / 2) {
      QURO_TRY(const std::string line, journal_line(*commit, s.sequence, s.term, term));
      s.step("journal-append", s.journal.get(), line);
      if (!kit::write_all(s.journal.get(), line)) {
        s.cut_back();
        return fail(std::string(kKeeperWriteFailed));
      }
      const bool flush_here = !s.flusher.joinable();
      if (flush_here) {
        s.step("journal-flush", s.journal.get());
        if (::fdatasync(s.journal.get()) != 0) {
          s.cut_back();
          return fail(std::string(kKeeperSaveFailed));
        }
      }
      s.journal_bytes += line.size();
      ++s.written;
      if (flush_here) s.flushed = s.written;
      ++s.lines;
      s.sequence = sequence;
      s.term = term;
      const bool due = s.lines >= s.rewrite_at_lines || s.journal_bytes >= s.rewrite_at_bytes;
      if (due) {
        s.rewrite_at_lines = s.lines + s.options.rewrite_after_lines;
        s.rewrite_at_bytes = s.journal_bytes + s.options.rewrite_after_bytes;
      }
      lock.unlock();
      if (!flush_here) s.request_flush();
      if (due) s.request_rewrite();
      return ok();
    }
  }
  return s.save_whole(document, term);
}

Durability Keeper::durability(bool wait) {
  Shared& s = *shared_;
  std::unique_lock lock(s.journal_mutex);
  // The flushing thread runs every due flush before it ends, so waiting
  // always ends.
  if (wait) s.flushed_changed.wait(lock, [&] { return s.flushed >= s.written || s.failed; });
  if (s.flushed >= s.written) return Durability::OnDisk;
  return s.failed ? Durability::Failed : Durability::Flushing;
}

void Keeper::wait_idle() {
  Shared& s = *shared_;
  std::unique_lock lock(s.wake_mutex);
  s.idle.wait(lock, [&] { return !s.due && !s.busy; });
}

}  // namespace quro_core::realtime::recovery
