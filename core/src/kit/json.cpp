#include "kit/json.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <exception>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quro_core::kit {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

template <class Json>
inline constexpr bool kOrdered = std::is_same_v<Json, ordered_json>;

// Reads the text for nlohmann's lexer while keeping the read position in a
// cursor that the handler can see. The lexer owns its own copy of the
// iterator, so without a shared cursor a fault found in the handler (a
// duplicate member, too deep a nesting) could not name its byte.
class CursorIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  explicit CursorIterator(const char** cursor) : cursor_(cursor) {}

  reference operator*() const { return **cursor_; }
  CursorIterator& operator++() {
    ++*cursor_;
    return *this;
  }
  // nlohmann only advances with prefix ++; this exists for the iterator
  // requirements and moves the shared cursor all the same.
  CursorIterator operator++(int) {
    CursorIterator before = *this;
    ++*cursor_;
    return before;
  }
  friend bool operator==(const CursorIterator& a, const CursorIterator& b) {
    return *a.cursor_ == *b.cursor_;
  }

 private:
  const char** cursor_;
};

// Keeps a member name readable in a message: escapes what would break the
// line or the quotes, and cuts long names at a character boundary.
std::string quoted_name(std::string_view name) {
  constexpr std::size_t kShown = 64;
  std::string out = "\"";
  std::size_t shown = 0;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const auto byte = static_cast<unsigned char>(name[at]);
    const bool starts_character = (byte & 0xC0) != 0x80;
    if (starts_character && shown >= kShown) {
      out += "...";
      break;
    }
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20) {
      out += fmt::format("\\u{:04x}", byte);
    } else {
      out += static_cast<char>(byte);
    }
    if (starts_character) ++shown;
  }
  out += '"';
  return out;
}

