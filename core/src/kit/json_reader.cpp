// The quick strict reader behind `read_strict_ordered`: a recursive descent
// over the bytes that builds the ordered value directly. It keeps every rule
// of the strict reader (see json.h): one RFC 8259 value and white space
// only, no byte order mark, no duplicate member names after escapes are
// decoded, the nesting limit, well-formed UTF-8, paired surrogate escapes,
// no raw control characters, no comments, no float that overflows; and it
// types numbers as nlohmann does (unsigned, then signed, then float when an
// integer fits neither; every fraction or exponent a float).
//
// The same reader also runs without building anything, to check a text (or
// one member's value) against exactly these rules at a fraction of the cost:
// a value that is checked but not built is neither allocated nor freed.
//
// It also reads a text while another thread writes it (`ArrivingText`):
// where the bytes that arrived end, it waits for more. Every value starts
// with a stretch ahead of it, long enough for any literal, escape or UTF-8
// sequence; only a string or number longer than that meets the end inside
// itself: a string goes on where it stopped, a number is read again whole.
#include "kit/json_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace quro_core::kit {

namespace quick_reader {

using nlohmann::ordered_json;

// Objects with more members than this get a table of names for duplicates.
constexpr std::size_t kScanMembers = 8;

using Member = std::pair<std::string, ordered_json>;

// The end of the run of decimal digits from `at`. Numbers in documents
// are mostly floats of 16 or 17 digits, so eight are tested at a time.
const char* digits_end(const char* at, const char* end) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
  while (end - at >= 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, at, sizeof eight);
    // Every byte 0x30 to 0x39: high nibble 3, and adding 6 keeps it 3.
    if (((eight & kHigh) | (((eight + 0x0606060606060606) & kHigh) >> 4)) != 0x3333333333333333) break;
    at += 8;
  }
  while (at < end && *at >= '0' && *at <= '9') ++at;
  return at;
}

// Eight digits' ASCII zeros, one a byte.
constexpr std::uint64_t kZeros = 0x3030303030303030;

// The number eight digit values (0 to 9, one a byte, the first in the
// lowest byte and most significant) make, in a few multiplications rather
// than eight dependent ones.
std::uint64_t eight_digits(std::uint64_t bytes) {
  bytes = bytes * 10 + (bytes >> 8);
  return (((bytes & 0x000000FF000000FF) * (100 + (std::uint64_t{1000000} << 32))) +
          (((bytes >> 16) & 0x000000FF000000FF) * (1 + (std::uint64_t{10000} << 32)))) >>
         32;
}

// The largest magnitude of a negative int64.
constexpr std::uint64_t kNegativeLimit = std::uint64_t{1} << 63;
// Integers up to 2^53 and powers of ten up to 10^22 are exact doubles.
constexpr std::uint64_t kExactDigits = std::uint64_t{1} << 53;
constexpr long kExactPowers = 22;
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Digits of a number that fit one 64-bit integer whatever they are.
constexpr std::ptrdiff_t kIntegerDigits = 19;
// The powers of ten that are 64-bit integers.
constexpr std::array<std::uint64_t, 20> kTenToThe = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : powers) {
    entry = power;
    power *= 10;  // wraps after the last, unused
  }
  return powers;
}();
constexpr long kIntegerPowers = 19;

// The same as `digits_end`, with `value` followed by the run's digits: the
// digits are tested and added eight at a time. Past 19 digits in all the
// value wraps and means nothing.
[[gnu::always_inline]] inline const char* digit_run(const char* at, const char* end, std::uint64_t& value) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - at >= 8) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, at, sizeof eight);
      // 0x33 in each byte that is a digit (see `digits_end`). A carry of
      // the addition only runs up from a byte that is no digit, past the
      // first of them, which is all that is looked for.
      const std::uint64_t others =
          ((eight & kHigh) | (((eight + 0x0606060606060606) & kHigh) >> 4)) ^ 0x3333333333333333;
      if (others == 0) {
        value = value * 100'000'000 + eight_digits(eight - kZeros);
        at += 8;
        continue;
      }
      const auto count = static_cast<unsigned>(std::countr_zero(others)) / 8;
      if (count == 0) return at;
      // The run's last digits as the end of eight: the bytes after them
      // shifted out, zeros shifted in before them (a borrow only runs up
      // from the bytes after the digits, and is shifted out with them).
      value = value * kTenToThe[count] + eight_digits((eight - kZeros) << ((8 - count) * 8));
      return at + count;
    }
  }
  for (; at < end && *at >= '0' && *at <= '9'; ++at) value = value * 10 + static_cast<std::uint64_t>(*at - '0');
  return at;
}

