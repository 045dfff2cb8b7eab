// The codec's writing half: compact JSON written into a buffer that feeds
// one reused zlib stream. The text is byte for byte what nlohmann's compact
// dump writes (the same escapes, the same shortest float digits through its
// own float formatter, "null" for NaN and infinities), and text that is not
// well-formed UTF-8 is refused where that dump would throw.
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/zlib.h"
#include "realtime/wire.h"

namespace quro_core::realtime::wire {

namespace {

using nlohmann::ordered_json;
namespace zlib = kit::zlib;

// Text is handed to zlib in slices of about this size.
constexpr std::size_t kEncoderSlice = 64 * 1024;

enum class EncodeMode {
  Bytes,  // the compressed bytes are wanted
  Check,  // only whether they would fit
};

}  // namespace

// Slices handed over and not yet compressed, at most (1 MiB of text).
constexpr std::size_t kWaitingSlices = 16;
// A side that waits for the other is woken only once this many slices have
// changed hands: on a busy machine a thread woken also waits to be run
// again, so the fewer wake-ups the better.
constexpr std::size_t kWakeBatch = kWaitingSlices / 2;

// Compresses the slices of a long text on a thread of its own while the
// writer goes on writing the next ones: writing a large message and
// compressing it take about as long as each other. The slices reach the
// deflater whole and in order, so the stream is the same bytes as when the
// writer hands them over itself.
class SliceCompressor {
 public:
  // Throws std::system_error when no thread can be made.
  explicit SliceCompressor(zlib::StreamDeflater& deflater)
      : deflater_(deflater), thread_([this](std::stop_token stop) { run(stop); }) {}
  ~SliceCompressor() {
    thread_.request_stop();
    thread_.join();
  }
  SliceCompressor(const SliceCompressor&) = delete;
  SliceCompressor& operator=(const SliceCompressor&) = delete;

  // Takes `slice` for compressing, leaving an empty buffer in its place
  // (one compressed before, so it keeps its capacity); waits while the
  // compressor is that far behind.
  void hand(std::string& slice) {
    std::unique_lock lock(mutex_);
    if (waiting_.size() >= kWaitingSlices) {
      writer_waits_ = true;
      writer_wake_.wait(lock, [&] { return waiting_.size() < kWaitingSlices; });
      writer_waits_ = false;
    }
    waiting_.push_back(std::move(slice));
    slice.clear();
    if (!spare_.empty()) {
      slice = std::move(spare_.back());
      spare_.pop_back();
    }
    if (compressor_sleeps_ && waiting_.size() >= kWakeBatch) compressor_wake_.notify_one();
  }

  // Waits until every slice handed over has reached the deflater: it is
  // then the caller's again.
  void drain() {
    std::unique_lock lock(mutex_);
    if (waiting_.empty() && !busy_) return;
    draining_ = true;
    if (compressor_sleeps_) compressor_wake_.notify_one();
    writer_waits_ = true;
    writer_wake_.wait(lock, [&] { return waiting_.empty() && !busy_; });
    writer_waits_ = false;
    draining_ = false;
  }

 private:
  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
      compressor_sleeps_ = true;
      const bool woken = compressor_wake_.wait(
          lock, stop, [&] { return waiting_.size() >= kWakeBatch || (draining_ && !waiting_.empty()); });
      compressor_sleeps_ = false;
      if (!woken) return;
      while (!waiting_.empty()) {
        std::string slice = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        lock.unlock();
        // A stream past its cap or failed takes nothing more; its end tells why.
        if (!deflater_.failed()) deflater_.write(slice);
        slice.clear();
        lock.lock();
        busy_ = false;
        spare_.push_back(std::move(slice));
        if (writer_waits_ && (waiting_.empty() || waiting_.size() + kWakeBatch <= kWaitingSlices)) {
          writer_wake_.notify_one();
        }
      }
    }
  }

  zlib::StreamDeflater& deflater_;
  std::mutex mutex_;
  std::condition_variable_any compressor_wake_;
  std::condition_variable writer_wake_;
  std::deque<std::string> waiting_;
  std::vector<std::string> spare_;
  bool busy_ = false;  // a slice is being compressed outside the lock
  bool compressor_sleeps_ = false;
  bool writer_waits_ = false;
  bool draining_ = false;  // the writer waits for every slice
  std::jthread thread_;
};

// What one message's text has done so far.
struct Encoder::Sink {
  zlib::StreamDeflater deflater;
  std::string pending;  // text not yet handed to zlib
  std::size_t total = 0;
  bool compressing = false;
  // Made at the first text longer than a slice and kept for the encoder's
  // life; none when no thread could be made (zlib then runs here).
  std::unique_ptr<SliceCompressor> compressor;
  bool no_thread = false;
  bool handed = false;  // this text has slices on the compressor

