/*
 * Decides how library assets are named, tinted, counted, filtered and ordered for the card list.
 * `index_assets` does the costly work once, folding names, parsing dates, sorting and counting,
 * and `listed_in` then only walks that index for each search. The index stores positions, not
 * copies, so it must be used with the very list it was built from. `listed` does both steps in one
 * call and returns copies.
 */
#include "workspace/library/asset_list.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

#include "kit/rfc3339.h"
#include "kit/text.h"

namespace workspace::library {

namespace materials = quro_core::control::materials;

std::string_view kind_label(std::string_view kind) {
  if (kind == "pdf") return "PDF";
  if (kind == "video") return "视频";
  if (kind == "web_link") return "网页";
  if (kind == "web_package" || kind == "presentation") return "课件";
  return "图片";
}

KindIcon kind_icon(std::string_view kind) {
  if (kind == "pdf") return {ui::Icon::File, 0xE9EDDF};
  if (kind == "video") return {ui::Icon::Play, 0xDCE8CB};
  if (kind == "web_link") return {ui::Icon::Globe, 0xE0EAE8};
  if (kind == "web_package") return {ui::Icon::Folder, 0xE3E9F2};
  if (kind == "presentation") return {ui::Icon::Slides, 0xE3E9F2};
  // Kinds not named above get the picture icon, in step with `kind_label`, which calls them "图片".
  return {ui::Icon::Image, 0xE9E5DC};
}

std::string_view filter_word(std::string_view kind) { return kind == "presentation" ? "web_package" : kind; }

std::size_t chip_count(const FilterChip& chip, const std::vector<materials::Asset>& assets) {
  if (!chip.kind) return assets.size();
  // Both sides are compared as filter words, so an asset of kind "presentation" counts for the
  // "web_package" chip, just as `listed_in` lets it through.
  return static_cast<std::size_t>(
      std::ranges::count_if(assets, [&](const materials::Asset& asset) { return filter_word(asset.kind) == *chip.kind; }));
}

std::string chip_label(const FilterChip& chip, std::size_t count) {
  return count == 0 ? std::string(chip.word) : fmt::format("{} {}", chip.word, count);
}

std::string asset_status(const materials::Asset& asset, const quro_core::kit::LocalZone& zone) {
  // An asset without a current version is still being processed, so its date is not looked at.
  if (!asset.current_version_id) return asset.kind == "presentation" ? "正在转换 PPT…" : "正在处理";
  const auto parsed = quro_core::kit::parse_rfc3339(asset.created_at);
  if (!parsed) return std::string(kind_label(asset.kind));
  // The parsed instant carries nanoseconds and the zone takes whole seconds. The zone decides the
  // day: an instant late in the evening in UTC can already show the next day's date further east.
  const auto date = zone.local_date(std::chrono::floor<std::chrono::seconds>(parsed->instant));
  return fmt::format("{} · {}月{}日", kind_label(asset.kind), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

namespace {

// Holds the instant parsed once per asset, so that the sort's many comparisons parse nothing.
// `asset` points into the caller's list, which must outlive the sort.
struct Keyed {
  const materials::Asset* asset;
  std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> instant;
};

// Whether `a` is listed before `b`: dated assets first, the later instant
// first; undated ones after them, as core's recent list has it. Equal
// instants and two undated assets compare their texts as bytes (greater
// first), then their names. One order throughout, so the sort stays sound
// when dated and undated texts mix.
bool before(const Keyed& a, const Keyed& b) {
  // When just one of the two is dated, that one goes first.
  if (a.instant.has_value() != b.instant.has_value()) return a.instant.has_value();
  if (a.instant && *a.instant != *b.instant) return *a.instant > *b.instant;
  if (a.asset->created_at != b.asset->created_at) return a.asset->created_at > b.asset->created_at;
  return a.asset->name < b.asset->name;
}

}  // namespace

AssetIndex index_assets(const std::vector<materials::Asset>& assets, std::uint64_t revision) {
  AssetIndex index;
  index.revision = revision;
  // Kept with the size and revision as a mark of identity for `fits`; the index is not read
  // through this pointer.
  index.source = assets.data();
  index.size = assets.size();
  index.folded.reserve(assets.size());
  std::vector<Keyed> keyed;
  keyed.reserve(assets.size());
  for (const auto& asset : assets) {
    index.folded.push_back(quro_core::kit::lower_case(asset.name));
    Keyed entry{&asset, std::nullopt};
    if (auto parsed = quro_core::kit::parse_rfc3339(asset.created_at)) entry.instant = parsed->instant;
    keyed.push_back(entry);
  }
  // A stable sort of the assets a search keeps is the sorted library with
  // the others left out: the whole library is sorted once.
  std::ranges::stable_sort(keyed, before);
  index.order.reserve(assets.size());
  // The distance from the list's first element turns the pointer back into a position. `order` is
  // sorted, while `folded` stays in the library's own order, so both are reached through the same
  // position.
  for (const auto& entry : keyed) index.order.push_back(static_cast<std::size_t>(entry.asset - assets.data()));
  for (std::size_t chip = 0; chip < kFilterChips.size(); ++chip) index.chip_counts[chip] = chip_count(kFilterChips[chip], assets);
  return index;
}

std::vector<const materials::Asset*> listed_in(const std::vector<materials::Asset>& assets, const AssetIndex& index,
                                               std::string_view search, const std::optional<std::string>& kind_filter) {
  // The search text is folded like the names in the index, so case does not matter. An empty
  // search lets every name through.
  const std::string needle = quro_core::kit::lower_case(search);
  std::vector<const materials::Asset*> kept;
  for (const std::size_t at : index.order) {
    const materials::Asset& asset = assets[at];
    if (kind_filter && filter_word(asset.kind) != *kind_filter) continue;
    if (!needle.empty() && index.folded[at].find(needle) == std::string::npos) continue;
    kept.push_back(&asset);
  }
  return kept;
}

std::vector<materials::Asset> listed(const std::vector<materials::Asset>& assets, std::string_view search,
                                     const std::optional<std::string>& kind_filter) {
  std::vector<materials::Asset> out;
  // The temporary index is gone after this statement's loop, but the pointers lead into `assets`,
  // so copying from them is valid.
  for (const materials::Asset* asset : listed_in(assets, index_assets(assets), search, kind_filter)) out.push_back(*asset);
  return out;
}

std::optional<materials::Asset> neighbour_in(const std::vector<materials::Asset>& list,
                                             const std::optional<std::string>& id, int delta) {
  if (!id) return std::nullopt;
  const auto found = std::ranges::find(list, *id, &materials::Asset::id);
  if (found == list.end()) return std::nullopt;
  // Signed arithmetic lets a step before the start show as a negative number: position 0 with
  // delta -1 gives -1, which the range check turns into none instead of wrapping round.
  const auto at = static_cast<long long>(found - list.begin()) + delta;
  if (at < 0 || at >= static_cast<long long>(list.size())) return std::nullopt;
  return list[static_cast<std::size_t>(at)];
}

std::string cut_bytes(std::string_view text, std::size_t bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    // At least one byte is taken each time, so the loop moves on even where no sequence length is
    // found.
    const std::size_t length = std::max<std::size_t>(1, quro_core::kit::utf8_sequence_length(text, end));
    // A character that would pass the limit is left out whole: "素材" is six bytes, and a limit of 4
    // keeps the first three.
    if (end + length > bytes) break;
    end += length;
  }
  return std::string(text.substr(0, end));
}

}  // namespace workspace::library