__extension__ using Wide = unsigned __int128;

constexpr int bit_width(Wide value) {
  const auto high = static_cast<std::uint64_t>(value >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(value));
}

// 10^-k as `value` / 2^`shift`, `value` 128 bits long and cut short (never
// above the true value).
struct Reciprocal {
  Wide value = 0;
  int shift = 0;
};

constexpr std::array<Reciprocal, kIntegerPowers + 1> reciprocals() {
  std::array<Reciprocal, kIntegerPowers + 1> out{};
  for (std::size_t k = 1; k < out.size(); ++k) {
    const std::uint64_t divisor = kTenToThe[k];
    const int shift = 127 + std::bit_width(divisor);
    // Long division of 2^shift, a bit at a time.
    Wide quotient = 0;
    Wide remainder = 1;
    for (int bit = shift - 1; bit >= 0; --bit) {
      remainder <<= 1;
      quotient <<= 1;
      if (remainder >= divisor) {
        remainder -= divisor;
        quotient |= 1;
      }
    }
    out[k] = {quotient, shift};
  }
  return out;
}
constexpr std::array<Reciprocal, kIntegerPowers + 1> kReciprocals = reciprocals();

// `mantissa` (2^52 to 2^53) × 2^`exponent`, a normal double.
double make_double(std::uint64_t mantissa, int exponent) {
  constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
  return std::bit_cast<double>((static_cast<std::uint64_t>(exponent + 52 + 1023) << 52) + mantissa - kHidden);
}

// The double nearest to `digits` × 10^`scale` (ties to even), as from_chars
// gives it, for `digits` below 10^19 and `scale` within ±19; none for the
// few quotients too close to halfway between two doubles to tell here. Most
// coordinates have 17 digits, past what a double holds exactly.
std::optional<double> scaled(std::uint64_t digits, long scale) {
  if (digits == 0) return 0.0;
  if (scale >= 0) {
    // The product is exact in 128 bits: one rounding to 53.
    const Wide exact = static_cast<Wide>(digits) * kTenToThe[static_cast<std::size_t>(scale)];
    const int width = bit_width(exact);
    if (width <= 53) return static_cast<double>(static_cast<std::uint64_t>(exact));
    const int dropped = width - 53;
    auto mantissa = static_cast<std::uint64_t>(exact >> dropped);
    const Wide rest = exact & ((Wide{1} << dropped) - 1);
    const Wide half = Wide{1} << (dropped - 1);
    if (rest > half || (rest == half && (mantissa & 1) != 0)) ++mantissa;
    return make_double(mantissa, dropped);
  }
  // digits × the reciprocal, 192 bits, is below the true product by less
  // than 2^64: its bits from 64 up (`top`) are the true ones, or one less.
  // So the bits dropped below the mantissa's 53 round it as the true ones
  // do, unless those above bit 64 are all ones (a carry may reach the
  // mantissa) or are one short of half (the true rest may be half or more).
  const Reciprocal& reciprocal = kReciprocals[static_cast<std::size_t>(-scale)];
  const Wide high = static_cast<Wide>(digits) * static_cast<std::uint64_t>(reciprocal.value >> 64);
  const Wide low = static_cast<Wide>(digits) * static_cast<std::uint64_t>(reciprocal.value);
  const Wide top = high + (low >> 64);
  const int dropped = bit_width(top) - 53;  // at least 11: the reciprocal has 128 bits
  const Wide all = (Wide{1} << dropped) - 1;
  const Wide rest = top & all;
  if (rest == all || rest == (all >> 1)) return std::nullopt;
  auto mantissa = static_cast<std::uint64_t>(top >> dropped);
  if ((rest >> (dropped - 1)) != 0) ++mantissa;
  return make_double(mantissa, 64 + dropped - reciprocal.shift);
}

