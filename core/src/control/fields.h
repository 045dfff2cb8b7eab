// Reading the classroom service's records by the rules they all share.
//
// A record comes either as a JSON object, read by keys, or as a JSON array of
// its values in member order, read by position:
// - keys are matched exactly (bytes and case); keys the record does not know
//   are skipped with whatever value they hold;
// - a known key given twice fails the record. The strict reader (kit/json.h)
//   already refuses every repeated key of a document, at any depth, before a
//   record sees it, so the parsed object here can hold each key once only;
// - every key is required unless the reader asks for an optional or
//   defaulted member, and null never stands in for a required value;
// - integers must be JSON integers (no fraction, no exponent, not text)
//   within the member's width;
// - the array form holds exactly one value per member, optional members
//   included (as null or the value), unless the record lets trailing members
//   be left out (`of` with `fewest`): those then read as absent.
// Failures are short English reasons that name the member; callers turn them
// into the one message for the user, "服务返回的数据格式不正确".
//
// Usage, in a record's `from_json`:
//   static constexpr std::string_view kKeys[] = {"id", "title"};
//   QURO_TRY(const Fields fields, Fields::of(value, kKeys));
//   QURO_TRY(course.id, fields.text("id"));
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/result.h"

namespace quro_core::control {

class Fields {
 public:
  // The members of `value` named by `keys` (in member order). Fails when
  // `value` is neither an object nor an array of exactly `keys.size()`
  // values. `keys` and `value` must outlive the `Fields`.
  static Result<Fields> of(const nlohmann::json& value, std::span<const std::string_view> keys);
  // The same, but an array may stop after `fewest` values; the members it
  // leaves out read as absent, so they take their defaults or are none.
  static Result<Fields> of(const nlohmann::json& value, std::span<const std::string_view> keys,
                           std::size_t fewest);

  // The value of member `key`, or null when the object lacks it. `key` must
  // be one of the record's keys.
  const nlohmann::json* find(std::string_view key) const;

  // A required member of that JSON type.
  Result<std::string> text(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  Result<std::int64_t> int64(std::string_view key) const;
  Result<std::int32_t> int32(std::string_view key) const;
  Result<std::uint32_t> uint32(std::string_view key) const;
  Result<std::uint8_t> uint8(std::string_view key) const;
  // A required member read by `reader` (an enumeration's reader, say).
  template <class Reader>
  auto read(std::string_view key, Reader&& reader) const
      -> decltype(reader(std::declval<const nlohmann::json&>())) {
    QURO_TRY(const nlohmann::json* value, required(key));
    return reader(*value);
  }

  // Defaulted members: `fallback` (or the empty list) when the key is
  // absent; null and values of another type still fail.
  Result<std::string> text_or(std::string_view key, std::string_view fallback) const;
  Result<std::int64_t> int64_or(std::string_view key, std::int64_t fallback) const;
  Result<std::uint32_t> uint32_or(std::string_view key, std::uint32_t fallback) const;
  Result<std::vector<std::string>> texts_or_empty(std::string_view key) const;

  // Optional members: none when the key is absent or holds null.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_int64(std::string_view key) const;
  Result<std::optional<std::uint32_t>> optional_uint32(std::string_view key) const;

  // A nested record, read by `Record::from_json`.
  template <class Record>
  Result<Record> record(std::string_view key) const {
    QURO_TRY(const nlohmann::json* value, required(key));
    return Record::from_json(*value);
  }
  // A nested record that is none when the key is absent or null.
  template <class Record>
  Result<std::optional<Record>> optional_record(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<Record>();
    QURO_TRY(Record read, Record::from_json(*value));
    return std::optional<Record>(std::move(read));
  }
  // A nested record that is `fallback` when the key is absent; null fails.
  template <class Record>
  Result<Record> record_or(std::string_view key, Record fallback) const {
    if (find(key) == nullptr) return fallback;
    return record<Record>(key);
  }
  // A JSON array of records; the first that fails fails the list.
  template <class Record>
  Result<std::vector<Record>> records(std::string_view key) const {
    QURO_TRY(const nlohmann::json* value, required(key));
    return read_list<Record>(*value, key);
  }
  // The same, an empty list when the key is absent; null fails.
  template <class Record>
  Result<std::vector<Record>> records_or_empty(std::string_view key) const {
    if (find(key) == nullptr) return std::vector<Record>();
    return records<Record>(key);
  }

  // A JSON array read element by element into a list that starts empty.
  template <class Record>
  static Result<std::vector<Record>> read_list(const nlohmann::json& value, std::string_view what) {
    if (!value.is_array()) return fail(std::string(what) + " must be an array");
    std::vector<Record> list;
    list.reserve(value.size());
    for (const nlohmann::json& element : value) {
      QURO_TRY(Record read, Record::from_json(element));
      list.push_back(std::move(read));
    }
    return list;
  }

 private:
  Fields(std::span<const std::string_view> keys, std::vector<const nlohmann::json*> values)
      : keys_(keys), values_(std::move(values)) {}

  // The member's value; fails when it is absent.
  Result<const nlohmann::json*> required(std::string_view key) const;

  std::span<const std::string_view> keys_;
  std::vector<const nlohmann::json*> values_;  // one per key, null when absent
};

// An integer of the signed 64-bit range held by `value` (a JSON integer, no
// fraction or exponent), or none.
std::optional<std::int64_t> json_int64(const nlohmann::json& value);

}  // namespace quro_core::control
