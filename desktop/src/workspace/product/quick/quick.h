// Quick classes and joining by link, the parts that stand apart from the
// product window: the join dialog's state, the name a guest last joined
// under, and the name rules of the guest form. The built-in check of the whole road
// is checks/product/quick_smoke.h.
//
// The guest-name file is "guest-name" in the program's data folder, beside
// "device-id" (`quro_core::app::base(Base::Data)`): the name exactly as
// typed, UTF-8 without a line end. It is written with the private saved-state
// write (folder 0700, file 0600, a temporary renamed over the old file, links
// never followed); a name written in place could be left half written by a
// crash, and the folder holds the device id. Reading takes a regular file of
// at most 4 KiB only, opened without following a link and without blocking
// (a FIFO or a link gives the empty name). Every failure is silent: a guest
// name is a convenience.
//
// The dialog itself, the look-up, the link watcher and the entries are
// `ProductRoot`'s (quick/dialog.cpp, flows.cpp, loops.cpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "control/quick.h"
#include "kit/result.h"
#include "toolkit/app.h"
#include "toolkit/entity.h"
#include "toolkit/task.h"
#include "toolkit/window.h"

namespace workspace::product {
class ProductRoot;
}

namespace workspace::product::quick {

// The join dialog's state; the dialog is open while `ProductRoot::join`
// holds one.
struct Join {
  // The dialog's message line; empty: none.
  std::string message;
  // The class code; none in the paste step.
  std::optional<std::string> code;
  // What the look-up found for `code`; none while it runs or after it failed.
  std::optional<quro_core::control::quick::About> about;
  // The guest form was chosen over the signed-in account.
  bool by_name = false;
};

// Texts of the dialog, word for word.
inline constexpr std::string_view kUnrecognisedLink = "没认出这个课堂链接，请粘贴老师发来的完整链接";
inline constexpr std::string_view kNameMissing = "请填写名字";
inline constexpr std::string_view kNameTooLong = "名字最多 20 个字";
inline constexpr std::string_view kClassEnded = "这节课已经结束，链接失效了";
inline constexpr std::string_view kSeatTaken = "这节课已经有学生了。如果那就是你，在同一台电脑上照常进入即可";

// A guest name is at most this many Unicode scalar values.
inline constexpr std::size_t kNameLongest = 20;
// The guest-name file is read only up to this size.
inline constexpr std::size_t kNameFileLimit = 4096;

// The number of Unicode scalar values in UTF-8 `text`.
std::size_t scalar_count(std::string_view text);
// The first `count` scalar values of UTF-8 `text`.
std::string first_scalars(std::string_view text, std::size_t count);
// The guest form's rule for the typed name: the name with Unicode white
// space trimmed at both ends, or the message that refuses it.
quro_core::Result<std::string> guest_name(std::string_view typed);

// The guest-name file; none without a data folder.
std::optional<std::filesystem::path> name_file();
// Keeps `name` as the whole file; failures are ignored.
void remember_name(std::string_view name);
// The kept name, trimmed and cut to its first 20 scalar values; empty
// without a readable file.
std::string remembered_name();

}  // namespace workspace::product::quick
