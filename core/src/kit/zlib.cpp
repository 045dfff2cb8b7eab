#include "kit/zlib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

namespace quro_core::kit::zlib {
namespace {

// zlib counts in 32-bit units; larger buffers are fed in slices of this size.
constexpr std::size_t kSlice = UINT_MAX;
constexpr int kFastestLevel = 1;
constexpr int kDefaultLevel = 6;
// zlib's defaults for deflateInit, spelled out for deflateInit2.
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
// Added to the window bits, asks zlib for the gzip wrapper; its header then
// carries no name and a zero time.
constexpr int kGzipWrapper = 16;

int window_bits(Format format) {
  switch (format) {
    case Format::Gzip: return kWindowBits + kGzipWrapper;
    // Negative window bits ask zlib for the bare deflate stream.
    case Format::Raw: return -kWindowBits;
    case Format::Zlib: break;
  }
  return kWindowBits;
}

Bytef* input_bytes(std::string_view bytes) {
  // zlib's API takes a non-const pointer but never writes through next_in.
  return reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
}

// How many bytes each way one call of zlib is offered.
struct Offered {
  std::size_t in;
  std::size_t out;
};

// Points `stream` at the next slice of work: the input from `consumed` on and
// the room in `out` from `produced` on, each at most what zlib can count.
Offered offer(z_stream& stream, std::string_view input, std::size_t consumed, std::string& out,
              std::size_t produced) {
  const Offered offered{std::min(input.size() - consumed, kSlice), std::min(out.size() - produced, kSlice)};
  stream.next_in = input_bytes(input.substr(consumed));
  stream.avail_in = static_cast<uInt>(offered.in);
  stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
  stream.avail_out = static_cast<uInt>(offered.out);
  return offered;
}

// A running checksum of zlib's (CRC-32 or Adler-32) over `bytes`, fed in
// slices zlib can count.
std::uint32_t checksum(uLong (*update)(uLong, const Bytef*, uInt), std::string_view bytes) {
  uLong value = update(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t now = std::min(bytes.size() - done, kSlice);
    value = update(value, reinterpret_cast<const Bytef*>(bytes.data() + done), static_cast<uInt>(now));
    done += now;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// One deflate stream, ended on every path out. Outside the unnamed namespace
// because the streaming deflaters declared in the header hold one.
class Deflater {
 public:
  Deflater(int level, Format format) {
    ready_ = deflateInit2(&stream_, level, Z_DEFLATED, window_bits(format), kMemoryLevel, Z_DEFAULT_STRATEGY) ==
             Z_OK;
  }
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

namespace {

// One inflate stream, ended on every path out.
class Inflater {
 public:
  explicit Inflater(Format format) { ready_ = inflateInit2(&stream_, window_bits(format)) == Z_OK; }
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

// `text` as one stream of `format` at `level`, at most `max_output` bytes.
Result<std::string, CompressFailure> deflate_whole(std::string_view text, int level, Format format,
                                                          std::size_t max_output) {
  Deflater deflater(level, format);
  if (!deflater.ready()) return std::unexpected(CompressFailure::Failed);
  z_stream& stream = deflater.stream();
  // deflateBound is the most the whole stream can take, wrapper included;
  // one byte over the cap is enough room to learn that the cap is exceeded.
  const std::size_t bound = deflateBound(&stream, static_cast<uLong>(text.size()));
  const bool capped = bound > max_output;
  std::string out(capped ? max_output + 1 : bound, '\0');

  std::size_t consumed = 0;
  std::size_t produced = 0;
  for (;;) {
    const Offered offered = offer(stream, text, consumed, out, produced);
    const bool last_input = consumed + offered.in == text.size();
    const int status = deflate(&stream, last_input ? Z_FINISH : Z_NO_FLUSH);
    consumed += offered.in - stream.avail_in;
    produced += offered.out - stream.avail_out;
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

// Compression without a cap of its own: only zlib can fail it.
Result<std::string> deflate_uncapped(std::string_view bytes, Format format) {
  auto compressed = deflate_whole(bytes, kDefaultLevel, format, SIZE_MAX);
  if (!compressed) return fail("deflate failed");
  return std::move(*compressed);
}

}  // namespace

Result<std::string, CompressFailure> compress_fast(std::string_view text, std::size_t max_output) {
  return deflate_whole(text, kFastestLevel, Format::Zlib, max_output);
}

std::size_t compress_bound(std::size_t length) {
  // zlib's compressBound, in size_t so that no length is cut to 32 bits.
  return length + (length >> 12) + (length >> 14) + (length >> 25) + 13;
}

Result<std::string> compress(std::string_view bytes) { return deflate_uncapped(bytes, Format::Zlib); }

Result<std::string> gzip(std::string_view bytes) { return deflate_uncapped(bytes, Format::Gzip); }

Result<std::string> deflate_raw(std::string_view bytes) { return deflate_uncapped(bytes, Format::Raw); }

std::uint32_t crc32(std::string_view bytes) { return checksum(::crc32, bytes); }

Result<std::string, InflateFailure> inflate_capped(std::string_view stream_bytes, std::size_t max_output,
                                                          Format format, Trailing trailing) {
  Inflater inflater(format);
  if (!inflater.ready()) return std::unexpected(InflateFailure::Malformed);
  z_stream& stream = inflater.stream();
  // One byte past the cap is as far as the output ever grows.
  const std::size_t ceiling = max_output < SIZE_MAX ? max_output + 1 : SIZE_MAX;
  std::string out;
  // Grow by doubling up to the ceiling, so the cap is enforced while
  // inflating and a tiny bomb never allocates its full expansion.
  std::size_t consumed = 0;
  for (;;) {
    const std::size_t produced = stream.total_out;
    if (produced == out.size() && out.size() == ceiling) return std::unexpected(InflateFailure::TooLarge);
    if (produced == out.size()) {
      // Text deflates to a fifth to a third of its size: starting at four
      // times the input mostly needs no growing (and no copying), while a
      // small bomb still allocates only a few times its own size.
      const std::size_t first = std::max<std::size_t>(4096, std::min(stream_bytes.size(), SIZE_MAX / 8) * 4);
      const std::size_t grown = out.empty() ? first : out.size() * 2;
      out.resize(std::min(grown, ceiling));
    }
    const Offered offered = offer(stream, stream_bytes, consumed, out, produced);
    const int status = inflate(&stream, Z_NO_FLUSH);
    consumed += offered.in - stream.avail_in;
    if (status == Z_STREAM_END) {
      if (trailing == Trailing::Refused && consumed != stream_bytes.size()) {
        return std::unexpected(InflateFailure::Malformed);
      }
      if (stream.total_out > max_output) return std::unexpected(InflateFailure::TooLarge);
      out.resize(stream.total_out);
      return out;
    }
    // Z_BUF_ERROR means no progress was possible: with room left in the
    // output that is a stream cut short; with the output full, the loop's top
    // grows it or stops at the cap.
    if (status != Z_OK && status != Z_BUF_ERROR) return std::unexpected(InflateFailure::Malformed);
    if (stream.avail_out != 0 && consumed == stream_bytes.size()) return std::unexpected(InflateFailure::Malformed);
    if (status == Z_BUF_ERROR && stream.avail_out != 0) return std::unexpected(InflateFailure::Malformed);
  }
}

Result<std::size_t, InflateFailure> inflate_into(std::string_view stream_bytes, char* out, std::size_t max_output,
                                                 std::size_t step, const std::function<bool(std::size_t)>& written) {
  Inflater inflater(Format::Zlib);
  if (!inflater.ready()) return std::unexpected(InflateFailure::Malformed);
  z_stream& stream = inflater.stream();
  // One byte past the cap is as far as the output ever grows.
  const std::size_t ceiling = max_output + 1;
  step = std::clamp<std::size_t>(step, 1, kSlice);
  std::size_t consumed = 0;
  std::size_t produced = 0;
  for (;;) {
    if (produced == ceiling) return std::unexpected(InflateFailure::TooLarge);
    const std::size_t in = std::min(stream_bytes.size() - consumed, kSlice);
    const std::size_t room = std::min(ceiling - produced, step);
    stream.next_in = input_bytes(stream_bytes.substr(consumed));
    stream.avail_in = static_cast<uInt>(in);
    stream.next_out = reinterpret_cast<Bytef*>(out + produced);
    stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream, Z_NO_FLUSH);
    consumed += in - stream.avail_in;
    produced += room - stream.avail_out;
    if (status == Z_STREAM_END) {
      if (consumed != stream_bytes.size()) return std::unexpected(InflateFailure::Malformed);
      if (produced > max_output) return std::unexpected(InflateFailure::TooLarge);
      if (!written(produced)) return std::unexpected(InflateFailure::Malformed);
      return produced;
    }
    // As in `inflate_capped`: no progress with room left is a stream cut short.
    if (status != Z_OK && status != Z_BUF_ERROR) return std::unexpected(InflateFailure::Malformed);
    if (stream.avail_out != 0 && consumed == stream_bytes.size()) return std::unexpected(InflateFailure::Malformed);
    if (status == Z_BUF_ERROR && stream.avail_out != 0) return std::unexpected(InflateFailure::Malformed);
    if (stream.avail_out == 0 && produced < ceiling && !written(produced)) {
      return std::unexpected(InflateFailure::Malformed);
    }
  }
}

// A zlib stream at level 1 and the output it keeps from one stream to the next.
struct StreamDeflater::Stream {
  Deflater deflater{kFastestLevel, Format::Zlib};
  std::string out;
  std::size_t produced = 0;
  std::size_t max_output = 0;
  std::optional<CompressFailure> failure;
};

StreamDeflater::StreamDeflater() : stream_(std::make_unique<Stream>()) {
  if (!stream_->deflater.ready()) stream_->failure = CompressFailure::Failed;
}

StreamDeflater::~StreamDeflater() = default;

void StreamDeflater::start(std::size_t max_output) {
  Stream& s = *stream_;
  s.produced = 0;
  s.max_output = max_output;
  if (!s.deflater.ready()) {
    s.failure = CompressFailure::Failed;
    return;
  }
  s.failure.reset();
  if (deflateReset(&s.deflater.stream()) != Z_OK) s.failure = CompressFailure::Failed;
}

bool StreamDeflater::failed() const { return stream_->failure.has_value(); }

void StreamDeflater::write(std::string_view input) {
  if (!input.empty()) run(input, false);
}

void StreamDeflater::run(std::string_view input, bool last) {
  Stream& s = *stream_;
  if (s.failure) return;
  z_stream& stream = s.deflater.stream();
  // One byte over the cap is enough room to learn that the cap is exceeded.
  const std::size_t ceiling = s.max_output < SIZE_MAX ? s.max_output + 1 : SIZE_MAX;
  std::size_t consumed = 0;
  for (;;) {
    if (s.produced == s.out.size()) {
      if (s.out.size() >= ceiling) {
        s.failure = CompressFailure::TooLarge;
        return;
      }
      const std::size_t grown = std::max<std::size_t>(s.out.size() * 2, 64 * 1024);
      s.out.resize(std::min(grown, ceiling));
    }
    const Offered offered = offer(stream, input, consumed, s.out, s.produced);
    const bool last_input = last && consumed + offered.in == input.size();
    const int status = deflate(&stream, last_input ? Z_FINISH : Z_NO_FLUSH);
    consumed += offered.in - stream.avail_in;
    s.produced += offered.out - stream.avail_out;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      s.failure = CompressFailure::Failed;
      return;
    }
    // Without Z_FINISH, zlib is done once it has taken all input and left
    // room in the output.
    if (!last && consumed == input.size() && stream.avail_out != 0) break;
  }
  if (s.produced > s.max_output) s.failure = CompressFailure::TooLarge;
}

Result<std::string_view, CompressFailure> StreamDeflater::finish() {
  run({}, true);
  const Stream& s = *stream_;
  if (s.failure) return std::unexpected(*s.failure);
  return std::string_view(s.out.data(), s.produced);
}

// Raw deflate (no wrapper) at level 1, reset for every piece.
struct SegmentDeflater::Stream {
  Deflater deflater{kFastestLevel, Format::Raw};
};

SegmentDeflater::SegmentDeflater() : stream_(std::make_unique<Stream>()) {}
SegmentDeflater::~SegmentDeflater() = default;

Result<std::string, CompressFailure> SegmentDeflater::piece(std::string_view text) {
  Stream& s = *stream_;
  if (!s.deflater.ready() || deflateReset(&s.deflater.stream()) != Z_OK) {
    return std::unexpected(CompressFailure::Failed);
  }
  z_stream& stream = s.deflater.stream();
  std::string out(piece_bound(text.size()), '\0');
  std::size_t consumed = 0;
  std::size_t produced = 0;
  for (;;) {
    const Offered offered = offer(stream, text, consumed, out, produced);
    const bool last_input = consumed + offered.in == text.size();
    const int status = deflate(&stream, last_input ? Z_FULL_FLUSH : Z_NO_FLUSH);
    consumed += offered.in - stream.avail_in;
    produced += offered.out - stream.avail_out;
    if (status != Z_OK && status != Z_BUF_ERROR) return std::unexpected(CompressFailure::Failed);
    // A flush is complete once zlib leaves room in the output.
    if (last_input && consumed == text.size() && stream.avail_out != 0) break;
    if (produced == out.size()) out.resize(out.size() * 2 + 64);
  }
  out.resize(produced);
  return out;
}

std::size_t piece_bound(std::size_t length) {
  // zlib's own bound for raw deflate, plus the full flush's empty stored
  // block and the bits that align it.
  return length + (length >> 12) + (length >> 14) + (length >> 25) + 7 + 6 + 8;
}

std::uint32_t adler32(std::string_view bytes) { return checksum(::adler32, bytes); }

std::uint32_t adler32_combine(std::uint32_t first, std::uint32_t second, std::size_t second_length) {
  // Adler-32 depends on the length only modulo 65521.
  return static_cast<std::uint32_t>(
      ::adler32_combine(first, second, static_cast<z_off_t>(second_length % 65521)));
}

std::string segmented_trailer(std::uint32_t adler) {
  // A final fixed-Huffman block holding only its end code, then the check
  // value in network order.
  std::string out = {'\x03', '\x00'};
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((adler >> shift) & 0xFF));
  return out;
}

}  // namespace quro_core::kit::zlib
