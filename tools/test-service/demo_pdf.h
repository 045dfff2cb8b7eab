// The demo's PDF, "春天的诗.pdf": pages of 600 × 760 points on a pale green
// ground, each with the heading "春天的诗", its page line ("第 1 页，共 2 页"),
// ten ruled lines and on them a short Tang poem in the public domain
// (孟浩然's 春晓, then 贺知章's 咏柳, by turns).
//
// Drawn with Cairo through Pango, which embeds the subset of the CJK face
// it took (LXGW WenKai, else Noto Serif or Sans CJK SC, the Debian packages
// scripts/setup installs), so every viewer shows the same glyphs and the
// text can be searched and copied. The bytes are the same at every start
// (a fixed creation date), so a material kept from an earlier run keeps
// its digest.
#pragma once

#include <cstddef>
#include <string>

#include "kit/result.h"

namespace quro_test_service {

// A PDF of `pages` pages (at least one).
[[nodiscard]] quro_core::Result<std::string> demo_pdf(std::size_t pages);

}  // namespace quro_test_service
