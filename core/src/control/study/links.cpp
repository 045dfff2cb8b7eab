/*
 * Builds the addresses of the study web pages from a site address and ids. `website` supplies a
 * site without judging it as an address; `study_link` and `learn_link` check whichever site they
 * get through `transport_url` before resolving a page path against it.
 */
#include "control/study/links.h"

#include <cstdlib>

#include "control/client.h"
#include "kit/text.h"

namespace quro_core::control::study {

std::string website() {
  const char* value = std::getenv("KELU_WEBSITE_URL");
  // The null test must come first, as `getenv` gives null for an unset variable.
  if (value != nullptr && kit::is_valid_utf8(value)) return value;
  return std::string(kBuiltInWebsite);
}

Result<kit::Url> study_link(std::string_view site, StudyPage page) {
  QURO_TRY(const kit::Url base, transport_url(site));
  std::string_view path;
  kit::FormPairs pairs;
  const std::string id(page.id);
  switch (page.kind) {
    case StudyPage::Kind::Student:
      path = "study/student/";
      pairs = {{"student", id}, {"assign", "1"}};
      break;
    case StudyPage::Kind::Homework:
      path = "study/homework/";
      pairs = {{"id", id}};
      break;
    case StudyPage::Kind::Bank:
      path = "study/bank/";
      pairs = {{"student", id}};
      break;
  }
  auto url = kit::parse(path, base);
  if (!url) return fail("网页地址无效");
  // For a student id "7 a" the query becomes "student=7+a&assign=1".
  url->query = kit::form_encode(pairs);
  url->fragment.reset();
  if (page.kind == StudyPage::Kind::Student) url->fragment = "homework";
  return std::move(*url);
}

Result<kit::Url> learn_link(std::string_view site, std::string_view student, std::optional<std::string_view> bank) {
  QURO_TRY(const kit::Url base, transport_url(site));
  auto url = kit::parse("study/learn/", base);
  if (!url) return fail("网页地址无效");
  kit::FormPairs pairs{{"student", std::string(student)}};
  // No bank leaves the pair out, while a bank that is present but empty still adds one.
  if (bank) pairs.emplace_back("bank", std::string(*bank));
  url->query = kit::form_encode(pairs);
  url->fragment.reset();
  return std::move(*url);
}

}  // namespace quro_core::control::study