// nlohmann's exception text without its id, line/column and "last read"
// parts (the position is added by the caller; the last token may hold the
// very bytes that were refused, and they have no place in a message).
std::string reason_of(const char* what) {
  std::string text = what;
  if (text.starts_with("[json.exception.")) {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  if (text.starts_with("parse error")) {
    const auto colon = text.find(": ");
    if (colon != std::string::npos) text.erase(0, colon + 2);
  }
  const auto last_read = text.find("; last read: '");
  if (last_read != std::string::npos) {
    const auto expected = text.rfind("; expected ");
    const auto cut_end =
        expected != std::string::npos && expected > last_read ? expected : text.size();
    text.erase(last_read, cut_end - last_read);
  }
  return text;
}

// Builds the value from nlohmann's SAX events, like its own DOM builder, and
// refuses duplicate members and too deep a nesting as they appear.
template <class Json>
class StrictBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;
  using object_t = typename Json::object_t;
  using array_t = typename Json::array_t;
  using value_t = typename Json::value_t;

  StrictBuilder(Json& root, ParseLimits limits, const char* begin, const char* const* cursor)
      : root_(root), limits_(limits), begin_(begin), cursor_(cursor) {
    stack_.reserve(std::min<std::size_t>(limits.max_depth, 32));
  }

  bool null() {
    place(nullptr);
    return true;
  }
  bool boolean(bool value) {
    place(value);
    return true;
  }
  bool number_integer(number_integer_t value) {
    place(value);
    return true;
  }
  bool number_unsigned(number_unsigned_t value) {
    place(value);
    return true;
  }
  bool number_float(number_float_t value, const string_t& /*token*/) {
    place(value);
    return true;
  }
  // Copied rather than moved: the lexer keeps its buffer's capacity for the
  // next token, and the copy is the one allocation the value needs anyway.
  bool string(string_t& value) {
    place(value);
    return true;
  }
  // JSON text has no binary values; only the binary formats report them.
  bool binary(binary_t& /*value*/) {
    error_ = fmt::format("binary value at {}", position());
    return false;
  }

  bool start_object(std::size_t /*elements*/) { return open(value_t::object); }
  bool start_array(std::size_t /*elements*/) { return open(value_t::array); }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  bool key(string_t& name) {
    auto& members = *stack_.back()->template get_ptr<object_t*>();
    if constexpr (kOrdered<Json>) {
      if (!claim_ordered_name(members, name)) return refuse_duplicate(name);
      members.emplace_back(name, nullptr);
      member_ = &members.back().second;
    } else {
      auto [slot, inserted] = members.try_emplace(name);
      if (!inserted) return refuse_duplicate(name);
      member_ = &slot->second;
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const typename Json::exception& exception) {
    // The whole value was read when the root is placed and no container is
    // open: whatever made the lexer or parser complain came after it.
    if (root_placed_ && stack_.empty()) {
      error_ = fmt::format("trailing content after the value at {}", position);
    } else {
      error_ = fmt::format("{} at {}", reason_of(exception.what()), position);
    }
    return false;
  }

  std::string take_error() {
    return error_.empty() ? std::string("could not read JSON") : std::move(error_);
  }

 private:
  // Objects with up to this many members are searched member by member for a
  // duplicate name; bigger ordered objects get a hash index, so a huge object
  // costs linear rather than quadratic time.
  static constexpr std::size_t kScanLimit = 8;

  // Open addressing over member positions (position + 1; 0 is free), kept at
  // most half full. One per nesting level, kept between objects so that its
  // storage is reused.
  struct MemberIndex {
    std::vector<std::size_t> slots;
  };

  std::size_t position() const { return static_cast<std::size_t>(*cursor_ - begin_); }

  template <class Value>
  Json* place(Value&& value) {
    if (stack_.empty()) {
      root_ = Json(std::forward<Value>(value));
      root_placed_ = true;
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      auto& elements = *parent.template get_ptr<array_t*>();
      elements.emplace_back(std::forward<Value>(value));
      return &elements.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }

  bool open(value_t kind) {
    if (stack_.size() >= limits_.max_depth) {
      error_ = fmt::format("nesting deeper than {} at {}", limits_.max_depth, position());
      return false;
    }
    stack_.push_back(place(kind));
    if constexpr (kOrdered<Json>) {
      if (kind == value_t::object) {
        if (indexes_.size() < stack_.size()) indexes_.resize(stack_.size());
        indexes_[stack_.size() - 1].slots.clear();
      }
    }
    return true;
  }

  bool refuse_duplicate(const string_t& name) {
    error_ = fmt::format("duplicate member {} at {}", quoted_name(name), position());
    return false;
  }

  // Whether `name` is new in the ordered object `members`; records it in the
  // level's index when the object is big enough to have one.
  bool claim_ordered_name(const object_t& members, const string_t& name) {
    const std::size_t count = members.size();
    if (count < kScanLimit) {
      for (const auto& member : members) {
        if (member.first == name) return false;
      }
      return true;
    }
    auto& slots = indexes_[stack_.size() - 1].slots;
    if (slots.size() < 2 * (count + 1)) rebuild_index(slots, members, 2 * (count + 1));
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash_name(name) & mask;; at = (at + 1) & mask) {
      if (slots[at] == 0) {
        slots[at] = count + 1;
        return true;
      }
      if ((members.begin() + static_cast<std::ptrdiff_t>(slots[at] - 1))->first == name) {
        return false;
      }
    }
  }

  static std::size_t hash_name(const string_t& name) {
    return std::hash<std::string_view>{}(std::string_view(name));
  }

  static void rebuild_index(std::vector<std::size_t>& slots, const object_t& members,
                            std::size_t at_least) {
    slots.assign(std::bit_ceil(std::max<std::size_t>(at_least * 2, 32)), 0);
    const std::size_t mask = slots.size() - 1;
    std::size_t position = 0;
    for (const auto& member : members) {
      std::size_t at = hash_name(member.first) & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = ++position;
    }
  }

  Json& root_;
  ParseLimits limits_;
  const char* begin_;
  const char* const* cursor_;
  std::vector<Json*> stack_;
  std::vector<MemberIndex> indexes_;
  Json* member_ = nullptr;
  bool root_placed_ = false;
  std::string error_;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

template <class Json>
Result<Json> parse_with(std::string_view text, ParseLimits limits) {
  if (std::all_of(text.begin(), text.end(), is_json_space)) return fail("empty input");
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte order mark before the value at 1");
  try {
    Json root;
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    StrictBuilder<Json> builder(root, limits, text.data(), &cursor);
    const bool read = Json::sax_parse(CursorIterator(&cursor), CursorIterator(&end), &builder,
                                      nlohmann::json::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
    if (!read) return fail(builder.take_error());
    // nlohmann's lexer takes a NUL byte outside strings for the end of the
    // input, so "{}\0junk" would pass. Its cursor then stands just past that
    // byte; at the true end, nothing was read past the last byte.
    if (cursor != text.data() && cursor[-1] == '\0') {
      return fail(fmt::format("trailing content after the value at {}", cursor - text.data()));
    }
    return root;
  } catch (const std::exception& error) {
    return fail(fmt::format("could not read JSON: {}", error.what()));
  } catch (...) {
    return fail("could not read JSON");
  }
}

// ---- typed access ----

std::string must_be(std::string_view key, std::string_view what) {
  return fmt::format("member \"{}\" must be {}", key, what);
}

// The member's value, or null when it is absent; fails when `object` is not
// an object.
template <class Json>
Result<const Json*> find_member(const Json& object, std::string_view key) {
  const auto* members = object.template get_ptr<const typename Json::object_t*>();
  if (members == nullptr) {
    return fail(fmt::format("member \"{}\" read from a value that is not an object", key));
  }
  if constexpr (kOrdered<Json>) {
    for (const auto& member : *members) {
      if (member.first == key) return &member.second;
    }
    return nullptr;
  } else {
    const auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
  }
}

template <class Json>
Result<std::string> read_string(const Json& value, std::string_view key) {
  const auto* text = value.template get_ptr<const typename Json::string_t*>();
  if (text == nullptr) return fail(must_be(key, "a string"));
  return *text;
}

// nlohmann's get_ptr for its signed integer type also answers for unsigned
// values (both count as "integer"), so integers are told apart by type().
template <class Json>
bool holds_signed(const Json& value) {
  return value.type() == Json::value_t::number_integer;
}
template <class Json>
bool holds_unsigned(const Json& value) {
  return value.type() == Json::value_t::number_unsigned;
}

template <class Json>
Result<std::int64_t> read_int64(const Json& value, std::string_view key) {
  if (holds_signed(value)) return value.template get<std::int64_t>();
  if (holds_unsigned(value)) {
    const auto unsigned_value = value.template get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(must_be(key, "an integer in the signed 64-bit range"));
    }
    return static_cast<std::int64_t>(unsigned_value);
  }
  return fail(must_be(key, "an integer"));
}

template <class Json>
Result<std::uint64_t> read_uint64(const Json& value, std::string_view key) {
  if (holds_unsigned(value)) return value.template get<std::uint64_t>();
  if (holds_signed(value)) {
    const auto signed_value = value.template get<std::int64_t>();
    if (signed_value < 0) return fail(must_be(key, "a non-negative integer"));
    return static_cast<std::uint64_t>(signed_value);
  }
  return fail(must_be(key, "a non-negative integer"));
}

template <class Json>
Result<double> read_double(const Json& value, std::string_view key) {
  if (!value.is_number()) return fail(must_be(key, "a number"));
  // The conversion nlohmann does: exact for floats, nearest for integers.
  return value.template get<double>();
}

template <class Json>
Result<bool> read_bool(const Json& value, std::string_view key) {
  const auto* flag = value.template get_ptr<const typename Json::boolean_t*>();
  if (flag == nullptr) return fail(must_be(key, "a boolean"));
  return *flag;
}

template <class Json>
Result<std::reference_wrapper<const Json>> read_object(const Json& value, std::string_view key) {
  if (!value.is_object()) return fail(must_be(key, "an object"));
  return std::cref(value);
}

template <class Json>
Result<std::reference_wrapper<const Json>> read_array(const Json& value, std::string_view key) {
  if (!value.is_array()) return fail(must_be(key, "an array"));
  return std::cref(value);
}

template <class Json, class Reader>
auto read_required(const Json& object, std::string_view key, Reader read)
    -> decltype(read(object, key)) {
  QURO_TRY(const Json* value, find_member(object, key));
  if (value == nullptr) return fail(fmt::format("member \"{}\" is missing", key));
  return read(*value, key);
}

template <class Json, class Reader>
auto read_optional(const Json& object, std::string_view key, Reader read)
    -> Result<std::optional<typename decltype(read(object, key))::value_type>> {
  QURO_TRY(const Json* value, find_member(object, key));
  if (value == nullptr || value->is_null()) return std::nullopt;
  QURO_TRY(auto read_value, read(*value, key));
  return std::optional(std::move(read_value));
}

template <class Json, class Reader>
Result<const Json*> read_optional_container(const Json& object, std::string_view key, Reader read) {
  QURO_TRY(const Json* value, find_member(object, key));
  if (value == nullptr || value->is_null()) return nullptr;
  QURO_TRY_VOID(read(*value, key));
  return value;
}

// ---- equality ----

// Objects with more members than this are compared through sorted member
// lists instead of a search per member (ordered objects search linearly).
constexpr std::size_t kSearchLimit = 16;

template <class Json>
bool equal_values(const Json& a, const Json& b);

template <class Json>
bool equal_objects(const typename Json::object_t& a, const typename Json::object_t& b) {
  if (a.size() != b.size()) return false;
  if constexpr (kOrdered<Json>) {
    if (a.size() <= kSearchLimit) {
      for (const auto& member : a) {
        const auto found = std::find_if(
            b.begin(), b.end(), [&](const auto& other) { return other.first == member.first; });
        if (found == b.end() || !equal_values(member.second, found->second)) return false;
      }
      return true;
    }
    using Member = typename Json::object_t::value_type;
    const auto sorted = [](const typename Json::object_t& members) {
      std::vector<const Member*> list;
      list.reserve(members.size());
      for (const auto& member : members) list.push_back(&member);
      std::sort(list.begin(), list.end(),
                [](const Member* x, const Member* y) { return x->first < y->first; });
      return list;
    };
    const auto sorted_a = sorted(a);
    const auto sorted_b = sorted(b);
    for (std::size_t at = 0; at < sorted_a.size(); ++at) {
      if (sorted_a[at]->first != sorted_b[at]->first ||
          !equal_values(sorted_a[at]->second, sorted_b[at]->second)) {
        return false;
      }
    }
    return true;
  } else {
    // Both maps keep their members sorted by name, so they line up.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (x->first != y->first || !equal_values(x->second, y->second)) return false;
    }
    return true;
  }
}

template <class Json>
bool equal_values(const Json& a, const Json& b) {
  using value_t = typename Json::value_t;
  using integer_t = typename Json::number_integer_t;
  using unsigned_t = typename Json::number_unsigned_t;
  switch (a.type()) {
    case value_t::null:
      return b.is_null();
    case value_t::boolean:
      return b.is_boolean() && *a.template get_ptr<const typename Json::boolean_t*>() ==
                                   *b.template get_ptr<const typename Json::boolean_t*>();
    case value_t::number_integer:
    case value_t::number_unsigned: {
      if (!b.is_number_integer()) return false;
      if (a.type() == b.type()) {
        return holds_signed(a) ? a.template get<integer_t>() == b.template get<integer_t>()
                               : a.template get<unsigned_t>() == b.template get<unsigned_t>();
      }
      // One signed, one unsigned: equal only for the same non-negative value.
      const integer_t signed_value =
          holds_signed(a) ? a.template get<integer_t>() : b.template get<integer_t>();
      const unsigned_t unsigned_value =
          holds_unsigned(a) ? a.template get<unsigned_t>() : b.template get<unsigned_t>();
      return signed_value >= 0 && static_cast<unsigned_t>(signed_value) == unsigned_value;
    }
    case value_t::number_float:
      return b.is_number_float() && *a.template get_ptr<const typename Json::number_float_t*>() ==
                                        *b.template get_ptr<const typename Json::number_float_t*>();
    case value_t::string:
      return b.is_string() && *a.template get_ptr<const typename Json::string_t*>() ==
                                  *b.template get_ptr<const typename Json::string_t*>();
    case value_t::array: {
      if (!b.is_array()) return false;
      const auto& x = *a.template get_ptr<const typename Json::array_t*>();
      const auto& y = *b.template get_ptr<const typename Json::array_t*>();
      return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                        [](const Json& p, const Json& q) { return equal_values(p, q); });
    }
    case value_t::object:
      return b.is_object() &&
             equal_objects<Json>(*a.template get_ptr<const typename Json::object_t*>(),
                                 *b.template get_ptr<const typename Json::object_t*>());
    case value_t::binary:
      return b.is_binary() && *a.template get_ptr<const typename Json::binary_t*>() ==
                                  *b.template get_ptr<const typename Json::binary_t*>();
    case value_t::discarded:
      return b.is_discarded();
  }
  return false;
}

}  // namespace

