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

// One pattern of a filter, and whether it comes after the '-'.
struct Part {
  std::string pattern;
  bool negative = false;
};

// The parts of a filter ("A.*:B.*-C.x:D.*"), in order, without empty ones,
// split as GoogleTest splits them: the first '-' starts the negative
// patterns, and a later '-' is a character of a pattern (so a negative part
// written "C.x-D.y" excludes nothing, and matches no test either).
std::vector<Part> parts_of(const std::string& filter) {
  std::vector<Part> parts;
  Part part;
  for (const char c : filter) {
    if (c == ':' || (c == '-' && !part.negative)) {
      if (!part.pattern.empty()) parts.push_back(part);
      part.pattern.clear();
      part.negative = part.negative || c == '-';
    } else {
      part.pattern.push_back(c);
    }
  }
  if (!part.pattern.empty()) parts.push_back(part);
  return parts;
}

bool any_matches(std::string_view pattern, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (matches(pattern, name)) return true;
  }
  return false;
}

// Judged as a run begins, before GoogleTest sets up anything: a filter that
// matches nothing at all runs no environment and no test, and fails too. A
// part after the '-' must take out a test the parts before it let in:
// `MediaWatch.*-MediaWatchdog.Slow` names a test, and excludes none.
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
    const std::vector<Part> parts = parts_of(filter);
    // The tests the positive parts let in (all of them where there are none).
    std::vector<std::string> let_in;
    bool any_positive = false;
    for (const Part& part : parts) any_positive = any_positive || !part.negative;
    for (const std::string& name : names) {
      bool in = !any_positive;
      for (const Part& part : parts) in = in || (!part.negative && matches(part.pattern, name));
      if (in) let_in.push_back(name);
    }
    for (const Part& part : parts) {
      if (!any_matches(part.pattern, names)) {
        ADD_FAILURE() << "the test filter's part \"" << part.pattern << "\" matches no test of this program";
      } else if (part.negative && !any_matches(part.pattern, let_in)) {
        ADD_FAILURE() << "the test filter's part \"" << part.pattern
                      << "\" after the '-' takes out no test that the parts before it let in";
      }
    }
  }
};

// Appended before main: the listeners are GoogleTest's own lasting object.
[[maybe_unused]] const bool filter_parts_listened = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FilterParts);
  return true;
}();

}  // namespace
