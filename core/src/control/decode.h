// Turning a service answer into the caller's record or one finished message.
//
// A 2xx body (at most 9 MiB) must be exactly one strict JSON document that
// reads as the record; anything else is "服务返回的数据格式不正确". Any other
// status gives the service's own "message" text when the body (at most 16 KiB)
// is an object with a string "message" that is not empty or only white space,
// else a text chosen by the status; the message is cut to 200 characters. Decoding changes nothing else: a 401 does
// not sign anybody out.
#pragma once

#include <concepts>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "control/http.h"
#include "kit/result.h"

namespace quro_core::control {

inline constexpr std::string_view kBadAnswerFormat = "服务返回的数据格式不正确";

// Reads a record from its JSON value. Record types provide
// `static Result<T> from_json(const nlohmann::json&)`; the plain JSON value
// reads as itself.
template <class T>
Result<T> read_record(const nlohmann::json& value) {
  return T::from_json(value);
}
template <>
inline Result<nlohmann::json> read_record<nlohmann::json>(const nlohmann::json& value) {
  return value;
}

// The JSON document of a 2xx answer, or the message of the answer.
Result<nlohmann::json> decode_value(const HttpAnswer& answer);
// The same with the members of every object in the order they were sent,
// for answers that are stored or compared as text later (room documents).
Result<nlohmann::ordered_json> decode_ordered_value(const HttpAnswer& answer);

// The message for an answer outside 2xx.
std::string error_message(const HttpAnswer& answer);

// The first `limit` Unicode characters of UTF-8 `text` (whole characters).
std::string cut_characters(std::string_view text, std::size_t limit);

// Records that keep the order of members they do not know read from the
// answer with its member order kept, through
// `static Result<T> from_ordered_json(const nlohmann::ordered_json&)`.
template <class T>
concept ReadsOrderedJson = requires(const nlohmann::ordered_json& value) {
  { T::from_ordered_json(value) } -> std::same_as<Result<T>>;
};

template <class T>
Result<T> decode(const HttpAnswer& answer) {
  // The plain value is the document itself: no second, copied tree.
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return decode_value(answer);
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return decode_ordered_value(answer);
  } else if constexpr (ReadsOrderedJson<T>) {
    QURO_TRY(nlohmann::ordered_json value, decode_ordered_value(answer));
    Result<T> record = T::from_ordered_json(value);
    if (!record) return fail(std::string(kBadAnswerFormat));
    return record;
  } else {
    QURO_TRY(nlohmann::json value, decode_value(answer));
    Result<T> record = read_record<T>(value);
    if (!record) return fail(std::string(kBadAnswerFormat));
    return record;
  }
}

}  // namespace quro_core::control