Result<json> parse_strict(std::string_view text, ParseLimits limits) {
  return parse_with<json>(text, limits);
}

Result<ordered_json> parse_strict_ordered(std::string_view text, ParseLimits limits) {
  return parse_with<ordered_json>(text, limits);
}

template <JsonValue Json>
Result<std::string> get_string(const Json& object, std::string_view key) {
  return read_required(object, key, read_string<Json>);
}
template <JsonValue Json>
Result<std::int64_t> get_int64(const Json& object, std::string_view key) {
  return read_required(object, key, read_int64<Json>);
}
template <JsonValue Json>
Result<std::uint64_t> get_uint64(const Json& object, std::string_view key) {
  return read_required(object, key, read_uint64<Json>);
}
template <JsonValue Json>
Result<double> get_double(const Json& object, std::string_view key) {
  return read_required(object, key, read_double<Json>);
}
template <JsonValue Json>
Result<bool> get_bool(const Json& object, std::string_view key) {
  return read_required(object, key, read_bool<Json>);
}
template <JsonValue Json>
Result<std::reference_wrapper<const Json>> get_object(const Json& object, std::string_view key) {
  return read_required(object, key, read_object<Json>);
}
template <JsonValue Json>
Result<std::reference_wrapper<const Json>> get_array(const Json& object, std::string_view key) {
  return read_required(object, key, read_array<Json>);
}

