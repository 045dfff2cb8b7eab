// The colours the kit draws with, as 0xRRGGBB (always opaque). Views use
// the same names so that one product looks like one product.
#pragma once

#include <cstdint>

namespace workspace::ui::palette {

inline constexpr std::uint32_t kText = 0x26374B;
inline constexpr std::uint32_t kAccent = 0x4D7396;
inline constexpr std::uint32_t kBorder = 0xDDE5EE;
inline constexpr std::uint32_t kSoftBackground = 0xEAF2F9;
inline constexpr std::uint32_t kSecondaryText = 0x718195;
inline constexpr std::uint32_t kErrorText = 0xB24343;
inline constexpr std::uint32_t kTooltip = 0x1B2633;
inline constexpr std::uint32_t kDarkToolbar = 0x354C61;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

// Backgrounds under the pointer.
inline constexpr std::uint32_t kAccentHover = 0x3E5E81;
inline constexpr std::uint32_t kLightHover = 0xEAF2F9;
inline constexpr std::uint32_t kDarkIconHover = 0x41494B;
inline constexpr std::uint32_t kDarkButtonHover = 0x37434F;

// Rules between toolbar groups.
inline constexpr std::uint32_t kDarkRule = 0x485052;
inline constexpr std::uint32_t kLightRule = 0xDDE5EE;

// Icons.
inline constexpr std::uint32_t kIconOnAccent = 0xF2F7FC;
inline constexpr std::uint32_t kIconOnDark = 0xAFBFD0;

// The filled control that confirms a deletion.
inline constexpr std::uint32_t kDanger = 0xB74444;

inline constexpr std::uint32_t kDarkButtonText = 0xC5D4E3;
inline constexpr std::uint32_t kSwitchOff = 0xC5CED9;
inline constexpr std::uint32_t kLeadBorder = 0xD4E6DD;

}  // namespace workspace::ui::palette
