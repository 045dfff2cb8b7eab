#include "realtime/wire.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/json_reader.h"
#include "kit/uuid.h"
#include "kit/zlib.h"

namespace quro_core::realtime::wire {
namespace {

using nlohmann::ordered_json;
namespace zlib = kit::zlib;

// The compressed message, or the refusal text of queueing it.
Result<std::string> compress_message(std::string_view json_text) {
  if (json_text.size() > kMaxJsonBytes) return fail(std::string(kTooLarge));
  auto compressed = zlib::compress_fast(json_text, kMaxCompressedBytes);
  if (!compressed) {
    return fail(std::string(compressed.error() == zlib::CompressFailure::TooLarge ? kQueueFull
                                                                                   : kCompressFailed));
  }
  return std::move(*compressed);
}

std::size_t frames_for(std::size_t compressed_bytes) {
  return (compressed_bytes + kPayloadBytes - 1) / kPayloadBytes;
}

void put_u32(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value >> 24));
  out.push_back(static_cast<char>(value >> 16));
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

std::uint32_t get_u32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  }
  return value;
}

// The inflating thread tells the reader of every further slice this long.
constexpr std::size_t kInflateStep = 64 * 1024;

}  // namespace

// Inflates one long message at a time on a thread of its own, into a buffer
// that the engine thread reads as it fills: inflating and reading a large
// message take about as long as each other.
class Wire::Inflater {
 public:
  // Throws std::system_error when no thread can be made.
  Inflater() : thread_([this](std::stop_token stop) { run(stop); }) {}
  ~Inflater() {
    thread_.request_stop();
    thread_.join();
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Waits for the thread on every way out of a read.
  struct Finishing {
    Inflater* inflater;
    ~Finishing() { inflater->finish(); }
  };

  // Starts inflating `compressed` into `out` (room for kMaxJsonBytes + 1
  // bytes), telling `text` as it goes. Both stay the caller's to keep until
  // `finish`.
  void start(std::string_view compressed, char* out, kit::ArrivingText& text) {
    {
      const std::lock_guard lock(mutex_);
      job_ = Job{compressed, out, &text};
      stopping_.store(false, std::memory_order_relaxed);
    }
    wake_.notify_one();
  }

  // Once this returns the thread touches nothing `start` was given: a text
  // its reader gave up on is not inflated further.
  void finish() {
    stopping_.store(true, std::memory_order_relaxed);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return !job_; });
  }

 private:
  struct Job {
    std::string_view compressed;
    char* out = nullptr;
    kit::ArrivingText* text = nullptr;
  };

  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!wake_.wait(lock, stop, [&] { return job_.has_value(); })) return;
      const Job job = *job_;
      lock.unlock();
      const auto inflated = zlib::inflate_into(job.compressed, job.out, kMaxJsonBytes, kInflateStep,
                                               [&](std::size_t written) {
                                                 job.text->arrived(written);
                                                 return !stopping_.load(std::memory_order_relaxed);
                                               });
      job.text->ended(inflated.has_value());
      lock.lock();
      job_.reset();
      done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  std::optional<Job> job_;  // the message being inflated
  std::atomic<bool> stopping_{false};
  std::jthread thread_;
};

Result<void> check(const ordered_json& message) {
  Encoder encoder;
  return encoder.check(message);
}

Result<void> check_text(std::string_view json_text) {
  // An empty codec takes any compressed message of at most 2 MiB: that is
  // at most 2384 frames, well below the queue's 8192. Text that cannot
  // compress beyond 2 MiB needs no compressing to know that; every commit
  // of a small document saves the work.
  if (json_text.size() <= kMaxJsonBytes && zlib::compress_bound(json_text.size()) <= kMaxCompressedBytes) {
    return {};
  }
  QURO_TRY_VOID(compress_message(json_text));
  return {};
}

Wire::Wire(kit::Clock& clock, kit::Random& random) : clock_(&clock), random_(&random) {}
Wire::~Wire() = default;
Wire::Wire(Wire&&) noexcept = default;
Wire& Wire::operator=(Wire&&) noexcept = default;

