/*
 * Returns a stored UUID if its file holds a usable one, and otherwise makes a random one and tries
 * to store it. Text read from disk is parsed and printed again, so callers get one spelling
 * however the file was written.
 */
#include "workspace/product/device_id.h"

#include "app.h"
#include "kit/files.h"
#include "kit/random.h"
#include "kit/text.h"
#include "kit/uuid.h"

namespace workspace::product {
namespace {

std::string trimmed_id_text(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  // Blank or empty text ends here, which keeps `npos` out of the length arithmetic below.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::optional<std::string> kept_device_id(const std::filesystem::path& file) {
  auto read = quro_core::kit::read_regular_file(file, kDeviceIdFileLimit);
  if (!read || !*read) return std::nullopt;
  if (!quro_core::kit::is_valid_utf8(**read)) return std::nullopt;
  auto parsed = quro_core::kit::Uuid::parse(trimmed_id_text(**read));
  if (!parsed) return std::nullopt;
  return parsed->to_string();
}

}  // namespace

std::string device_id_in(const std::optional<std::filesystem::path>& folder) {
  if (folder) {
    // A kept identifier returns before any folder or file is touched.
    if (auto kept = kept_device_id(*folder / "device-id")) return *kept;
  }
  const std::string fresh = quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string();
  if (folder && quro_core::kit::make_private_folder(*folder)) {
    (void)quro_core::kit::save_atomic(*folder / "device-id", fresh);
  }
  return fresh;
}

std::string device_id() { return device_id_in(quro_core::app::base(quro_core::app::Base::Data)); }

}  // namespace workspace::product
