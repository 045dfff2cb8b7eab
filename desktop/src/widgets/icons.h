// The built-in icons the views draw. A view names an icon by its
// enumerator, never by text, so a misspelt or doubled name ("pen.svg.svg")
// cannot reach the asset source; a test walks the whole table and proves
// every file is an embedded picture. An icon added to desktop/assets is
// added here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace workspace::ui {

// The numeric value of an enumerator is its row in `kIcons`: `icon_file` casts it to an index and
// does no search. No enumerator is given an explicit number, so they count up from 0 without gaps,
// and `Pen`, at 39, reads row 39. The names are kept in alphabetical order, so an icon inserted in
// the middle shifts the number of each one after it; refer to icons by name and do not store the
// numbers. One byte leaves room for 256 icons.
enum class Icon : std::uint8_t {
  Arrow,
  Bold,
  Book,
  Calendar,
  Camera,
  CameraOff,
  Chart,
  Chat,
  Check,
  Chevron,
  ChevronDown,
  Close,
  Cloud,
  Cursor,
  Eraser,
  EraserCursorFill,
  EraserCursorLine,
  EraserCursorSleeve,
  Expand,
  File,
  Folder,
  FontLarger,
  FontSmaller,
  Garden,
  Globe,
  Grid,
  Hand,
  Highlighter,
  Home,
  Image,
  Lock,
  LoginSprout,
  Mic,
  MicOff,
  Minimize,
  More,
  Narrower,
  Network,
  Pause,
  Pen,
  People,
  Plant,
  Play,
  Plus,
  Pointer,
  Reading,
  Rect,
  Redo,
  Refresh,
  Screen,
  SelectBox,
  Send,
  Settings,
  Shapes,
  Slides,
  Space,
  Spark,
  Star,
  Student,
  StudentPortrait,
  TeacherPortrait,
  Text,
  Undo,
  Volume,
  VolumeLow,
  VolumeMute,
  // Its value, 66, is the index of the last row. An icon placed after it needs its own row at the
  // end of `kIcons` in the same change, since `icon_file` indexes the table without a range check.
  Wider
};

// One row of the table. `icon` repeats what the row's position already says, so that the order can
// be checked at compile time. `file` follows the enumerator's words in lower case joined by
// hyphens, as `CameraOff` and "camera-off.svg", but it is written by hand and the order check does
// not look at it. It views a string literal, so it stays valid for the whole run.
struct IconFile {
  Icon icon;
  std::string_view file;  // the asset's name, "pen.svg"
};

// Every icon, in the order of the enumeration.
inline constexpr std::array kIcons = {
    IconFile{Icon::Arrow, "arrow.svg"},
    IconFile{Icon::Bold, "bold.svg"},
    IconFile{Icon::Book, "book.svg"},
    IconFile{Icon::Calendar, "calendar.svg"},
    IconFile{Icon::Camera, "camera.svg"},
    IconFile{Icon::CameraOff, "camera-off.svg"},
    IconFile{Icon::Chart, "chart.svg"},
    IconFile{Icon::Chat, "chat.svg"},
    IconFile{Icon::Check, "check.svg"},
    IconFile{Icon::Chevron, "chevron.svg"},
    IconFile{Icon::ChevronDown, "chevron-down.svg"},
    IconFile{Icon::Close, "close.svg"},
    IconFile{Icon::Cloud, "cloud.svg"},
    IconFile{Icon::Cursor, "cursor.svg"},
    IconFile{Icon::Eraser, "eraser.svg"},
    IconFile{Icon::EraserCursorFill, "eraser-cursor-fill.svg"},
    IconFile{Icon::EraserCursorLine, "eraser-cursor-line.svg"},
    IconFile{Icon::EraserCursorSleeve, "eraser-cursor-sleeve.svg"},
    IconFile{Icon::Expand, "expand.svg"},
    IconFile{Icon::File, "file.svg"},
    IconFile{Icon::Folder, "folder.svg"},
    IconFile{Icon::FontLarger, "font-larger.svg"},
    IconFile{Icon::FontSmaller, "font-smaller.svg"},
    IconFile{Icon::Garden, "garden.svg"},
    IconFile{Icon::Globe, "globe.svg"},
    IconFile{Icon::Grid, "grid.svg"},
    IconFile{Icon::Hand, "hand.svg"},
    IconFile{Icon::Highlighter, "highlighter.svg"},
    IconFile{Icon::Home, "home.svg"},
    IconFile{Icon::Image, "image.svg"},
    IconFile{Icon::Lock, "lock.svg"},
    IconFile{Icon::LoginSprout, "login-sprout.svg"},
    IconFile{Icon::Mic, "mic.svg"},
    IconFile{Icon::MicOff, "mic-off.svg"},
    IconFile{Icon::Minimize, "minimize.svg"},
    IconFile{Icon::More, "more.svg"},
    IconFile{Icon::Narrower, "narrower.svg"},
    IconFile{Icon::Network, "network.svg"},
    IconFile{Icon::Pause, "pause.svg"},
    IconFile{Icon::Pen, "pen.svg"},
    IconFile{Icon::People, "people.svg"},
    IconFile{Icon::Plant, "plant.svg"},
    IconFile{Icon::Play, "play.svg"},
    IconFile{Icon::Plus, "plus.svg"},
    IconFile{Icon::Pointer, "pointer.svg"},
    IconFile{Icon::Reading, "reading.svg"},
    IconFile{Icon::Rect, "rect.svg"},
    IconFile{Icon::Redo, "redo.svg"},
    IconFile{Icon::Refresh, "refresh.svg"},
    IconFile{Icon::Screen, "screen.svg"},
    IconFile{Icon::SelectBox, "select-box.svg"},
    IconFile{Icon::Send, "send.svg"},
    IconFile{Icon::Settings, "settings.svg"},
    IconFile{Icon::Shapes, "shapes.svg"},
    IconFile{Icon::Slides, "slides.svg"},
    IconFile{Icon::Space, "space.svg"},
    IconFile{Icon::Spark, "spark.svg"},
    IconFile{Icon::Star, "star.svg"},
    IconFile{Icon::Student, "student.svg"},
    IconFile{Icon::StudentPortrait, "student-portrait.svg"},
    IconFile{Icon::TeacherPortrait, "teacher-portrait.svg"},
    IconFile{Icon::Text, "text.svg"},
    IconFile{Icon::Undo, "undo.svg"},
    IconFile{Icon::Volume, "volume.svg"},
    IconFile{Icon::VolumeLow, "volume-low.svg"},
    IconFile{Icon::VolumeMute, "volume-mute.svg"},
    IconFile{Icon::Wider, "wider.svg"},
};

// The asset file of `icon`.
constexpr std::string_view icon_file(Icon icon) { return kIcons[static_cast<std::size_t>(icon)].file; }

namespace icons_detail {
// Compares each row's enumerator with the row's position, which is what makes the plain index in
// `icon_file` correct. With the rows of `Camera` (4) and `CameraOff` (5) swapped, index 4 would
// hold the value 5 and the result would be false.
constexpr bool in_order() {
  for (std::size_t index = 0; index < kIcons.size(); ++index) {
    if (static_cast<std::size_t>(kIcons[index].icon) != index) return false;
  }
  return true;
}
}  // namespace icons_detail
// Evaluated by the compiler, so a row out of place stops the build instead of drawing the wrong
// picture, and the check costs nothing at run time.
static_assert(icons_detail::in_order(), "kIcons lists the icons in the order of the enumeration");

}  // namespace workspace::ui