Wire::Inflater* Wire::inflater_for(std::string_view compressed) {
  if (compressed.size() < kInflateApartBytes) return nullptr;
  if (!inflater_ && !no_thread_) {
    try {
      inflater_ = std::make_unique<Inflater>();
    } catch (const std::system_error&) {
      no_thread_ = true;  // inflated here, as short messages are
    }
  }
  return inflater_.get();
}

Result<void> Wire::queue(const ordered_json& message) {
  QURO_TRY(const std::string_view compressed, encoder_.encode(message));
  return queue_compressed(compressed);
}

Result<void> Wire::queue_compressed(std::string_view compressed) {
  if (compressed.size() > kMaxCompressedBytes) return fail(std::string(kQueueFull));
  const std::size_t count = frames_for(compressed.size());
  if (outgoing_.size() + count > kMaxOutgoingFrames) return fail(std::string(kQueueFull));

  const kit::Uuid id = kit::Uuid::v4(*random_);
  for (std::size_t index = 0; index < count; ++index) {
    const std::size_t begin = index * kPayloadBytes;
    const std::size_t length = std::min(kPayloadBytes, compressed.size() - begin);
    std::string frame;
    frame.reserve(kHeaderBytes + length);
    frame.append(kMagic);
    frame.append(reinterpret_cast<const char*>(id.bytes().data()), id.bytes().size());
    put_u32(frame, static_cast<std::uint32_t>(index));
    put_u32(frame, static_cast<std::uint32_t>(count));
    frame.append(compressed.substr(begin, length));
    outgoing_.push_back(std::move(frame));
  }
  return {};
}

std::optional<std::string> Wire::take_front() {
  if (outgoing_.empty()) return std::nullopt;
  std::string frame = std::move(outgoing_.front());
  outgoing_.pop_front();
  return frame;
}

void Wire::put_back_front(std::string frame) { outgoing_.push_front(std::move(frame)); }

std::vector<Wire::Entry>::iterator Wire::find(std::string_view sender, const MessageId& id) {
  return std::find_if(partials_.begin(), partials_.end(), [&](const Entry& entry) {
    return entry.id == id && entry.sender == sender;
  });
}

void Wire::forget_aged(kit::MonotonicTime now) {
  std::erase_if(partials_,
                [&](const Entry& entry) { return now - entry.partial.started >= kMaxPartialAge; });
}

bool Wire::make_room(std::string_view sender, const MessageId& id, kit::MonotonicTime now) {
  // A sender's frames arrive in order on the ordered channel, at most two
  // messages interleaved (a teacher's bulk lane beside its other messages),
  // so a third chunk 0 means one of its open messages was abandoned: the
  // one that has waited longest for its next chunk. More would let one
  // sender crowd the others out.
  for (;;) {
    auto stalest = partials_.end();
    std::size_t held = 0;
    for (auto entry = partials_.begin(); entry != partials_.end(); ++entry) {
      if (entry->sender != sender || entry->id == id) continue;
      ++held;
      if (stalest == partials_.end() || entry->partial.advanced < stalest->partial.advanced) {
        stalest = entry;
      }
    }
    if (held < kMaxPartialsPerSender) break;
    partials_.erase(stalest);
  }
  if (partials_.size() < kMaxPartials) return true;
  // All slots taken: the message that has waited longest for its next chunk
  // gives way, but only when it has stalled; live messages keep their slots.
  auto stalled = std::min_element(partials_.begin(), partials_.end(), [](const Entry& a, const Entry& b) {
    return a.partial.advanced < b.partial.advanced;
  });
  if (now - stalled->partial.advanced < kStallAfter) return false;
  partials_.erase(stalled);
  return true;
}

Received::Received(std::string text, ordered_json head, std::size_t held_at, std::size_t held_size)
    : text_(std::move(text)), head_(std::move(head)), held_at_(held_at), held_size_(held_size) {}

Received::Received(std::unique_ptr<char[]> bytes, std::size_t size, ordered_json head, std::size_t held_at,
                   std::size_t held_size)
    : bytes_(std::move(bytes)), size_(size), head_(std::move(head)), held_at_(held_at), held_size_(held_size) {}

std::optional<ordered_json> Received::whole() && {
  if (held_size_ == 0) return std::move(head_);
  std::optional<ordered_json> document =
      kit::build_held(text().substr(held_at_, held_size_));
  if (!document) return std::nullopt;
  head_["document"] = std::move(*document);
  return std::move(head_);
}