// Names of one length mostly differ in their first byte.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
}

// The names of a large object for the duplicate check: open addressing
// over the members' indexes, so that neither a name nor its place moves
// when the member list grows, and the table is one allocation.
class NameTable {
 public:
  // Adds the name of member `index` (`name_of(i)` gives member i's name);
  // false when an earlier member has the same name.
  template <class NameOf>
  bool insert(std::size_t index, const NameOf& name_of) {
    if ((index + 1) * 2 > slots_.size()) grow(index, name_of);
    return place(index, name_of);
  }

 private:
  template <class NameOf>
  bool place(std::size_t index, const NameOf& name_of) {
    const std::string_view name = name_of(index);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask) {
      if (slots_[at] == 0) {
        slots_[at] = static_cast<std::uint32_t>(index + 1);
        return true;
      }
      if (same_name(name_of(slots_[at] - 1), name)) return false;
    }
  }
  // Room for at least four times `count` + 1 members (the table stays at
  // most half full), the first `count` placed again.
  template <class NameOf>
  void grow(std::size_t count, const NameOf& name_of) {
    slots_.assign(std::max<std::size_t>(64, std::bit_ceil((count + 1) * 4)), 0);
    for (std::size_t i = 0; i < count; ++i) (void)place(i, name_of);
  }

  std::vector<std::uint32_t> slots_;  // a member's index + 1, or 0
};

// The bytes a value finds ahead of it when the text has that many left.
constexpr std::size_t kAhead = 4096;

// The members or elements of the containers at one depth, kept from one
// container to the next: an entry moved out of is left empty (an empty
// name, a null value) and is filled again where it stands, neither
// destroyed nor made again.
template <class Entry>
class Pool {
 public:
  void reset() { used_ = 0; }
  // The next entry, empty.
  Entry& add() {
    if (used_ == entries_.size()) {
      ++used_;
      return entries_.emplace_back();
    }
    Entry& entry = entries_[used_++];
    empty(entry);
    return entry;
  }
  [[nodiscard]] std::size_t size() const { return used_; }
  Entry& operator[](std::size_t i) { return entries_[i]; }
  Entry* begin() { return entries_.data(); }
  Entry* end() { return entries_.data() + used_; }

 private:
  // Moved out of, an entry is empty already; one a refused read left
  // filled is emptied.
  static void empty(Member& member) {
    member.first.clear();
    empty(member.second);
  }
  static void empty(ordered_json& value) {
    if (!value.is_null()) value = nullptr;
  }

  std::vector<Entry> entries_;
  std::size_t used_ = 0;
};

// What a checking reader puts where a value would go.
struct Nothing {};

// What a read holds back, and the text it held.
struct Holding {
  const Hold& hold;
  std::string_view text;
};

// `kArriving`: the text is an `ArrivingText`, read as it comes. A text
// there whole is read without a single check for more.
template <bool kBuild, bool kArriving = false>
class Reader {
 public:
  using Out = std::conditional_t<kBuild, ordered_json, Nothing>;

  Reader(const char* at, const char* end, ParseLimits limits) : at_(at), end_(end), limits_(limits) {}

  bool document(Out& out) {
    space();
    if (!value(out, 0)) return false;
    space();
    // An arriving text has ended here (`space` found no more).
    if constexpr (kArriving) {
      if (!arriving_->whole()) return false;
    }
    return at_ == end_;
  }

  // Makes `value` the value of `out`, a null value or a number (read again
  // when it met the end of what had arrived): in its place, where an
  // assignment would make a temporary and destroy what it swapped out.
  // Neither owns anything, so nothing is lost by not destroying it.
  template <class Value>
  static void put(ordered_json& out, Value&& value) {
    std::construct_at(&out, std::forward<Value>(value));
  }

