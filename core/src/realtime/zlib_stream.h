// One zlib stream (RFC 1950) in memory: the compression of realtime
// messages.
//
// Compression runs at zlib's fastest level, because the engine compresses
// the whole room document for every commit's size check. Both directions take
// an output cap that is enforced while zlib works, so a small input can never
// make either side allocate more than the cap allows.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quro_core::realtime {

enum class CompressFailure {
  // zlib itself reported an error (in practice only allocation failure).
  Failed,
  // The stream would be longer than the caller's cap.
  TooLarge,
};

// `text` as one zlib stream at level 1, at most `max_output` bytes long.
[[nodiscard]] std::expected<std::string, CompressFailure> compress_fast(std::string_view text,
                                                                       std::size_t max_output);

// The most bytes that `compress_fast` can write for `length` input bytes
// (zlib's own bound): text whose bound is within a cap always fits it.
[[nodiscard]] std::size_t compress_bound(std::size_t length);

// The bytes that `stream` inflates to, when `stream` is exactly one complete
// zlib stream (nothing after its end) whose output is at most `max_output`
// bytes; otherwise none.
[[nodiscard]] std::optional<std::string> inflate_capped(std::string_view stream,
                                                        std::size_t max_output);

}  // namespace quro_core::realtime
