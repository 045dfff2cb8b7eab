// Reading one service record from JSON text in a test, the way an answer is
// read: strictly (a repeated key anywhere fails), then by the record's own
// rules. Tables of cases use `reads`; tests of values use `read`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/result.h"

namespace quro_test {

// The record `text` holds, or the reason it holds none.
template <class Record>
quro_core::Result<Record> read_record_text(std::string_view text) {
  auto value = quro_core::kit::parse_strict(text);
  if (!value) return quro_core::fail(value.error());
  return Record::from_json(*value);
}

// One row of a table: a JSON text and whether it reads.
struct RecordCase {
  const char* name;
  std::string text;
  bool reads;
};

// Checks every row of `cases` against `Record`.
template <class Record>
void expect_record_cases(std::initializer_list<RecordCase> cases) {
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = read_record_text<Record>(c.text);
    EXPECT_EQ(record.has_value(), c.reads) << c.text << (record ? "" : "\n  " + record.error());
  }
}

// The record `text` holds; a failed read fails the test and gives the
// record's default value.
template <class Record>
Record read_record_or_fail(std::string_view text) {
  auto record = read_record_text<Record>(text);
  EXPECT_TRUE(record.has_value()) << text << "\n  " << (record ? "" : record.error());
  return record ? *record : Record{};
}

}  // namespace quro_test