std::optional<ordered_json> Wire::ingest(std::string_view sender, std::string_view frame) {
  const std::optional<std::string> compressed = complete(sender, frame);
  if (!compressed) return std::nullopt;
  if (Inflater* inflater = inflater_for(*compressed)) {
    const auto bytes = std::make_unique_for_overwrite<char[]>(kMaxJsonBytes + 1);
    kit::ArrivingText text(bytes.get());
    inflater->start(*compressed, bytes.get(), text);
    const Inflater::Finishing finishing{inflater};
    return kit::read_strict_ordered(text);
  }
  const auto text = zlib::inflate_capped(*compressed, kMaxJsonBytes);
  if (!text) return std::nullopt;
  return kit::read_strict_ordered(*text);
}

std::optional<Received> Wire::receive(std::string_view sender, std::string_view frame,
                                      const ordered_json* build_for) {
  const std::optional<std::string> compressed = complete(sender, frame);
  if (!compressed) return std::nullopt;
  const kit::Hold hold{.name = "document", .min_bytes = kHeldDocumentBytes, .unless_name = "target",
                       .unless_value = build_for};
  const auto held_at = [](const kit::HoldingRead& read, const char* text) {
    return read.held.empty() ? std::size_t{0} : static_cast<std::size_t>(read.held.data() - text);
  };
  if (Inflater* inflater = inflater_for(*compressed)) {
    auto bytes = std::make_unique_for_overwrite<char[]>(kMaxJsonBytes + 1);
    kit::ArrivingText text(bytes.get());
    std::optional<kit::HoldingRead> read;
    {
      inflater->start(*compressed, bytes.get(), text);
      const Inflater::Finishing finishing{inflater};
      read = kit::read_strict_holding(text, hold);
    }
    if (!read) return std::nullopt;
    // Read whole, so the text has ended and its size is final.
    const std::size_t size = text.wait_beyond(0);
    const std::size_t at = held_at(*read, bytes.get());
    return Received(std::move(bytes), size, std::move(read->value), at, read->held.size());
  }
  std::optional<std::string> text;
  if (auto inflated = zlib::inflate_capped(*compressed, kMaxJsonBytes)) text = std::move(*inflated);
  if (!text) return std::nullopt;
  auto read = kit::read_strict_holding(*text, hold);
  if (!read) return std::nullopt;
  const std::size_t at = held_at(*read, text->data());
  const std::size_t held_size = read->held.size();
  return Received(std::move(*text), std::move(read->value), at, held_size);
}

std::optional<std::string> Wire::complete(std::string_view sender, std::string_view frame) {
  const kit::MonotonicTime now = clock_->now();
  forget_aged(now);

  if (frame.size() <= kHeaderBytes || frame.size() > kMaxFrameBytes) return std::nullopt;
  if (frame.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  const std::uint64_t index = get_u32(frame, 20);
  const std::uint64_t count = get_u32(frame, 24);
  if (count > kMaxChunkCount || index >= count) return std::nullopt;

  MessageId id{};
  std::copy_n(reinterpret_cast<const std::uint8_t*>(frame.data() + 4), id.size(), id.begin());

  if (index == 0) {
    if (!make_room(sender, id, now)) return std::nullopt;
    Partial fresh{.data = {}, .started = now, .advanced = now, .count = count, .next = 0};
    if (auto existing = find(sender, id); existing != partials_.end()) {
      existing->partial = std::move(fresh);  // a repeated chunk 0 restarts its message
    } else {
      partials_.push_back(Entry{std::string(sender), id, std::move(fresh)});
    }
  }

  const auto entry = find(sender, id);
  if (entry == partials_.end()) return std::nullopt;
  Partial& partial = entry->partial;
  if (partial.next != index || partial.count != count) {
    partials_.erase(entry);
    return std::nullopt;
  }
  partial.data.append(frame.substr(kHeaderBytes));
  partial.next += 1;
  partial.advanced = now;
  if (partial.data.size() > kMaxCompressedBytes) {
    partials_.erase(entry);
    return std::nullopt;
  }
  if (partial.next != partial.count) return std::nullopt;

  std::string data = std::move(partial.data);
  partials_.erase(entry);
  return data;
}

}  // namespace quro_core::realtime::wire
