/*
 * Sorts a service answer by status, then by size, then by whether it parses, into a JSON value or
 * one message for the user. Both decode functions share a template and differ only in the value
 * type and parser they give it; outside 2xx it turns to error_message, which prefers the body's
 * text to the status text.
 */
#include "control/decode.h"

#include "kit/json.h"
#include "kit/text.h"

namespace quro_core::control {
namespace {

constexpr std::size_t kMessageCharacters = 200;

std::string status_text(long status) {
  switch (status) {
    case 401: return "登录已过期，请重新登录";
    case 403: return "没有此操作权限";
    case 409: return "数据已改变，请刷新后重试";
    default: return "服务暂时无法完成请求";
  }
}

}  // namespace

std::string cut_characters(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte that does not continue a sequence starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cuts only when one character too many starts, so a text of exactly limit characters stays
      // whole. With limit 1, the bytes C3 A9 31 are cut at index 2, keeping both bytes of the
      // first character.
      if (characters == limit) return std::string(text.substr(0, i));
      ++characters;
    }
  }
  return std::string(text);
}

std::string error_message(const HttpAnswer& answer) {
  if (!answer.over_cap && !answer.body.empty()) {
    if (auto body = kit::parse_strict(answer.body); body && body->is_object()) {
      auto message = body->find("message");
      // A message of blanks says nothing: the status speaks instead.
      if (message != body->end() && message->is_string() &&
          !kit::trim_unicode_white_space(message->get_ref<const std::string&>()).empty()) {
        // Trimming serves only the blank test: the text goes out untrimmed, and its leading spaces
        // count toward the limit.
        return cut_characters(message->get_ref<const std::string&>(), kMessageCharacters);
      }
    }
  }
  return status_text(answer.status);
}

namespace {

template <class Json, class Parse>
Result<Json> decode_with(const HttpAnswer& answer, Parse parse) {
  if (answer.status < 200 || answer.status > 299) return fail(error_message(answer));
  // An empty body is a format error even for a 204, so answers without a document cannot be read
  // through here.
  if (answer.over_cap || answer.body.empty()) return fail(std::string(kBadAnswerFormat));
  auto value = parse(answer.body);
  if (!value) return fail(std::string(kBadAnswerFormat));
  return std::move(*value);
}

}  // namespace

Result<nlohmann::json> decode_value(const HttpAnswer& answer) {
  return decode_with<nlohmann::json>(answer, [](std::string_view body) { return kit::parse_strict(body); });
}

Result<nlohmann::ordered_json> decode_ordered_value(const HttpAnswer& answer) {
  return decode_with<nlohmann::ordered_json>(
      answer, [](std::string_view body) { return kit::parse_strict_ordered(body); });
}

}  // namespace quro_core::control
