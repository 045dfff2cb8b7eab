// What can be shared from an X11 display: every screen (an active RandR
// output, or the whole root window when RandR reports none) and every
// top-level window of other programs (the window manager's
// _NET_CLIENT_LIST, or the mapped, named top-level windows when no window
// manager runs), each with a small BGRA thumbnail.
//
// On X11 the program's own windows cannot be left out of a picture of a
// whole screen; they are only left out of the window list. Wayland
// sessions offer no such list: there the listing is empty.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelu_media {

inline constexpr std::int32_t kSourceWindow = 0;
inline constexpr std::int32_t kSourceScreen = 1;

struct ScreenSource {
  std::int32_t type = kSourceScreen;
  std::string source_id;  // window number, or the screen's number in the listing
  std::string name;
  // The area on the root window (screens) or the window's size (windows).
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t window = 0;  // X window id of a window source
  std::vector<std::uint8_t> thumbnail;  // BGRA, rows without gaps
  std::uint32_t thumbnail_width = 0;
  std::uint32_t thumbnail_height = 0;
};

// UI thread only (it opens an Xlib display: see screen_capture.h). Lists the
// sources of `display` (empty: $DISPLAY), thumbnails fitted into
// `thumb_width` x `thumb_height`; windows whose number is in `own` are
// left out, and so is every window that carries this process's number.
// Empty when the display cannot be opened.
std::vector<ScreenSource> list_screen_sources(const std::string& display, std::uint32_t thumb_width,
                                              std::uint32_t thumb_height, const std::set<std::uint64_t>& own);

}  // namespace kelu_media
