/*
 * Gives the board's values their hashing, shared point lists, font names and the split between
 * marks and materials, all without changing the objects passed in.
 */
#include "scene/model/board_object.h"

#include <array>
#include <cstring>
#include <utility>

namespace quro_core::scene::model {
namespace {

// The position in this table is the enum value, since names are looked up by index and indices
// cast back to TextFont; both must keep the same order.
constexpr std::array<std::string_view, 4> kFontNames{"sans", "kai", "song", "round"};

}  // namespace

std::size_t UuidHash::operator()(const Uuid& id) const {
  // Both halves folded with a multiply-xorshift mix (from splitmix64).
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  // Copying the bytes avoids any alignment demand on the id's storage.
  std::memcpy(&high, id.bytes().data(), 8);
  std::memcpy(&low, id.bytes().data() + 8, 8);
  std::uint64_t hash = high ^ (low * 0x9e3779b97f4a7c15ull);
  hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ull;
  hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebull;
  return static_cast<std::size_t>(hash ^ (hash >> 31));
}

SharedPoints::SharedPoints(std::vector<XY> points)
    : list_(std::make_shared<const std::vector<XY>>(std::move(points))) {}

std::span<const XY> SharedPoints::items() const {
  // A default-constructed list holds no vector, so it reads as an empty span.
  if (!list_) return {};
  return *list_;
}

std::optional<TextFont> text_font_from_wire(std::string_view text) {
  for (std::size_t index = 0; index < kFontNames.size(); ++index) {
    if (text == kFontNames[index]) return static_cast<TextFont>(index);
  }
  return std::nullopt;
}

TextFont text_font_from_wire_lenient(std::string_view text) {
  return text_font_from_wire(text).value_or(TextFont::Sans);
}

std::string_view wire_name(TextFont font) { return kFontNames[font_index(font)]; }

unsigned font_index(TextFont font) {
  const auto value = static_cast<unsigned>(font);
  // A value outside the enum falls back to 0, which keeps wire_name within its table.
  return value < kFontNames.size() ? value : 0;
}

bool is_mark(const BoardObject& object) {
  return std::holds_alternative<Text>(object.content) || std::holds_alternative<Ink>(object.content);
}

// Defined as the opposite of is_mark, so a new content kind counts as material until is_mark names
// it.
bool is_material(const BoardObject& object) { return !is_mark(object); }

std::optional<Uuid> asset_of(const Content& content) {
  if (const auto* pdf = std::get_if<Pdf>(&content)) return pdf->asset;
  if (const auto* image = std::get_if<Image>(&content)) return image->asset;
  if (const auto* video = std::get_if<Video>(&content)) return video->asset;
  if (const auto* web = std::get_if<Web>(&content)) return web->asset;
  return std::nullopt;
}

}  // namespace quro_core::scene::model