template <JsonValue Json>
Result<std::optional<std::string>> get_optional_string(const Json& object, std::string_view key) {
  return read_optional(object, key, read_string<Json>);
}
template <JsonValue Json>
Result<std::optional<std::int64_t>> get_optional_int64(const Json& object, std::string_view key) {
  return read_optional(object, key, read_int64<Json>);
}
template <JsonValue Json>
Result<std::optional<std::uint64_t>> get_optional_uint64(const Json& object, std::string_view key) {
  return read_optional(object, key, read_uint64<Json>);
}
template <JsonValue Json>
Result<std::optional<double>> get_optional_double(const Json& object, std::string_view key) {
  return read_optional(object, key, read_double<Json>);
}
template <JsonValue Json>
Result<std::optional<bool>> get_optional_bool(const Json& object, std::string_view key) {
  return read_optional(object, key, read_bool<Json>);
}
template <JsonValue Json>
Result<const Json*> get_optional_object(const Json& object, std::string_view key) {
  return read_optional_container(object, key, read_object<Json>);
}
template <JsonValue Json>
Result<const Json*> get_optional_array(const Json& object, std::string_view key) {
  return read_optional_container(object, key, read_array<Json>);
}

#define QURO_JSON_ACCESS_FOR(Json)                                                                \
  template Result<std::string> get_string(const Json&, std::string_view);                         \
  template Result<std::int64_t> get_int64(const Json&, std::string_view);                         \
  template Result<std::uint64_t> get_uint64(const Json&, std::string_view);                       \
  template Result<double> get_double(const Json&, std::string_view);                              \
  template Result<bool> get_bool(const Json&, std::string_view);                                  \
  template Result<std::reference_wrapper<const Json>> get_object(const Json&, std::string_view);  \
  template Result<std::reference_wrapper<const Json>> get_array(const Json&, std::string_view);   \
  template Result<std::optional<std::string>> get_optional_string(const Json&, std::string_view); \
  template Result<std::optional<std::int64_t>> get_optional_int64(const Json&, std::string_view); \
  template Result<std::optional<std::uint64_t>> get_optional_uint64(const Json&,                  \
                                                                    std::string_view);            \
  template Result<std::optional<double>> get_optional_double(const Json&, std::string_view);      \
  template Result<std::optional<bool>> get_optional_bool(const Json&, std::string_view);          \
  template Result<const Json*> get_optional_object(const Json&, std::string_view);                \
  template Result<const Json*> get_optional_array(const Json&, std::string_view);

QURO_JSON_ACCESS_FOR(json)
QURO_JSON_ACCESS_FOR(ordered_json)
#undef QURO_JSON_ACCESS_FOR

bool json_equal(const json& a, const json& b) { return equal_values(a, b); }

bool json_equal(const ordered_json& a, const ordered_json& b) { return equal_values(a, b); }

}  // namespace quro_core::kit
