// The files built into the program's read-only data: the three board
// fonts, the two tray pictures, the demo PDF and the pictures that views
// name. Every view here lives as long as the process; nothing is copied.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace embedded {

struct File {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// "LXGW WenKai GB Lite", "Noto Serif SC" and "ZCOOL KuaiLe".
std::span<const std::uint8_t> font_kai();
std::span<const std::uint8_t> font_song();
std::span<const std::uint8_t> font_round();
// The tray's 18 × 18 and 36 × 36 pictures (PNG).
std::span<const std::uint8_t> tray_icon();
std::span<const std::uint8_t> tray_icon_2x();
// The demo document (desktop/src/pdf/demo.pdf).
std::span<const std::uint8_t> demo_pdf();
// The 68 pictures of the asset source, sorted by name (byte order).
std::span<const File> ui_assets();

// Hands back the memory pages that lie wholly inside `bytes`, one of the
// files above, once what the program needs has been made from them. The
// bytes stay readable: a later read maps its pages again from the program's
// file. The board fonts are read once, into the files the text system keeps,
// and would otherwise stay resident for the whole process beside those
// files (twenty megabytes). Whether the system took the advice.
[[nodiscard]] bool release_pages(std::span<const std::uint8_t> bytes);

}  // namespace embedded
