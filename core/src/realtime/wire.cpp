#include "realtime/wire.h"

#include <algorithm>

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

}  // namespace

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

std::optional<ordered_json> Received::whole() && {
  if (held_size_ == 0) return std::move(head_);
  std::optional<ordered_json> document =
      kit::build_held(std::string_view(text_).substr(held_at_, held_size_));
  if (!document) return std::nullopt;
  head_["document"] = std::move(*document);
  return std::move(head_);
}

std::optional<ordered_json> Wire::ingest(std::string_view sender, std::string_view frame) {
  const std::optional<std::string> text = complete(sender, frame);
  if (!text) return std::nullopt;
  return kit::read_strict_ordered(*text);
}

std::optional<Received> Wire::receive(std::string_view sender, std::string_view frame,
                                      const ordered_json* build_for) {
  std::optional<std::string> text = complete(sender, frame);
  if (!text) return std::nullopt;
  const kit::Hold hold{.name = "document", .min_bytes = kHeldDocumentBytes, .unless_name = "target",
                       .unless_value = build_for};
  auto read = kit::read_strict_holding(*text, hold);
  if (!read) return std::nullopt;
  const std::size_t held_at = read->held.empty() ? 0 : static_cast<std::size_t>(read->held.data() - text->data());
  const std::size_t held_size = read->held.size();
  return Received(std::move(*text), std::move(read->value), held_at, held_size);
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

  const std::string data = std::move(partial.data);
  partials_.erase(entry);
  auto text = zlib::inflate_capped(data, kMaxJsonBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace quro_core::realtime::wire
