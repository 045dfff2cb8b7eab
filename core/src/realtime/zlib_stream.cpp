#include "realtime/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace quro_core::realtime {
namespace {

// zlib counts in 32-bit units; larger buffers are fed in slices of this size.
constexpr std::size_t kSlice = UINT_MAX;

Bytef* input_bytes(std::string_view bytes) {
  // zlib's API takes a non-const pointer but never writes through next_in.
  return reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
}

class Deflater {
 public:
  Deflater() { ready_ = deflateInit(&stream_, 1) == Z_OK; }
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

class Inflater {
 public:
  Inflater() { ready_ = inflateInit(&stream_) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

std::expected<std::string, CompressFailure> compress_fast(std::string_view text,
                                                          std::size_t max_output) {
  Deflater deflater;
  if (!deflater.ready()) return std::unexpected(CompressFailure::Failed);
  z_stream& stream = deflater.stream();
  // deflateBound is the most the whole stream can take; one byte over the cap
  // is enough room to learn that the cap is exceeded.
  const std::size_t bound = deflateBound(&stream, static_cast<uLong>(std::min(text.size(), kSlice)));
  const bool capped = bound > max_output;
  std::string out(capped ? max_output + 1 : bound, '\0');

  std::size_t consumed = 0;
  std::size_t produced = 0;
  for (;;) {
    const std::size_t in_now = std::min(text.size() - consumed, kSlice);
    const std::size_t out_now = std::min(out.size() - produced, kSlice);
    stream.next_in = input_bytes(text.substr(consumed));
    stream.avail_in = static_cast<uInt>(in_now);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(out_now);
    const bool last_input = consumed + in_now == text.size();
    const int status = deflate(&stream, last_input ? Z_FINISH : Z_NO_FLUSH);
    consumed += in_now - stream.avail_in;
    produced += out_now - stream.avail_out;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) return std::unexpected(CompressFailure::Failed);
    if (produced == out.size()) {
      return std::unexpected(capped ? CompressFailure::TooLarge : CompressFailure::Failed);
    }
  }
  if (produced > max_output) return std::unexpected(CompressFailure::TooLarge);
  out.resize(produced);
  return out;
}

std::size_t compress_bound(std::size_t length) {
  // zlib's compressBound, in size_t so that no length is cut to 32 bits.
  return length + (length >> 12) + (length >> 14) + (length >> 25) + 13;
}

std::optional<std::string> inflate_capped(std::string_view stream_bytes, std::size_t max_output) {
  Inflater inflater;
  if (!inflater.ready()) return std::nullopt;
  z_stream& stream = inflater.stream();
  std::string out;
  // Grow by doubling up to one byte past the cap, so the cap is enforced
  // while inflating and a tiny bomb never allocates its full expansion.
  std::size_t consumed = 0;
  for (;;) {
    const std::size_t produced = stream.total_out;
    if (produced == out.size() && out.size() == max_output + 1) return std::nullopt;
    if (produced == out.size()) {
      const std::size_t grown = std::max<std::size_t>(out.size() * 2, 4096);
      out.resize(std::min(grown, max_output + 1));
    }
    const std::size_t in_now = std::min(stream_bytes.size() - consumed, kSlice);
    const std::size_t out_now = std::min(out.size() - produced, kSlice);
    stream.next_in = input_bytes(stream_bytes.substr(consumed));
    stream.avail_in = static_cast<uInt>(in_now);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(out_now);
    const int status = inflate(&stream, Z_NO_FLUSH);
    consumed += in_now - stream.avail_in;
    if (status == Z_STREAM_END) {
      // Bytes after the end of the stream mean it was not one zlib stream.
      if (consumed != stream_bytes.size()) return std::nullopt;
      if (stream.total_out > max_output) return std::nullopt;
      out.resize(stream.total_out);
      return out;
    }
    // Z_BUF_ERROR means no progress was possible: with room left in the
    // output that is a stream cut short; with the output full, the loop's top
    // grows it or stops at the cap.
    if (status != Z_OK && status != Z_BUF_ERROR) return std::nullopt;
    if (stream.avail_out != 0 && consumed == stream_bytes.size()) return std::nullopt;
    if (status == Z_BUF_ERROR && stream.avail_out != 0) return std::nullopt;
  }
}

}  // namespace quro_core::realtime
