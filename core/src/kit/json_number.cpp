#include "kit/json_number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace quro_core::kit {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Room for any shortest double in either shape: at most 17 significant
// digits, a sign, a point, up to five leading zeros below 1e-4, an exponent.
using NumberBuffer = std::array<char, 64>;

constexpr std::string_view kNonFinite = "NaN and infinities have no JSON text";

// Appends the canonical text of a finite double.
void append_double(std::string& out, double value) {
  NumberBuffer buffer;
  char* const first = buffer.data();
  char* const last = buffer.data() + buffer.size();
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    // Without a precision, the fixed shape still gives the fewest digits that
    // read back to the same double.
    char* end = std::to_chars(first, last, value, std::chars_format::fixed).ptr;
    out.append(first, end);
    if (std::find(first, end, '.') == end) out += ".0";
    return;
  }
  // to_chars writes "d[.ddd]e+XX" / "e-XX" with at least two exponent digits;
  // the canonical exponent has neither the "+" nor leading zeros.
  char* end = std::to_chars(first, last, value, std::chars_format::scientific).ptr;
  char* exponent = std::find(first, end, 'e') + 1;
  out.append(first, exponent);
  if (*exponent == '-') {
    out += '-';
    ++exponent;
  } else if (*exponent == '+') {
    ++exponent;
  }
  while (exponent + 1 < end && *exponent == '0') ++exponent;
  out.append(exponent, end);
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  NumberBuffer buffer;
  char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  out.append(buffer.data(), end);
}

// The length of the well-formed UTF-8 sequence that starts at `at` (which is
// not ASCII), or 0 when it is ill-formed (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t offset) -> unsigned {
    return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0u;
  };
  const auto in = [](unsigned value, unsigned low, unsigned high) {
    return value >= low && value <= high;
  };
  const unsigned lead = byte(0);
  if (in(lead, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (in(lead, 0xE0, 0xEF)) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(lead, 0xF0, 0xF4)) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Appends `text` quoted and escaped as nlohmann's compact dump does; false
// when it is not valid UTF-8 (nlohmann's dump would throw on it).
bool append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const std::size_t length = utf8_sequence_length(text, at);
      if (length == 0) return false;
      at += length;
      continue;
    }
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++at;
      continue;
    }
    out.append(text, run, at - run);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        constexpr std::string_view kHex = "0123456789abcdef";
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
      }
    }
    ++at;
    run = at;
  }
  out.append(text, run, text.size() - run);
  out += '"';
  return true;
}

template <class Json>
class CanonicalWriter {
 public:
  explicit CanonicalWriter(std::string& out) : out_(out) {}

  // Appends the value's text; false with `error()` set when it has none.
  bool write(const Json& value) {
    using value_t = typename Json::value_t;
    switch (value.type()) {
      case value_t::null:
        out_ += "null";
        return true;
      case value_t::boolean:
        out_ += value.template get<bool>() ? "true" : "false";
        return true;
      case value_t::number_integer:
        append_integer(out_, value.template get<std::int64_t>());
        return true;
      case value_t::number_unsigned:
        append_integer(out_, value.template get<std::uint64_t>());
        return true;
      case value_t::number_float: {
        const double number = value.template get<double>();
        if (!std::isfinite(number)) return refuse(kNonFinite);
        append_double(out_, number);
        return true;
      }
      case value_t::string:
        if (!append_string(out_, *value.template get_ptr<const typename Json::string_t*>())) {
          return refuse("string is not valid UTF-8");
        }
        return true;
      case value_t::array:
        return write_array(*value.template get_ptr<const typename Json::array_t*>());
      case value_t::object:
        return write_object(*value.template get_ptr<const typename Json::object_t*>());
      case value_t::binary:
        return refuse("binary value has no JSON text");
      case value_t::discarded:
        return refuse("discarded value has no JSON text");
    }
    return refuse("unknown JSON value");
  }

  std::string take_error() { return std::move(error_); }

 private:
  using Member = typename Json::object_t::value_type;

  bool refuse(std::string_view reason) {
    error_ = reason;
    return false;
  }

  bool write_array(const typename Json::array_t& elements) {
    out_ += '[';
    bool first = true;
    for (const Json& element : elements) {
      if (!first) out_ += ',';
      first = false;
      if (!write(element)) return false;
    }
    out_ += ']';
    return true;
  }

  bool write_member(const Member& member, bool first) {
    if (!first) out_ += ',';
    if (!append_string(out_, member.first)) return refuse("member name is not valid UTF-8");
    out_ += ':';
    return write(member.second);
  }

  bool write_object(const typename Json::object_t& members) {
    out_ += '{';
    if constexpr (std::is_same_v<Json, ordered_json>) {
      std::vector<const Member*> sorted;
      sorted.reserve(members.size());
      for (const Member& member : members) sorted.push_back(&member);
      std::sort(sorted.begin(), sorted.end(),
                [](const Member* a, const Member* b) { return a->first < b->first; });
      for (std::size_t at = 0; at < sorted.size(); ++at) {
        if (!write_member(*sorted[at], at == 0)) return false;
      }
    } else {
      // std::map orders std::string keys with char_traits<char>::compare,
      // which compares bytes as unsigned: already the canonical order.
      bool first = true;
      for (const Member& member : members) {
        if (!write_member(member, first)) return false;
        first = false;
      }
    }
    out_ += '}';
    return true;
  }

  std::string& out_;
  std::string error_;
};

template <class Json>
Result<std::string> dump_with(const Json& value) {
  try {
    std::string out;
    CanonicalWriter<Json> writer(out);
    if (!writer.write(value)) return fail(writer.take_error());
    return out;
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

}  // namespace

Result<std::string> write_number(double value) {
  if (!std::isfinite(value)) return fail(std::string(kNonFinite));
  std::string out;
  append_double(out, value);
  return out;
}

std::string write_number(std::int64_t value) {
  std::string out;
  append_integer(out, value);
  return out;
}

std::string write_number(std::uint64_t value) {
  std::string out;
  append_integer(out, value);
  return out;
}

Result<std::string> canonical_dump(const json& value) { return dump_with(value); }

Result<std::string> canonical_dump(const ordered_json& value) { return dump_with(value); }

}  // namespace quro_core::kit
