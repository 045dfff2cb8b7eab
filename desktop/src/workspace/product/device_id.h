// This installation's identifier: the file "device-id" in the program's
// data folder (`quro_core::app::base(Base::Data)`), one UUID as UTF-8 text.
// Reading accepts white space around it and the four textual forms of a
// UUID (hyphenated, 32 plain digits, braces, URN) in either case; anything
// else (a link, a FIFO, a folder, a file over 4 KiB, text that is not UTF-8
// or not a UUID) gives a fresh version 4 identifier, which is then written
// as the 36-character lower-case form with the private saved-state write
// (folder 0700, file 0600, synced, renamed over the old one, links never
// followed). Write failures are passed over: the fresh identifier holds for
// this run. Without a data folder nothing is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace workspace::product {

inline constexpr std::size_t kDeviceIdFileLimit = 4096;

// The identifier kept in `folder` (none: a fresh one, nothing written).
std::string device_id_in(const std::optional<std::filesystem::path>& folder);
// The identifier of this installation, from the data folder.
std::string device_id();

}  // namespace workspace::product