  void start(EncodeMode mode) {
    settle();
    pending.clear();
    total = 0;
    // A check leaves short text uncompressed (see `take`).
    compressing = mode == EncodeMode::Bytes;
    if (compressing) deflater.start(kMaxCompressedBytes);
  }

  void put(char c) { write_character(c); }
  void put(std::string_view text) { write_characters(text.data(), text.size()); }

  void write_character(char c) {
    if (++total > kMaxJsonBytes) return;  // refused anyway; only validity is still read
    pending.push_back(c);
    if (pending.size() >= kEncoderSlice) take();
  }

  void write_characters(const char* s, std::size_t length) {
    total += length;
    if (total > kMaxJsonBytes) return;
    pending.append(s, length);
    if (pending.size() >= kEncoderSlice) take();
  }

  // Hands the pending text to zlib, once compressing is needed: a check
  // needs no compression while the text could not compress beyond 2 MiB.
  void take() {
    if (!compressing) {
      if (zlib::compress_bound(total) <= kMaxCompressedBytes) return;
      compressing = true;
      deflater.start(kMaxCompressedBytes);
    }
    if (SliceCompressor* worker = this->worker()) {
      handed = true;
      worker->hand(pending);
      pending.reserve(kEncoderSlice + kEncoderSlice / 4);
      return;
    }
    if (!deflater.failed()) deflater.write(pending);
    pending.clear();
  }

  SliceCompressor* worker() {
    if (!compressor && !no_thread) {
      try {
        compressor = std::make_unique<SliceCompressor>(deflater);
      } catch (const std::system_error&) {
        no_thread = true;
      }
    }
    return compressor.get();
  }

  // The deflater is the writer's again once the compressor has taken every
  // slice of this text.
  void settle() {
    if (handed) compressor->drain();
    handed = false;
  }

  // The outcome once the whole text is written: the compressed bytes (empty
  // for a check that needed no compression), or the refusal text.
  Result<std::string_view> end() {
    settle();
    if (total > kMaxJsonBytes) return fail(std::string(kTooLarge));
    if (!compressing) {
      if (zlib::compress_bound(total) <= kMaxCompressedBytes) return std::string_view();
      compressing = true;
      deflater.start(kMaxCompressedBytes);
    }
    deflater.write(pending);
    pending.clear();
    auto compressed = deflater.finish();
    if (!compressed) {
      return fail(std::string(compressed.error() == zlib::CompressFailure::TooLarge ? kQueueFull
                                                                                   : kCompressFailed));
    }
    return *compressed;
  }

  // Text that cannot be written: the refusal, once the compressor has let
  // go of the deflater.
  std::unexpected<std::string> refuse() {
    settle();
    return fail(std::string(kEncodeFailed));
  }
};

