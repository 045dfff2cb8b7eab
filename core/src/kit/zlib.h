// zlib in memory: the one place that talks to zlib, so every stream is
// released on every path out and every size is counted in size_t.
//
// Two formats: the zlib stream (RFC 1950) of realtime messages and UserSigs,
// and the gzip member (RFC 1952) of diagnostics uploads. Compression writes
// the whole input as one stream; inflation takes exactly one complete stream
// and an output cap that is enforced while zlib works, so a small input can
// never make it allocate more than the cap allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/result.h"

namespace quro_core::kit::zlib {

enum class Format {
  Zlib,  // RFC 1950: a two-byte header and an Adler-32 check
  Gzip,  // RFC 1952: a plain header (no name, no time) and a CRC-32 check
  Raw,   // RFC 1951 alone, as zip entries hold it: no header, no check
};

enum class CompressFailure {
  // zlib itself reported an error (in practice only allocation failure).
  Failed,
  // The stream would be longer than the caller's cap.
  TooLarge,
};

enum class InflateFailure {
  // Not one complete stream of the format (or zlib could not start).
  Malformed,
  // The stream inflates to more than the caller's cap.
  TooLarge,
};

// What bytes after the end of the stream mean.
enum class Trailing {
  Refused,  // the input was not one stream
  Ignored,  // they are dropped unread, as zlib's own uncompress() does
};

// `text` as one zlib stream at level 1, at most `max_output` bytes long.
// Realtime messages use the fastest level: the engine compresses the whole
// room document for every commit's size check.
[[nodiscard]] Result<std::string, CompressFailure> compress_fast(std::string_view text,
                                                                       std::size_t max_output);

// The most bytes that `compress_fast` can write for `length` input bytes
// (zlib's own bound): text whose bound is within a cap always fits it.
[[nodiscard]] std::size_t compress_bound(std::size_t length);

// `bytes` as one zlib stream at level 6 (zlib's default). Fails with a short
// English reason.
[[nodiscard]] Result<std::string> compress(std::string_view bytes);

// `bytes` as one gzip member at level 6. Fails with a short English reason.
[[nodiscard]] Result<std::string> gzip(std::string_view bytes);

// `bytes` as raw deflate (RFC 1951) at level 6, as zip entries hold it.
// Fails with a short English reason.
[[nodiscard]] Result<std::string> deflate_raw(std::string_view bytes);

// The CRC-32 of zip, gzip and PNG over `bytes`.
[[nodiscard]] std::uint32_t crc32(std::string_view bytes);

// The bytes that `stream` inflates to, when `stream` is one complete stream
// of `format` (with nothing after its end, unless `trailing` says otherwise)
// whose output is at most `max_output` bytes.
[[nodiscard]] Result<std::string, InflateFailure> inflate_capped(std::string_view stream,
                                                                       std::size_t max_output,
                                                                       Format format = Format::Zlib,
                                                                       Trailing trailing = Trailing::Refused);

// The same outcomes as `inflate_capped` for a zlib stream, written into
// `out`, which has room for `max_output + 1` bytes and never moves: after
// each further `step` bytes of output (and once more at the end of the
// stream) `written` is told how many bytes `out` holds so far, so that
// another thread may read them while the rest is inflated. `written`
// returning false stops the inflating (the result is then `Malformed`).
[[nodiscard]] Result<std::size_t, InflateFailure> inflate_into(std::string_view stream, char* out,
                                                             std::size_t max_output, std::size_t step,
                                                             const std::function<bool(std::size_t)>& written);

// One zlib stream at level 1 written piece by piece, into an output buffer
// that the deflater keeps from one stream to the next: a message need never
// exist whole as text, and a steady stream of messages of similar size
// allocates nothing. Output beyond the stream's cap is not kept; the stream
// then reports `TooLarge` at its end.
class StreamDeflater {
 public:
  StreamDeflater();
  ~StreamDeflater();
  StreamDeflater(const StreamDeflater&) = delete;
  StreamDeflater& operator=(const StreamDeflater&) = delete;

  // Starts a new stream whose compressed form may be at most `max_output`
  // bytes long. Forgets the previous stream's output.
  void start(std::size_t max_output);
  // Compresses the next piece of the stream's input.
  void write(std::string_view input);
  // Ends the stream: its bytes (valid until the next `start`), or why none.
  [[nodiscard]] Result<std::string_view, CompressFailure> finish();
  // Whether the output so far went beyond the cap, or zlib failed: the
  // stream can no longer succeed, and further input is not compressed.
  [[nodiscard]] bool failed() const;

 private:
  struct Stream;
  void run(std::string_view input, bool last);

  std::unique_ptr<Stream> stream_;
};

// Pieces of one zlib stream compressed apart: each piece is raw deflate at
// level 1 ended by a full flush, so it starts from an empty history and ends
// on a byte boundary, and the pieces of a text laid end to end, behind
// `kSegmentedHeader` and before `segmented_trailer`, are one valid zlib
// stream of the whole text. A piece that did not change keeps its bytes.
inline constexpr std::string_view kSegmentedHeader = "\x78\x01";

class SegmentDeflater {
 public:
  SegmentDeflater();
  ~SegmentDeflater();
  SegmentDeflater(const SegmentDeflater&) = delete;
  SegmentDeflater& operator=(const SegmentDeflater&) = delete;

  // `text` as one piece; fails only when zlib does.
  [[nodiscard]] Result<std::string, CompressFailure> piece(std::string_view text);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

// The most bytes that `SegmentDeflater::piece` writes for `length` bytes.
[[nodiscard]] std::size_t piece_bound(std::size_t length);

// The Adler-32 of `bytes`, of nothing (1), and of two texts laid end to end
// from theirs (`second_length` is the second text's length).
[[nodiscard]] std::uint32_t adler32(std::string_view bytes);
inline constexpr std::uint32_t kAdler32Empty = 1;
[[nodiscard]] std::uint32_t adler32_combine(std::uint32_t first, std::uint32_t second, std::size_t second_length);

// The end of a stream of pieces: an empty final block and the whole text's
// Adler-32; `kSegmentedTrailerBytes` long.
inline constexpr std::size_t kSegmentedTrailerBytes = 6;
[[nodiscard]] std::string segmented_trailer(std::uint32_t adler);

}  // namespace quro_core::kit::zlib
