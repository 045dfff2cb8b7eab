/*
 * Reads the loosely filled fields of a student file and turns them into values fit to show. Dates
 * are parsed strictly, blank text counts as missing, and `particulars` uses both rules to list
 * only the rows that have something to say. Bad input gives an empty result rather than an error.
 */
#include "workspace/product/family/particulars.h"

#include <fmt/format.h>

#include "kit/text.h"
#include "kit/url.h"
#include "workspace/product/family/family.h"

namespace workspace::product::family {
namespace {

// The digits of `text` as a number when it is 1 to `most` ASCII digits.
std::optional<int> digits(std::string_view text, std::size_t most) {
  // The length limit also keeps the sum below within `int`: callers allow four digits at most, so
  // the value cannot pass 9999.
  if (text.empty() || text.size() > most) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (!quro_core::kit::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Expects year, month and day split by hyphens, with a four-digit year and one or two digits for
// the others. "2024-9-1" is accepted; "24-09-01" is not, nor is "2024-09-01T08:00", because
// everything after the second hyphen must be the day.
std::optional<std::chrono::year_month_day> file_date(std::string_view text) {
  const auto first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto year = text.substr(0, first);
  if (year.size() != 4) return std::nullopt;
  const auto y = digits(year, 4);
  const auto m = digits(text.substr(first + 1, second - first - 1), 2);
  const auto d = digits(text.substr(second + 1), 2);
  if (!y || !m || !d) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                                         std::chrono::day(static_cast<unsigned>(*d))};
  // Digits alone do not make a date: "2024-02-30" passes the checks above and is refused here.
  if (!date.ok()) return std::nullopt;
  return date;
}

bool written(std::string_view text) { return !quro_core::kit::trim_unicode_white_space(text).empty(); }
// Without this overload a `std::string` argument would be ambiguous, as it converts equally well
// to a view and to an optional.
bool written(const std::string& text) { return written(std::string_view(text)); }
bool written(const std::optional<std::string>& text) { return text && written(*text); }

// The rows come in display order. The name is always first and is the only row when there is no
// file; `today` is passed in, so the age depends on the caller's date and not on a clock read
// here.
std::vector<std::pair<std::string, std::string>> particulars(std::string_view name,
                                                             const quro_core::control::study::StudentFile* file,
                                                             std::chrono::year_month_day today) {
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back("中文名", std::string(name));
  if (file == nullptr) return rows;
  if (written(file->english_name)) rows.emplace_back("英文名", *file->english_name);
  if (file->birth_date) {
    if (auto birth = file_date(*file->birth_date)) {
      rows.emplace_back("出生日期", long_date(*birth));
      // The age needs a readable birth date, so it sits inside that branch and is left out by
      // itself when `age` gives nothing.
      if (auto years = age(*birth, today, AgeForm::Years)) rows.emplace_back("年龄", std::move(*years));
    }
  }
  if (written(file->country)) rows.emplace_back("所在国家", *file->country);
  if (!file->interests.empty()) {
    std::string joined;
    for (const auto& interest : file->interests) {
      // The separator goes before each interest but the first: two entries "画画" and "游泳" become
      // "画画、游泳".
      if (!joined.empty()) joined += "、";
      joined += interest;
    }
    rows.emplace_back("兴趣爱好", std::move(joined));
  }
  return rows;
}

std::string service_host(std::string_view address) {
  auto url = quro_core::kit::parse(address);
  // An address that does not parse and one without a host both give an empty string, so the caller
  // has one case to test.
  if (!url || !url->host) return {};
  return *url->host;
}

}  // namespace workspace::product::family
