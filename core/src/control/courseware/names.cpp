/*
 * Judges entry names by their text alone, touching no file. The shape of the whole path, its
 * extension and its case-folded form are separate tests that do not call one another, so a caller
 * that needs a name both well formed and of a permitted type has to ask valid and allowed. The
 * folded form is a key for finding clashes.
 */
#include "control/courseware/names.h"

#include <algorithm>
#include <array>

#include "control/courseware/document.h"
#include "kit/text.h"

namespace quro_core::control::package {
namespace {

constexpr std::array<std::string_view, 22> kAllowedExtensions = {
    "js",   "htm",  "mjs",  "css", "txt", "svg",  "png",  "jpg",  "gif",  "mp3",  "m4a",
    "wav",  "ogg",  "mp4",  "ttf", "otf", "html", "json", "jpeg", "webp", "woff", "woff2"};
// A subset of kAllowedExtensions; wav, ttf and otf are left out, so pack deflates them.
constexpr std::array<std::string_view, 11> kStoredExtensions = {"png", "jpg",  "gif",  "mp3",  "m4a", "ogg",
                                                                "mp4", "jpeg", "webp", "woff", "woff2"};

// The text after the last "." of the last part, ASCII lower-cased; empty
// when there is none.
std::string package_extension(std::string_view name) {
  // Cutting at the last slash first keeps a dot in a folder name from counting: "a.js/readme" has
  // no extension, while "a.b/Page.HTML" gives "html".
  const auto slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(last.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

template <std::size_t N>
bool package_extension_in(std::string_view name, const std::array<std::string_view, N>& list) {
  const std::string extension = package_extension(name);
  return !extension.empty() && std::find(list.begin(), list.end(), extension) != list.end();
}

}  // namespace

bool valid(std::string_view name) {
  if (!courseware::valid_path(name)) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto slash = name.find('/', start);
    const std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Runs once per part, so "a/.b/c" fails at its second part.
    if (part.starts_with('.') || part == "__MACOSX") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

bool allowed(std::string_view name) { return package_extension_in(name, kAllowedExtensions); }

bool stored(std::string_view name) { return package_extension_in(name, kStoredExtensions); }

std::string folded(std::string_view name) { return kit::lower_case(name); }

}  // namespace quro_core::control::package