  // One value at the current position inside `depth` open containers,
  // into `out`, a null value.
  bool value(Out& out, std::size_t depth) {
    if constexpr (kArriving) {
      if (static_cast<std::size_t>(end_ - at_) < kAhead) ahead(kAhead);
    }
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        if constexpr (kBuild) {
          std::string text;
          if (!string(&text)) return false;
          put(out, std::move(text));
          return true;
        } else {
          return string(nullptr);
        }
      }
      case 't':
        if constexpr (kBuild) put(out, true);
        return literal("true");
      case 'f':
        if constexpr (kBuild) put(out, false);
        return literal("false");
      case 'n':
        if constexpr (kBuild) put(out, nullptr);
        return literal("null");
      default:
        return number(out);
    }
  }

  const char* at() const { return at_; }
  const char* end() const { return end_; }
  void hold(Holding* holding) { holding_ = holding; }
  // Reads `text` as it arrives; `at_` and `end_` point into it.
  void arriving(const ArrivingText* text) { arriving_ = text; }

 private:
  // Waits for more of an arriving text; false when there is no more.
  bool more() {
    if constexpr (!kArriving) {
      return false;
    } else {
      const std::size_t seen = static_cast<std::size_t>(end_ - arriving_->data());
      const std::size_t size = arriving_->wait_beyond(seen);
      if (size == seen) return false;
      end_ = arriving_->data() + size;
      return true;
    }
  }
  // At least `bytes` ahead, unless the text ends sooner.
  void ahead(std::size_t bytes) {
    while (static_cast<std::size_t>(end_ - at_) < bytes && more()) {
    }
  }

  void space() {
    // Compact text has no white space: most calls end here, inlined.
    if (at_ < end_ && static_cast<unsigned char>(*at_) > ' ') [[likely]] return;
    more_space();
  }
  [[gnu::noinline]] void more_space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
    // White space may go on in what is still to arrive.
    while (at_ == end_ && more()) {
      while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
    }
  }

  // After a member or an element: another follows, the container closed
  // with `close` (both taken), or the text is broken.
  enum class Next { More, Closed, Broken };
  Next after_value(char close) {
    space();
    if (at_ == end_) return Next::Broken;
    if (*at_ == ',' || *at_ == close) return *at_++ == ',' ? Next::More : Next::Closed;
    return Next::Broken;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // The members or elements of a container are read into a list kept for
  // its depth (reused from one container to the next), then moved into a
  // container made at its final size: one allocation each instead of one
  // per doubling, and names are not copied as the storage grows.
  Pool<Member>& members_at(std::size_t depth) {
    while (member_lists_.size() <= depth) member_lists_.push_back(std::make_unique<Pool<Member>>());
    auto& list = *member_lists_[depth];
    list.reset();
    return list;
  }
  std::vector<std::string_view>& names_at(std::size_t depth) {
    while (name_lists_.size() <= depth) name_lists_.push_back(std::make_unique<std::vector<std::string_view>>());
    auto& list = *name_lists_[depth];
    list.clear();
    return list;
  }
  Pool<ordered_json>& elements_at(std::size_t depth) {
    while (element_lists_.size() <= depth) element_lists_.push_back(std::make_unique<Pool<ordered_json>>());
    auto& list = *element_lists_[depth];
    list.reset();
    return list;
  }

  bool object(Out& out, std::size_t depth) {
    if (depth > limits_.max_depth) return false;
    ++at_;  // '{'
    // Made from its type: `ordered_json::object()` goes through the
    // constructor from an initializer list, which looks at an empty list.
    if constexpr (kBuild) put(out, ordered_json::value_t::object);
    space();
    if (at_ < end_ && *at_ == '}') {
      ++at_;
      return true;
    }
    if constexpr (kBuild) {
      return members(out, depth);
    } else {
      return names_only(depth);
    }
  }

  bool members(ordered_json& out, std::size_t depth) {
    Pool<Member>& read = members_at(depth);
    NameTable names;  // once it holds more than a few
    const auto name_of = [&](std::size_t i) { return std::string_view(read[i].first); };
    for (;;) {
      space();
      if (at_ == end_ || *at_ != '"') return false;
      Member& member = read.add();
      std::string& name = member.first;
      if (!string(&name)) return false;
      const std::size_t count = read.size() - 1;  // members before this one
      if (count < kScanMembers) {
        for (std::size_t i = 0; i < count; ++i) {
          if (same_name(read[i].first, name)) return false;
        }
      } else if (!names.insert(count, name_of)) {
        return false;
      }
      space();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      space();
      if (depth == 1 && holding_ != nullptr && name == holding_->hold.name && at_ < end_ &&
          (*at_ == '{' || *at_ == '[') && !built_anyway(read)) {
        if (!held_value(member.second, depth)) return false;
      } else if (!value(member.second, depth)) {
        return false;
      }
      const Next next = after_value('}');
      if (next == Next::More) continue;
      if (next == Next::Closed) {
        auto& members = static_cast<std::vector<ordered_json::object_t::value_type>&>(
            out.get_ref<ordered_json::object_t&>());
        members.reserve(read.size());
        for (Member& each : read) members.emplace_back(std::move(each.first), std::move(each.second));
        read.reset();
        return true;
      }
      return false;
    }
  }

  // Whether the members read before the held one ask for it to be built.
  bool built_anyway(Pool<Member>& read) const {
    const Hold& hold = holding_->hold;
    if (hold.unless_value == nullptr) return false;
    return std::any_of(read.begin(), read.end() - 1, [&](const Member& member) {
      return member.first == hold.unless_name && json_equal(member.second, *hold.unless_value);
    });
  }

  // The value of the held member: checked, and built only when its text is
  // shorter than the hold asks for (it then reads as any other member).
  bool held_value(ordered_json& out, std::size_t depth) {
    const char* start = at_;
    Reader<false, kArriving> checker(at_, end_, limits_);
    checker.arriving(arriving_);
    Nothing nothing;
    const bool checked = checker.value(nothing, depth);
    end_ = checker.end();
    if (!checked) return false;
    if (static_cast<std::size_t>(checker.at() - start) < holding_->hold.min_bytes) return value(out, depth);
    holding_->text = std::string_view(start, static_cast<std::size_t>(checker.at() - start));
    at_ = checker.at();
    return true;
  }

  // The same rules as `members` for an object that is only checked: names
  // are views into the text, or into `spelled_` when they hold an escape.
  bool names_only(std::size_t depth) {
    std::vector<std::string_view>& read = names_at(depth);
    NameTable names;
    const auto name_of = [&](std::size_t i) { return read[i]; };
    for (;;) {
      space();
      if (at_ == end_ || *at_ != '"') return false;
      std::string_view name;
      if (!name_view(name)) return false;
      const std::size_t count = read.size();  // members before this one
      if (count < kScanMembers) {
        for (std::size_t i = 0; i < count; ++i) {
          if (same_name(read[i], name)) return false;
        }
      }
      read.push_back(name);
      if (count >= kScanMembers && !names.insert(count, name_of)) return false;
      space();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      space();
      Nothing nothing;
      if (!value(nothing, depth)) return false;
      const Next next = after_value('}');
      if (next == Next::More) continue;
      if (next == Next::Closed) {
        read.clear();
        return true;
      }
      return false;
    }
  }

  bool name_view(std::string_view& out) {
    const char* start = at_;
    bool escaped = false;
    if (!string(nullptr, &escaped)) return false;
    if (!escaped) {
      out = std::string_view(start + 1, static_cast<std::size_t>(at_ - start - 2));
      return true;
    }
    at_ = start;
    std::string& spelled = spelled_.emplace_back();
    if (!string(&spelled)) return false;
    out = spelled;
    return true;
  }

  bool array(Out& out, std::size_t depth) {
    if (depth > limits_.max_depth) return false;
    ++at_;  // '['
    if constexpr (kBuild) put(out, ordered_json::value_t::array);
    space();
    if (at_ < end_ && *at_ == ']') {
      ++at_;
      return true;
    }
    if constexpr (kBuild) {
      return elements(out, depth);
    } else {
      for (;;) {
        space();
        Nothing nothing;
        if (!value(nothing, depth)) return false;
        const Next next = after_value(']');
        if (next == Next::More) continue;
        if (next == Next::Closed) {
          return true;
        }
        return false;
      }
    }
  }

  bool elements(ordered_json& out, std::size_t depth) {
    Pool<ordered_json>& read = elements_at(depth);
    for (;;) {
      space();
      if (!value(read.add(), depth)) return false;
      const Next next = after_value(']');
      if (next == Next::More) continue;
      if (next == Next::Closed) {
        auto& elements = out.get_ref<ordered_json::array_t&>();
        elements.reserve(read.size());
        for (ordered_json& element : read) elements.push_back(std::move(element));
        read.reset();
        return true;
      }
      return false;
    }
  }

  // Four hexadecimal digits, or -1.
  long hex4() {
    if (end_ - at_ < 4) return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *at_++;
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value |= c - 'A' + 10;
      } else {
        return -1;
      }
    }
    return value;
  }

  static void put_utf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // The length of the well-formed UTF-8 sequence at `at_` (lead byte 0x80
  // or above), or 0.
  std::size_t utf8_length() const {
    const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(at_[i]); };
    const std::ptrdiff_t left = end_ - at_;
    const auto tail = [&](std::ptrdiff_t i) { return (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && tail(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
      if (left < 3 || !tail(1) || !tail(2)) return 0;
      if (lead == 0xE0 && byte(1) < 0xA0) return 0;
      if (lead == 0xED && byte(1) > 0x9F) return 0;
      return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      if (left < 4 || !tail(1) || !tail(2) || !tail(3)) return 0;
      if (lead == 0xF0 && byte(1) < 0x90) return 0;
      if (lead == 0xF4 && byte(1) > 0x8F) return 0;
      return 4;
    }
    return 0;
  }

  // A string at `at_` (a '"'), decoded into `out` unless that is null;
  // `escaped` (when given) tells whether it held an escape.
  bool string(std::string* out, bool* escaped = nullptr) {
    ++at_;  // '"'
    const char* run = at_;
    for (;;) {
      if (at_ == end_ && !more()) return false;
      const auto byte = static_cast<unsigned char>(*at_);
      if (byte == '"') {
        if (out != nullptr) out->append(run, static_cast<std::size_t>(at_ - run));
        ++at_;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte < 0x80 && byte != '\\') {
        ++at_;
        continue;
      }
      if (byte >= 0x80) {
        if constexpr (kArriving) ahead(4);
        const std::size_t length = utf8_length();
        if (length == 0) return false;
        at_ += length;
        continue;
      }
      // An escape: at most "\\uD83D\\uDE00" long.
      if constexpr (kArriving) ahead(12);
      if (escaped != nullptr) *escaped = true;
      if (out != nullptr) out->append(run, static_cast<std::size_t>(at_ - run));
      ++at_;
      if (at_ == end_) return false;
      const char kind = *at_++;
      // A checking read only needs to know the escape is well formed.
      std::string ignored;
      std::string& into = out != nullptr ? *out : ignored;
      switch (kind) {
        case '"': into.push_back('"'); break;
        case '\\': into.push_back('\\'); break;
        case '/': into.push_back('/'); break;
        case 'b': into.push_back('\b'); break;
        case 'f': into.push_back('\f'); break;
        case 'n': into.push_back('\n'); break;
        case 'r': into.push_back('\r'); break;
        case 't': into.push_back('\t'); break;
        case 'u': {
          const long first = hex4();
          if (first < 0) return false;
          unsigned long code = static_cast<unsigned long>(first);
          if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a lone low surrogate
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
            at_ += 2;
            const long second = hex4();
            if (second < 0xDC00 || second > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned long>(second) - 0xDC00);
          }
          put_utf8(into, code);
          break;
        }
        default:
          return false;
      }
      run = at_;
    }
  }

  bool number(Out& out) {
    if constexpr (!kArriving) {
      return number_token(out);
    } else {
      const char* start = at_;
      for (;;) {
        const bool read = number_token(out);
        // A number that ran into the end of what arrived may go on.
        if (at_ != end_ || !more()) return read;
        at_ = start;
      }
    }
  }

  bool number_token(Out& out) {
    const char* start = at_;
    bool negative = false;
    if (*at_ == '-') {
      negative = true;
      ++at_;
    }
    if (at_ == end_) return false;
    const char* integer = at_;
    // The number's digits, integer and fraction, while there are at most 19.
    [[maybe_unused]] std::uint64_t digits = 0;
    if (*at_ == '0') {
      ++at_;
    } else if (*at_ >= '1' && *at_ <= '9') {
      if constexpr (kBuild) {
        digits = static_cast<std::uint64_t>(*at_ - '0');
        at_ = digit_run(at_ + 1, end_, digits);
      } else {
        at_ = digits_end(at_ + 1, end_);
      }
    } else {
      return false;
    }
    const std::ptrdiff_t integer_digits = at_ - integer;
    const char* fraction = at_;
    std::ptrdiff_t fraction_digits = 0;
    [[maybe_unused]] bool floating = false;
    [[maybe_unused]] bool exponent = false;
    if (at_ < end_ && *at_ == '.') {
      floating = true;
      ++at_;
      fraction = at_;
      if constexpr (kBuild) {
        at_ = digit_run(at_, end_, digits);
      } else {
        at_ = digits_end(at_, end_);
      }
      fraction_digits = at_ - fraction;
      if (fraction_digits == 0) return false;
    }
    // The exponent's value while it has at most a few digits (else none).
    [[maybe_unused]] std::optional<int> power = 0;
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
      floating = true;
      exponent = true;
      ++at_;
      bool below = false;
      if (at_ < end_ && (*at_ == '+' || *at_ == '-')) below = *at_++ == '-';
      const char* first = at_;
      int value = 0;
      while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
        if (at_ - first < 6) value = value * 10 + (*at_ - '0');
        ++at_;
      }
      if (at_ == first) return false;
      power = at_ - first <= 6 ? std::optional<int>(below ? -value : value) : std::nullopt;
    }
    if constexpr (!kBuild) {
      // Only a float can be refused (when it overflows), and a number
      // without an exponent whose integer part has at most 308 digits stays
      // below the largest double.
      (void)out;
      if (!exponent && integer_digits <= 308) return true;
      return finite(start).has_value();
    } else {
      // A number of at most 19 digits is read here as one integer.
      if (integer_digits + fraction_digits <= kIntegerDigits) {
        if (!floating) {
          if (!negative) {
            put(out, digits);
            return true;
          }
          if (digits <= kNegativeLimit) {
            // Two's complement wraps 2^63 to the lowest int64.
            put(out, static_cast<std::int64_t>(0 - digits));
            return true;
          }
        } else if (power) {
          // Both the digits and the power of ten are exact doubles, so one
          // rounding gives the nearest double, as from_chars does.
          const long scale = static_cast<long>(*power) - fraction_digits;
          if (digits <= kExactDigits && scale >= -kExactPowers && scale <= kExactPowers) {
            double value = static_cast<double>(digits);
            value = scale < 0 ? value / kPowersOfTen[-scale] : value * kPowersOfTen[scale];
            put(out, negative ? -value : value);
            return true;
          }
          if (scale >= -kIntegerPowers && scale <= kIntegerPowers) {
            if (const std::optional<double> value = scaled(digits, scale)) {
              put(out, negative ? -*value : *value);
              return true;
            }
          }
        }
      }
      if (!floating) {
        if (negative) {
          std::int64_t value = 0;
          const auto [end, error] = std::from_chars(start, at_, value);
          if (error == std::errc() && end == at_) {
            put(out, value);
            return true;
          }
        } else {
          std::uint64_t value = 0;
          const auto [end, error] = std::from_chars(start, at_, value);
          if (error == std::errc() && end == at_) {
            put(out, value);
            return true;
          }
        }
      }
      const std::optional<double> value = finite(start);
      if (!value) return false;
      put(out, *value);
      return true;
    }
  }

  // The float that the number from `start` to `at_` reads as, or none when
  // it overflows.
  std::optional<double> finite(const char* start) const {
    double value = 0;
    const auto [end, error] = std::from_chars(start, at_, value);
    if (error == std::errc() && end == at_) {
      if (!std::isfinite(value)) return std::nullopt;
      return value;
    }
    // Out of range: an overflow is refused, an underflow reads as strtod
    // reads it (zero or the nearest subnormal).
    const std::string token(start, at_);
    const double read = std::strtod(token.c_str(), nullptr);
    if (!std::isfinite(read)) return std::nullopt;
    return read;
  }

  const char* at_;
  const char* end_;
  ParseLimits limits_;
  // One list per depth, each held apart, so that a deeper list added while
  // a shallower one is being filled leaves it where it is.
  std::vector<std::unique_ptr<Pool<Member>>> member_lists_;
  std::vector<std::unique_ptr<Pool<ordered_json>>> element_lists_;
  std::vector<std::unique_ptr<std::vector<std::string_view>>> name_lists_;
  // Names with escapes, decoded, for a checking read.
  std::deque<std::string> spelled_;
  Holding* holding_ = nullptr;
  const ArrivingText* arriving_ = nullptr;
};

}  // namespace quick_reader

