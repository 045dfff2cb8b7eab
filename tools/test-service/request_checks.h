// Checks of what clients send, shared by the areas, each giving the message
// of the refusal (Simplified Chinese, as the client shows it) or nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quro_test_service {

// How deep the JSON of a request may nest, as the client reads answers.
inline constexpr std::size_t kMaxJsonDepth = 128;

// A JSON request body that is not UTF-8 text, nests deeper than
// kMaxJsonDepth, or (when not empty) is not JSON at all (a lone surrogate
// escape such as "\ud800" among such) is refused before any handler parses
// it: parsing a body of millions of "[" costs a hundred times its size in
// memory, and a handler would report ill-formed text as a missing member.
// An empty body is left to the handler, which names what it needs.
std::optional<std::string> json_text_fault(std::string_view body);

// The text of that refusal, for handlers that parse a body themselves.
inline constexpr std::string_view kNotJson = "请求内容不是有效的 JSON";

// A title or name as users see it: no control character (C0, DEL and C1,
// so no NUL and no line break) and none of the characters that reorder the
// text after them when shown (kit/text.h, what the client strips from typed
// names). `what` names it in the message ("课程名称").
std::optional<std::string> shown_text_fault(std::string_view text, std::string_view what);

// A name of a file or an item, as shown to users and stored on disk by
// some areas: 1 to 255 bytes of UTF-8, no "/" or "\", not "." or "..",
// and shown as it is stored (shown_text_fault). `what` names it in the message
// ("文件名").
std::optional<std::string> name_fault(std::string_view name, std::string_view what);

// A size sent as a JSON string of decimal digits ("bytes"): 1 to `largest`,
// no sign, no leading zeros, at most 20 digits. None when the text is not
// such a size.
std::optional<std::uint64_t> parse_size(std::string_view text, std::uint64_t largest);

// The longest lesson: a day. The lesson form offers lengths of up to 90
// minutes; a class that outlasts a day is a mistyped date.
inline constexpr std::chrono::hours kLongestLesson{24};

// A lesson's "startsAt" and "endsAt": both RFC 3339 times, the end after the
// start and at most kLongestLesson after it.
std::optional<std::string> lesson_times_fault(std::string_view starts, std::string_view ends);

// A lesson's "timeZone": the name of a zone of the time-zone database the
// client reads (kit/local_zone.h), such as "Asia/Shanghai" or "UTC".
std::optional<std::string> time_zone_fault(std::string_view zone);

}  // namespace quro_test_service
