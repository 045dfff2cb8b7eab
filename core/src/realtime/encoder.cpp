// The codec's writing half: compact JSON written by nlohmann's own
// serializer into an output adapter that feeds one reused zlib stream.
#include <memory>
#include <string>
#include <utility>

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

// What one message's text has done so far.
struct Encoder::Sink : nlohmann::detail::output_adapter_protocol<char> {
  zlib::StreamDeflater deflater;
  std::string pending;  // text not yet handed to zlib
  std::size_t total = 0;
  bool compressing = false;

  void start(EncodeMode mode) {
    pending.clear();
    total = 0;
    // A check leaves short text uncompressed (see `take`).
    compressing = mode == EncodeMode::Bytes;
    if (compressing) deflater.start(kMaxCompressedBytes);
  }

  void write_character(char c) override {
    if (++total > kMaxJsonBytes) return;  // refused anyway; only validity is still read
    pending.push_back(c);
    if (pending.size() >= kEncoderSlice) take();
  }

  void write_characters(const char* s, std::size_t length) override {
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
    if (!deflater.failed()) deflater.write(pending);
    pending.clear();
  }

  // The outcome once the whole text is written: the compressed bytes (empty
  // for a check that needed no compression), or the refusal text.
  Result<std::string_view> end() {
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
};

namespace {

// Writes `value` as compact JSON into `sink`; false when it cannot be
// written (text that is not valid UTF-8).
bool write_value(const std::shared_ptr<Encoder::Sink>& sink, const ordered_json& value) {
  try {
    nlohmann::detail::serializer<ordered_json> serializer(sink, ' ', ordered_json::error_handler_t::strict);
    serializer.dump(value, false, false, 0);
    return true;
  } catch (const ordered_json::exception&) {
    return false;
  }
}

}  // namespace

Encoder::Encoder() : sink_(std::make_shared<Sink>()) {}
Encoder::~Encoder() = default;
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&&) noexcept = default;

Result<std::string_view> Encoder::encode(const ordered_json& message) {
  sink_->start(EncodeMode::Bytes);
  if (!write_value(sink_, message)) return fail(std::string(kEncodeFailed));
  return sink_->end();
}

Result<void> Encoder::check(const ordered_json& message) {
  sink_->start(EncodeMode::Check);
  if (!write_value(sink_, message)) return fail(std::string(kEncodeFailed));
  QURO_TRY_VOID(sink_->end());
  return {};
}

Result<void> Encoder::check_snapshot(const ordered_json& document, const ordered_json& connections) {
  Sink& sink = *sink_;
  sink.start(EncodeMode::Check);
  constexpr std::string_view kHead = R"({"type":"snapshot","document":)";
  constexpr std::string_view kMiddle = R"(,"connections":)";
  sink.write_characters(kHead.data(), kHead.size());
  if (!write_value(sink_, document)) return fail(std::string(kEncodeFailed));
  sink.write_characters(kMiddle.data(), kMiddle.size());
  if (!write_value(sink_, connections)) return fail(std::string(kEncodeFailed));
  sink.write_character('}');
  QURO_TRY_VOID(sink.end());
  return {};
}

}  // namespace quro_core::realtime::wire
