// A test filter written by hand fails the run where one of its parts names
// no test of the program: with `MediaWatch.*:MediaWach.*` the first part's
// tests ran and passed, and the typo (or a suite renamed since) went unseen.
// Each part of the filter, the positive ones and those after the '-' alike,
// must match a test of the program (of any shard, disabled ones too).
// Linked into every test program (cmake/TestHomes.cmake).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Whether `name` matches `pattern` as GoogleTest reads a filter's pattern:
// '*' any text, '?' any one character.
bool matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The parts of a filter ("A.*:B.*-C.x:D.*"), in order, without empty ones,
// split as GoogleTest splits them: the first '-' starts the negative
// patterns, and a later '-' is a character of a pattern (so a negative part
// written "C.x-D.y" excludes nothing, and matches no test either).
std::vector<std::string> parts_of(const std::string& filter) {
  std::vector<std::string> parts;
  std::string part;
  bool negative = false;
  for (const char c : filter) {
    if (c == ':' || (c == '-' && !negative)) {
      negative = negative || c == '-';
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Judged as a run begins, before GoogleTest sets up anything: a filter that
// matches nothing at all runs no environment and no test, and fails too.
class FilterParts : public ::testing::EmptyTestEventListener {
 public:
  void OnTestIterationStart(const ::testing::UnitTest& unit, int) override {
    const std::string filter = GTEST_FLAG_GET(filter);
    if (filter.empty() || filter == "*") return;
    std::vector<std::string> names;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
      const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
      for (int t = 0; t < suite.total_test_count(); ++t) {
        names.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(t)->name());
      }
    }
    for (const std::string& part : parts_of(filter)) {
      bool found = false;
      for (const std::string& name : names) {
        if (matches(part, name)) {
          found = true;
          break;
        }
      }
      if (!found) ADD_FAILURE() << "the test filter's part \"" << part << "\" matches no test of this program";
    }
  }
};

// Appended before main: the listeners are GoogleTest's own lasting object.
[[maybe_unused]] const bool filter_parts_listened = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FilterParts);
  return true;
}();

}  // namespace
