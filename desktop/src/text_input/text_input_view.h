// The look of a text input's element tree (`TextInput::render`): ids, the
// key context and the fixed sizes and colours of the two looks.
#pragma once

#include <cstdint>

namespace workspace::input {

// Every single-line field shares one id, every board text box another;
// checks reach inputs through their entities, not by id.
inline constexpr char kFieldId[] = "text-field";
inline constexpr char kBoardTextId[] = "board-text-input";
// The line under a field that says why a paste was refused.
inline constexpr char kFieldNoticeId[] = "text-field-notice";

inline constexpr std::uint32_t kFieldBorderColor = 0xDDE5EE;
inline constexpr std::uint32_t kFocusBorderColor = 0x4D7396;
inline constexpr float kFieldHeight = 38;       // inner box
inline constexpr float kLargeFieldHeight = 45;  // the sign-in form's look
inline constexpr float kFieldTextSize = 14;
inline constexpr float kFieldLineHeight = 26;
inline constexpr float kFieldNoticeTextSize = 12;
inline constexpr std::uint32_t kFieldNoticeColor = 0xB74444;  // the pages' error red

}  // namespace workspace::input
