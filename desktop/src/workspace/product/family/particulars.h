// What the student's personal page and learning record read out of the
// teacher-kept file: dates written "YYYY-MM-DD", the particulars rows, and
// the host of the service the window is signed in to. Pure functions.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/study/student_file.h"

namespace workspace::product::family {

// A date written "%Y-%m-%d" (four-digit year, one- or two-digit month and
// day) that exists in the calendar; none otherwise.
std::optional<std::chrono::year_month_day> file_date(std::string_view text);

// Whether a text holds a character that is not white space.
bool written(std::string_view text);
bool written(const std::string& text);
bool written(const std::optional<std::string>& text);

// The personal page's rows: "中文名" always, then "英文名", "出生日期",
// "年龄", "所在国家" and "兴趣爱好" as far as the file has them.
std::vector<std::pair<std::string, std::string>> particulars(std::string_view name,
                                                             const quro_core::control::study::StudentFile* file,
                                                             std::chrono::year_month_day today);

// The host of a service address; empty when it is no URL or has no host.
std::string service_host(std::string_view address);

}  // namespace workspace::product::family
