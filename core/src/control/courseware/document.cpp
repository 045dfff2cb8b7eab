/*
 * Keeps a courseware state, an object of "path" and "data", in a record with its revision and
 * hash, and changes it by patches. A patch from diff is what apply takes; null in it means
 * removal, which is why plain refuses null inside a state. commit ties the parts together: it
 * checks sender, revision and patch, applies the patch, validates and hashes the result, and only
 * then writes the record. The functions work on the JSON passed to them and share nothing else.
 */
#include "control/courseware/document.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "kit/crypto.h"
#include "kit/json.h"
#include "kit/json_access.h"
#include "kit/json_number.h"
#include "scene/web_address.h"

namespace quro_core::control::courseware {
namespace {

using kit::json_access::member;
using nlohmann::ordered_json;

// A revision text as a number: decimal digits with an optional leading "+",
// within 64 bits; none for anything else.
std::optional<std::uint64_t> decimal_revision(const ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  // std::from_chars takes no leading plus, so one is cut off here: "+7" reads as 7, while "++7"
  // fails the digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Digits alone may still not fit: "18446744073709551616" is one past the largest value and gives
  // none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

bool valid_path(std::string_view path) { return quro_core::scene::web_address::valid_page_path(path); }

ordered_json empty() {
  ordered_json state = ordered_json::object();
  state["path"] = "";
  state["data"] = ordered_json::object();
  return state;
}

// Rebuilds the value with object keys in order at every level, while arrays keep the order of
// their elements. ordered_json holds members as inserted, so inserting them sorted is enough:
// {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
ordered_json sorted(const ordered_json& value) {
  if (value.is_array()) {
    ordered_json copy = ordered_json::array();
    for (const ordered_json& element : value) copy.push_back(sorted(element));
    return copy;
  }
  if (!value.is_object()) return value;
  std::vector<std::pair<std::string_view, const ordered_json*>> members;
  members.reserve(value.size());
  for (const auto& [key, member] : value.items()) members.emplace_back(key, &member);
  // std::string_view compares as unsigned bytes through char_traits<char>,
  // which is UTF-8 code point order.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  ordered_json copy = ordered_json::object();
  for (const auto& [key, member] : members) copy[std::string(key)] = sorted(*member);
  return copy;
}

Result<std::string> canonical(const ordered_json& value) { return kit::canonical_dump(value); }

Result<std::string> hash(const ordered_json& value) {
  QURO_TRY(std::string text, canonical(value));
  return kit::sha256_hex(text);
}

// Yields the patch that leads from before to after. {"a":1,"b":2} to {"a":1,"c":3} gives
// {"b":null,"c":3}, and equal objects give {}. Only objects are compared member by member; a
// changed array is sent whole.
ordered_json diff(const ordered_json& before, const ordered_json& after) {
  if (!before.is_object() || !after.is_object()) return after;
  ordered_json patch = ordered_json::object();
  for (const auto& [key, old_value] : before.items()) {
    const ordered_json* new_value = member(after, key);
    if (new_value == nullptr) {
      patch[key] = nullptr;
    } else if (kit::json_equal(old_value, *new_value)) {
      continue;
    } else if (old_value.is_object() && new_value->is_object()) {
      patch[key] = courseware::diff(old_value, *new_value);
    } else {
      patch[key] = *new_value;
    }
  }
  for (const auto& [key, new_value] : after.items()) {
    if (member(before, key) == nullptr) patch[key] = new_value;
  }
  return patch;
}

// Returns a patched copy and leaves target as it was. {"a":{"x":1,"y":2}} with the patch
// {"a":{"x":null,"z":3}} becomes {"a":{"y":2,"z":3}}.
ordered_json apply(const ordered_json& target, const ordered_json& patch) {
  if (!patch.is_object()) return patch;
  ordered_json result = target.is_object() ? target : ordered_json::object();
  for (const auto& [key, change] : patch.items()) {
    if (change.is_null()) {
      result.erase(key);
      continue;
    }
    const ordered_json* current = member(result, key);
    // A missing member goes in as null, so an object patch starts from an empty object and its
    // inner nulls vanish: {"n":{"k":null}} on {} gives {"n":{}}. The qualified name keeps
    // argument-dependent lookup from considering std::apply too.
    result[key] = courseware::apply(current ? *current : ordered_json(nullptr), change);
  }
  return result;
}

Result<void> plain(const ordered_json& value, int depth) {
  // Plain values count as a level too. With a limit of 2, the 1 in {"a":{"b":1}} sits at depth 2
  // and passes; one object more around it fails.
  if (depth > kMaxDataDepth) return fail("课件状态层级过深");
  if (value.is_null()) return fail("课件状态不能包含 null");
  if (value.is_object() || value.is_array()) {
    for (const ordered_json& element : value) QURO_TRY_VOID(plain(element, depth + 1));
  }
  return {};
}

Result<void> validate(const ordered_json& value) {
  const ordered_json* path = member(value, "path");
  if (path == nullptr || !path->is_string()) return fail("课件页面无效");
  const ordered_json* data = member(value, "data");
  // Both members are known to exist once the size is compared, so a size of 2 rules out any
  // further member.
  if (!valid_path(path->get_ref<const std::string&>()) || data == nullptr || !data->is_object() ||
      value.size() != 2) {
    return fail("课件状态格式无效");
  }
  QURO_TRY_VOID(plain(*data, 0));
  const auto text = canonical(value);
  if (!text) return fail("课件状态格式无效");
  if (text->size() > kMaxStateBytes) return fail("课件状态超过 32 KB");
  return {};
}

// Text that is no revision gives 0, the same as "0"; commit must tell the two apart and so calls
// decimal_revision itself.
std::uint64_t number(const ordered_json& value) { return decimal_revision(value).value_or(0); }

// Returns a copy, so a commit on it does not reach material. A stored object is handed back
// unchecked; without one the record starts at "0", and its first commit makes it "1".
ordered_json record(const ordered_json& material) {
  const ordered_json* stored = member(material, "courseware");
  if (stored != nullptr && stored->is_object()) return *stored;
  ordered_json made = ordered_json::object();
  made["revision"] = "0";
  made["state"] = empty();
  // The empty state always has a canonical text.
  made["hash"] = hash(made["state"]).value_or(std::string());
  return made;
}

Result<void> commit(ordered_json& record, const ordered_json& command, std::string_view sender, bool teacher,
                    const ordered_json& participants, std::string_view at) {
  if (!teacher) {
    const auto chosen = controller(participants);
    if (!chosen || *chosen != sender) return fail("老师尚未授权你操作课件");
  }
  const ordered_json* expected = member(command, "expectedRevision");
  const ordered_json* revision = member(record, "revision");
  // The revisions are compared as JSON values, not as numbers, so "5" and "+5" do not match. Two
  // missing ones do match here but are refused just below.
  const bool same_revision = (expected == nullptr && revision == nullptr) ||
                             (expected != nullptr && revision != nullptr && kit::json_equal(*expected, *revision));
  if (!same_revision) return fail("课件状态已更新，请重试");
  // A revision that does not read as a number would otherwise count as 0
  // and start over at "1", so two different states could share a revision.
  const auto current = revision ? decimal_revision(*revision) : std::nullopt;
  // The largest value is refused because adding 1 would wrap round to 0.
  if (!current || *current == std::numeric_limits<std::uint64_t>::max()) return fail("课件状态版本无效");

  const ordered_json* patch = member(command, "patch");
  if (patch == nullptr || !patch->is_object()) return fail("课件状态变化无效");
  const auto patch_text = canonical(*patch);
  if (!patch_text || patch_text->size() > kMaxPatchBytes) return fail("课件状态变化无效");

  const ordered_json* state = member(record, "state");
  // The patch goes into a separate value, so a failure in the checks that follow leaves the record
  // untouched.
  ordered_json next = courseware::apply(state ? *state : ordered_json(nullptr), *patch);
  QURO_TRY_VOID(validate(next));
  QURO_TRY(std::string next_hash, hash(next));
  const ordered_json* claimed = member(command, "hash");
  // The sender states the hash of the state it expects; a match shows that both sides reached the
  // same canonical text.
  if (claimed == nullptr || !claimed->is_string() || claimed->get_ref<const std::string&>() != next_hash) {
    return fail("课件状态校验失败");
  }

  // Nothing can be refused from here on, so state, hash and revision change together. The new
  // revision is written without a plus: "+7" is followed by "8".
  record["state"] = std::move(next);
  record["hash"] = std::move(next_hash);
  record["revision"] = std::to_string(*current + 1);
  record["by"] = std::string(sender);
  record["at"] = std::string(at);
  return {};
}

}  // namespace quro_core::control::courseware
