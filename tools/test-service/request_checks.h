// Checks of what clients send, shared by the areas, each giving the message
// of the refusal (Simplified Chinese, as the client shows it) or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quro_test_service {

// How deep the JSON of a request may nest, as the client reads answers.
inline constexpr std::size_t kMaxJsonDepth = 128;

// A JSON request body that is not UTF-8 text, or nests deeper than
// kMaxJsonDepth, is refused before any handler parses it: parsing a body of
// millions of "[" costs a hundred times its size in memory, and a handler
// would report ill-formed text as a missing member.
std::optional<std::string> json_text_fault(std::string_view body);

// A name of a file or an item, as shown to users and stored on disk by
// some areas: 1 to 255 bytes of UTF-8, no "/" or "\", no NUL or other
// control character, not "." or "..". `what` names it in the message
// ("文件名").
std::optional<std::string> name_fault(std::string_view name, std::string_view what);

// A size sent as a JSON string of decimal digits ("bytes"): 1 to `largest`,
// no sign, no leading zeros, at most 20 digits. None when the text is not
// such a size.
std::optional<std::uint64_t> parse_size(std::string_view text, std::uint64_t largest);

// A lesson's "startsAt" and "endsAt": both RFC 3339 times, the end after the
// start.
std::optional<std::string> lesson_times_fault(std::string_view starts, std::string_view ends);

}  // namespace quro_test_service
