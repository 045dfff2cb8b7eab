// The guest-name file and the guest form's name rule.
#include <algorithm>

#include "app.h"
#include "kit/files.h"
#include "kit/text.h"
#include "workspace/product/quick/quick.h"

namespace workspace::product::quick {
namespace {

// One scalar value's bytes at `offset`; a stray byte counts as one.
std::size_t scalar_step(std::string_view text, std::size_t offset) {
  // The lower bound of 1 keeps the loops below moving: a step of 0 would never reach the end of
  // the text.
  return std::max<std::size_t>(1, quro_core::kit::utf8_sequence_length(text, offset));
}

}  // namespace

// Counts steps, not bytes: "李a" is 3 + 1 bytes and gives 2.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < text.size(); ++count) {
    offset += scalar_step(text, offset);
  }
  return count;
}

// Cuts only between scalar values, so no character is split: one value of "李a" gives the 3 bytes
// of "李". A shorter text comes back whole.
std::string first_scalars(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
    offset += scalar_step(text, offset);
  }
  return std::string(text.substr(0, offset));
}

quro_core::Result<std::string> guest_name(std::string_view typed) {
  // Trimming comes first, so a name of spaces alone counts as missing and outer spaces do not use
  // up the limit. The result is a view into `typed`, hence the copy on return.
  const std::string_view name = quro_core::kit::trim_unicode_white_space(typed);
  if (name.empty()) return quro_core::fail(kNameMissing);
  if (scalar_count(name) > kNameLongest) return quro_core::fail(kNameTooLong);
  return std::string(name);
}

std::optional<std::filesystem::path> name_file() {
  auto folder = quro_core::app::base(quro_core::app::Base::Data);
  if (!folder) return std::nullopt;
  return *folder / "guest-name";
}

void remember_name(std::string_view name) {
  auto file = name_file();
  if (!file) return;
  // The folder must exist before the file can be written; if it cannot be made, the name is not
  // kept.
  if (!quro_core::kit::make_private_folder(file->parent_path())) return;
  (void)quro_core::kit::save_atomic(*file, name);
}

std::string remembered_name() {
  auto file = name_file();
  if (!file) return {};
  auto read = quro_core::kit::read_regular_file(*file, kNameFileLimit);
  // The read can fail or succeed with nothing to give; both, like broken UTF-8, end as the empty
  // name.
  if (!read || !*read || !quro_core::kit::is_valid_utf8(**read)) return {};
  return first_scalars(quro_core::kit::trim_unicode_white_space(**read), kNameLongest);
}

}  // namespace workspace::product::quick