namespace {

// A reader's whole document into `value`; false when refused, or when an
// allocation failed on the way.
template <class Reader, class Value>
bool read_whole(Reader& reader, Value& value) {
  try {
    return reader.document(value);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<nlohmann::ordered_json> read_strict_ordered(std::string_view text, ParseLimits limits) {
  nlohmann::ordered_json value;
  quick_reader::Reader<true> reader(text.data(), text.data() + text.size(), limits);
  if (!read_whole(reader, value)) return std::nullopt;
  return value;
}

bool check_strict(std::string_view text, ParseLimits limits) {
  quick_reader::Nothing nothing;
  quick_reader::Reader<false> reader(text.data(), text.data() + text.size(), limits);
  return read_whole(reader, nothing);
}

std::optional<HoldingRead> read_strict_holding(std::string_view text, const Hold& hold, ParseLimits limits) {
  HoldingRead read;
  quick_reader::Holding holding{.hold = hold, .text = {}};
  quick_reader::Reader<true> reader(text.data(), text.data() + text.size(), limits);
  reader.hold(&holding);
  if (!read_whole(reader, read.value)) return std::nullopt;
  read.held = holding.text;
  return read;
}

std::optional<nlohmann::ordered_json> read_strict_ordered(const ArrivingText& text, ParseLimits limits) {
  nlohmann::ordered_json value;
  const char* data = text.data();
  quick_reader::Reader<true, true> reader(data, data + text.wait_beyond(0), limits);
  reader.arriving(&text);
  if (!read_whole(reader, value)) return std::nullopt;
  return value;
}

std::optional<HoldingRead> read_strict_holding(const ArrivingText& text, const Hold& hold, ParseLimits limits) {
  HoldingRead read;
  quick_reader::Holding holding{.hold = hold, .text = {}};
  const char* data = text.data();
  quick_reader::Reader<true, true> reader(data, data + text.wait_beyond(0), limits);
  reader.hold(&holding);
  reader.arriving(&text);
  if (!read_whole(reader, read.value)) return std::nullopt;
  read.held = holding.text;
  return read;
}

void ArrivingText::arrived(std::size_t size) {
  state_.store(size & kSize, std::memory_order_release);
  // The first bytes wake a reader at once: it waits for them from the start.
  if (woken_at_ != 0 && size - woken_at_ < kWakeBytes) return;
  woken_at_ = size;
  state_.notify_all();
}

void ArrivingText::ended(bool whole) {
  const std::uint64_t size = state_.load(std::memory_order_relaxed) & kSize;
  state_.store(size | kEnded | (whole ? kWhole : 0), std::memory_order_release);
  state_.notify_all();
}

std::size_t ArrivingText::wait_beyond(std::size_t seen) const {
  for (;;) {
    const std::uint64_t state = state_.load(std::memory_order_acquire);
    if ((state & kSize) > seen || (state & kEnded) != 0) return static_cast<std::size_t>(state & kSize);
    state_.wait(state, std::memory_order_acquire);
  }
}

std::optional<nlohmann::ordered_json> build_held(std::string_view held, ParseLimits limits) {
  // The held value sat inside the top-level object, one level down.
  if (limits.max_depth == 0) return std::nullopt;
  return read_strict_ordered(held, ParseLimits{.max_depth = limits.max_depth - 1});
}

}  // namespace quro_core::kit
