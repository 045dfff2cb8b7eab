// Addresses of the study pages on the product's web site: a student's page
// opened at its homework section for assigning homework, one homework's
// page, a student's character bank page and the character practice.
//
// Plain functions: no state, no request, one read of the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/result.h"
#include "kit/url.h"

namespace quro_core::control::study {

// The built-in address of the product's web site.
inline constexpr std::string_view kBuiltInWebsite = "https://www.quroclass.com";

// Which page, about which id (borrowed for the call).
struct StudyPage {
  enum class Kind {
    Student,   // "study/student/?student={id}&assign=1#homework"
    Homework,  // "study/homework/?id={id}"
    Bank,      // "study/bank/?student={id}"
  };
  Kind kind;
  std::string_view id;
};

// `KELU_WEBSITE_URL` unchanged (not trimmed, not checked, empty included)
// when it is set and valid UTF-8, else `kBuiltInWebsite`. Never fails.
std::string website();

// The page's address on `site`: the site checked as a service address is
// (`transport_url`: "请输入有效服务地址", "服务地址格式无效",
// "远程服务必须使用 HTTPS"), the page's path resolved against it as a
// relative reference (so "/app/" keeps its path, "/app" loses "app";
// "网页地址无效" when that fails), then the query pairs form-encoded (the id
// as UTF-8, a blank as "+", other bytes outside letters, digits and "*-._"
// as "%XX") and, for the student page, the fragment "homework".
Result<kit::Url> study_link(std::string_view site, StudyPage page);

// The character practice "study/learn/" on `site` for a student, over the
// given bank when there is one: the same checks and messages as
// `study_link`, then "student" and "bank" form-encoded in that order.
Result<kit::Url> learn_link(std::string_view site, std::string_view student, std::optional<std::string_view> bank);

}  // namespace quro_core::control::study
