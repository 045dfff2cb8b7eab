// What the clipboard holds: one item made of entries: text, encoded
// pictures, and file paths. Every platform reads and writes all three; on
// GTK they travel as text, image/png or image/jpeg, and text/uri-list, and
// an item read from another program lists its files first, then one
// picture (PNG preferred), then its text. Headless, the item written is the
// item read, entries in the order given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace toolkit {

enum class PictureFormat { Png, Jpeg };

struct ClipboardPicture {
  PictureFormat format = PictureFormat::Png;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const ClipboardPicture&, const ClipboardPicture&) = default;
};

struct ClipboardFiles {
  std::vector<std::filesystem::path> paths;
  friend bool operator==(const ClipboardFiles&, const ClipboardFiles&) = default;
};

using ClipboardEntry = std::variant<std::string, ClipboardPicture, ClipboardFiles>;

struct ClipboardItem {
  std::vector<ClipboardEntry> entries;

  static ClipboardItem plain_text(std::string text) { return ClipboardItem{{ClipboardEntry(std::move(text))}}; }
  // The first text entry, if any.
  std::optional<std::string> text() const {
    for (const auto& entry : entries) {
      if (const auto* text = std::get_if<std::string>(&entry)) return *text;
    }
    return std::nullopt;
  }
  bool empty() const { return entries.empty(); }
  friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};

}  // namespace toolkit
