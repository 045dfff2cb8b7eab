// The classroom's paste hook: Ctrl+V (the toolkit's "cmd", with or
// without shift or super, never with alt) while the board has the keyboard
// focus reads the clipboard once and puts what it holds on the class's
// board: copied files and pictures are prepared on the background pool and
// handed to the cloud scene on the UI thread (the teacher alone, while the
// class is connected); text becomes one committed text box (anyone whose
// board tools are on). Every refusal is one line on the board's notice.
//
// The pointer gives the place: the board point under it, fixed at the key
// press; without it, a box centred in the part of the board the camera
// column leaves free.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/app.h"
#include "toolkit/geometry.h"
#include "toolkit/input.h"
#include "workspace/paste/prepare.h"

namespace scene {
class Board;
}

namespace workspace::classroom {
class ClassroomView;
}

namespace workspace::paste {

using View = classroom::ClassroomView;
using ViewContext = toolkit::Context<classroom::ClassroomView>;

// The pointer the built-in checks hold instead of the mouse: not held, held
// at a window point, or held with no point (the mouse off the window).
class PointerSlot {
 public:
  void hold(std::optional<toolkit::Point> point);
  void release();
  [[nodiscard]] std::optional<std::optional<toolkit::Point>> held() const;

 private:
  mutable std::mutex lock_;
  std::optional<std::optional<toolkit::Point>> value_;
};
// Process-wide; only the paste check changes it.
extern PointerSlot CHECK_POINTER;

inline constexpr std::size_t kTextLimit = 16384;
inline constexpr float kCascade = 24;

inline constexpr const char* kToolsOff = "老师允许操作后才能粘贴";
inline constexpr const char* kNothing = "剪贴板里没有可以粘贴的图片、文件或文字";
inline constexpr const char* kEmptyText = "剪贴板里的文字是空的";
inline constexpr const char* kLongText = "文字太长，一次最多粘贴约 5000 个汉字";
inline constexpr const char* kTeacherOnly = "只有老师可以粘贴图片和文件";
inline constexpr const char* kNotConnected = "课堂连接恢复后才能粘贴图片和文件";

// Whether the keystroke pastes: "v" with the command key and without alt.
bool pastes(const toolkit::Keystroke& keystroke);
// "\r\n", then each lone "\r", as "\n".
std::string normalize_lines(std::string_view text);
// The default anchors (board view points): the top-left corners of a
// 360 × 70 text box and a 420 × 315 material box centred in the free part
// of the board.
toolkit::Point text_anchor(const scene::Board& board);
toolkit::Point file_anchor(const scene::Board& board);

// The key-down listener on the classroom's root.
void key_down(View& view, const toolkit::KeyDownEvent& event, toolkit::Window& window, ViewContext& cx);
void paste_text(View& view, std::string text, std::optional<toolkit::Point> at, toolkit::Window& window, ViewContext& cx);
void send(View& view, Source source, std::optional<toolkit::Point> at, ViewContext& cx);
// Shows `message` as the board's notice from now.
void hint(const toolkit::Entity<scene::Board>& board, std::string message, toolkit::App& app);

}  // namespace workspace::paste