namespace {

// The length of the well-formed UTF-8 sequence at `text[at]` (a lead byte
// of 0x80 or above), or 0 when it is not one: no overlong forms, no
// surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const std::size_t left = text.size() - at;
  const auto tail = [&](std::size_t i) { return (byte(at + i) & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && tail(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !tail(1) || !tail(2)) return 0;
    const unsigned char second = byte(at + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;
    if (lead == 0xED && second > 0x9F) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !tail(1) || !tail(2) || !tail(3)) return 0;
    const unsigned char second = byte(at + 1);
    if (lead == 0xF0 && second < 0x90) return 0;
    if (lead == 0xF4 && second > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Compact JSON into the sink; false at the first text that is not UTF-8.
template <class Sink>
class TextWriter {
 public:
  explicit TextWriter(Sink& sink) : sink_(sink) {}

  // A JSON string of `text`; false when it is not UTF-8.
  bool text(std::string_view text) { return string(text); }

  bool value(const ordered_json& value) {
    switch (value.type()) {
      case nlohmann::detail::value_t::object: {
        const auto& members = value.get_ref<const ordered_json::object_t&>();
        sink_.put('{');
        bool first = true;
        for (const auto& [key, member] : members) {
          if (!first) sink_.put(',');
          first = false;
          if (!string(key)) return false;
          sink_.put(':');
          if (!this->value(member)) return false;
        }
        sink_.put('}');
        return true;
      }
      case nlohmann::detail::value_t::array: {
        sink_.put('[');
        bool first = true;
        for (const auto& element : value.get_ref<const ordered_json::array_t&>()) {
          if (!first) sink_.put(',');
          first = false;
          if (!this->value(element)) return false;
        }
        sink_.put(']');
        return true;
      }
      case nlohmann::detail::value_t::string:
        return string(value.get_ref<const std::string&>());
      case nlohmann::detail::value_t::boolean:
        sink_.put(value.get<bool>() ? std::string_view("true") : std::string_view("false"));
        return true;
      case nlohmann::detail::value_t::number_integer:
        integer(value.get<std::int64_t>());
        return true;
      case nlohmann::detail::value_t::number_unsigned:
        integer(value.get<std::uint64_t>());
        return true;
      case nlohmann::detail::value_t::number_float:
        floating(value.get<double>());
        return true;
      case nlohmann::detail::value_t::null:
        sink_.put(std::string_view("null"));
        return true;
      case nlohmann::detail::value_t::binary:
      case nlohmann::detail::value_t::discarded:
      default:
        // Never in a realtime message; nlohmann writes them as it does.
        sink_.put(value.dump());
        return true;
    }
  }

 private:
  template <class Integer>
  void integer(Integer number) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    sink_.put(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  }

  void floating(double number) {
    if (!std::isfinite(number)) {
      sink_.put(std::string_view("null"));
      return;
    }
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
    sink_.put(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  }

  bool string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    sink_.put('"');
    std::size_t run = 0;  // start of the bytes not yet written
    std::size_t at = 0;
    while (at < text.size()) {
      const auto byte = static_cast<unsigned char>(text[at]);
      if (byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80) {
        ++at;
        continue;
      }
      if (byte >= 0x80) {
        const std::size_t length = utf8_sequence(text, at);
        if (length == 0) return false;
        at += length;
        continue;
      }
      sink_.put(text.substr(run, at - run));
      switch (byte) {
        case '"': sink_.put(std::string_view("\\\"")); break;
        case '\\': sink_.put(std::string_view("\\\\")); break;
        case '\b': sink_.put(std::string_view("\\b")); break;
        case '\t': sink_.put(std::string_view("\\t")); break;
        case '\n': sink_.put(std::string_view("\\n")); break;
        case '\f': sink_.put(std::string_view("\\f")); break;
        case '\r': sink_.put(std::string_view("\\r")); break;
        default: {
          const char escaped[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
          sink_.put(std::string_view(escaped, sizeof escaped));
        }
      }
      ++at;
      run = at;
    }
    sink_.put(text.substr(run));
    sink_.put('"');
    return true;
  }

  Sink& sink_;
};

// Text appended to a string, for `append_json`.
struct StringSink {
  std::string& out;
  void put(char c) { out.push_back(c); }
  void put(std::string_view text) { out.append(text); }
};

// Writes `value` as compact JSON into `sink`; false when it cannot be
// written (text that is not valid UTF-8).
bool write_value(Encoder::Sink& sink, const ordered_json& value) {
  TextWriter<Encoder::Sink> writer(sink);
  return writer.value(value);
}

}  // namespace

bool append_json(std::string& out, const ordered_json& value) {
  StringSink sink{out};
  TextWriter<StringSink> writer(sink);
  return writer.value(value);
}

bool append_json_string(std::string& out, std::string_view text) {
  StringSink sink{out};
  TextWriter<StringSink> writer(sink);
  return writer.text(text);
}

Encoder::Encoder() : sink_(std::make_unique<Sink>()) {}
Encoder::~Encoder() = default;
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&&) noexcept = default;

Result<std::string_view> Encoder::encode(const ordered_json& message) {
  sink_->start(EncodeMode::Bytes);
  if (!write_value(*sink_, message)) return sink_->refuse();
  return sink_->end();
}

Result<void> Encoder::check(const ordered_json& message) {
  sink_->start(EncodeMode::Check);
  if (!write_value(*sink_, message)) return sink_->refuse();
  QURO_TRY_VOID(sink_->end());
  return {};
}

Result<void> Encoder::check_snapshot(const ordered_json& document, const ordered_json& connections) {
  Sink& sink = *sink_;
  sink.start(EncodeMode::Check);
  constexpr std::string_view kHead = R"({"type":"snapshot","document":)";
  constexpr std::string_view kMiddle = R"(,"connections":)";
  sink.write_characters(kHead.data(), kHead.size());
  if (!write_value(*sink_, document)) return sink.refuse();
  sink.write_characters(kMiddle.data(), kMiddle.size());
  if (!write_value(*sink_, connections)) return sink.refuse();
  sink.write_character('}');
  QURO_TRY_VOID(sink.end());
  return {};
}

}  // namespace quro_core::realtime::wire
