#include "kit/email.h"

#include <unicode/unistr.h>

#include "kit/text.h"

namespace quro_core::kit {

bool valid_email(std::string_view typed) {
  const std::string_view text = trim_unicode_white_space(typed);
  if (text.size() > 254) return false;
  const auto at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = text.substr(at + 1);
  if (domain.find('.') == std::string_view::npos || domain.starts_with('.') || text.ends_with('.')) return false;
  if (domain.find('@') != std::string_view::npos) return false;
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (int32_t index = 0; index < wide.length(); index = wide.moveIndex32(index, 1)) {
    if (is_unicode_white_space(static_cast<char32_t>(wide.char32At(index)))) return false;
  }
  return true;
}

std::string normalised_email(std::string_view typed) { return lower_case(trim_unicode_white_space(typed)); }

}  // namespace quro_core::kit
