// Value rules of the room document: the checks that operations share on
// values sent by clients (positions, sizes, colours, attachment to a
// material's page), and a few shared writing steps (upsert into a list,
// lease expiry, the default PDF view state).
//
// Each check accepts or returns one finished refusal text that the operation
// passes on unchanged. Numbers are read as 64-bit floats whatever their JSON
// form; anything that is not a JSON number fails a numeric check.
//
// What is stored must also be readable by the board's record readers, which
// take positions as 32-bit floats, stacking order as a signed 32-bit integer,
// counters as unsigned 63-bit decimal texts and page ids as UUIDs. So the
// checks that feed stored values hand back the value in the one form that is
// stored: `placement` and `size` keep only their own members, `page` gives
// the page id in canonical UUID text. Content records that clients describe
// freely are cut to their listed members (`listed`) and bounded in size
// (`within`) before they are stored, so no client can grow the document
// until every commit fails.
//
// Plain functions of the values they are given; none keeps state.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kit/result.h"

namespace quro_core::realtime::document {

class Journal;

// Refusal texts of the value rules, word for word.
inline constexpr std::string_view kOutOfRange = "坐标或尺寸超出范围";
inline constexpr std::string_view kBadLayer = "层级无效";
inline constexpr std::string_view kBadColor = "颜色无效";
inline constexpr std::string_view kBadTime = "时间无效";
inline constexpr std::string_view kParentRemoved = "附着素材已删除";
inline constexpr std::string_view kNotACoursewarePage = "页面不属于此课件";
inline constexpr std::string_view kNotAPdfPage = "页面不属于此 PDF";
inline constexpr std::string_view kContentTooLarge = "白板内容过大";

// A window placement: "x" and "y" finite with |v| <= 100000, "width" and
// "height" finite from 0.1 to 100000 (checked in that order, refusal
// `out_of_range`), then "zIndex" a JSON integer within the signed 32-bit
// range (`bad_layer`). Gives {"x", "y", "width", "height", "zIndex"} with
// the values as sent and no other member.
[[nodiscard]] Result<nlohmann::ordered_json> placement(const nlohmann::ordered_json& value);

// A finite number with lower <= value <= upper, else `out_of_range`.
[[nodiscard]] Result<void> bounded(const nlohmann::ordered_json& value, double lower, double upper);

// A size: "x", then "y", each finite from 0.1 to 100000, else `out_of_range`.
// Gives {"x", "y"} with the values as sent.
[[nodiscard]] Result<nlohmann::ordered_json> size(const nlohmann::ordered_json& value);

// A colour: a non-negative JSON integer below 2^32 (255.0 is not one), else
// `bad_color`.
[[nodiscard]] Result<void> color(const nlohmann::ordered_json& value);

// The lease expiry of a commit at `at` (RFC 3339 with offset): `at` plus
// 30 s, written in the same offset as sign, hours and minutes, with 0, 3, 6
// or 9 fraction digits. `bad_time` when `at` does not read.
[[nodiscard]] Result<std::string> expiry(std::string_view at);

// Whether an ink stroke or text `object` may be stored as it is attached:
// unattached when its "parentId" is not text; else the parent must be on the
// board (`parent_removed`), a present non-null "pageId" must pass `page`
// against it, and "baseSize" must pass `size`.
[[nodiscard]] Result<void> attachment(const nlohmann::ordered_json& document,
                                      const nlohmann::ordered_json& object);

// Whether `page_id` names a page of `material`; gives it in canonical UUID
// text. Web courseware ("manifest" → "kind" "web_package" or "web_link")
// shows the board's own pages: the id must be a board page id whose index
// fits 32 bits (`not_a_courseware_page`). Any other material must list it
// under "manifest" → "pages" → "pageId" (JSON equality), and it must be a
// UUID (`not_a_pdf_page`).
[[nodiscard]] Result<std::string> page(const nlohmann::ordered_json& material,
                                       const nlohmann::ordered_json& page_id);

// Writes `record` into the list `target` keyed by member `key`: it replaces
// the first element whose `key` equals the record's (JSON equality, missing
// counts as null), else it is appended. A `target` that is not an array
// becomes the one-element list.
void upsert(nlohmann::ordered_json& target, nlohmann::ordered_json record, std::string_view key);
// The same for the list in member `list` of `parent`, written through
// `journal` so that it can be taken back.
void upsert(Journal& journal, nlohmann::ordered_json& parent, std::string_view list,
            nlohmann::ordered_json record, std::string_view key);

// The PDF view state of a material: its "pdfView" when present and not null,
// else the default state at revision "0" showing the middle of its "pageId".
[[nodiscard]] nlohmann::ordered_json pdf_view(const nlohmann::ordered_json& material);

// A copy of `object` holding only the members named in `keys` that it has,
// in the order of `keys`; an empty object when `object` is not one.
[[nodiscard]] nlohmann::ordered_json listed(const nlohmann::ordered_json& object,
                                            std::initializer_list<std::string_view> keys);

// Whether `record` written as compact JSON takes at most `max_bytes` bytes,
// else `content_too_large`.
[[nodiscard]] Result<void> within(const nlohmann::ordered_json& record, std::size_t max_bytes);

}  // namespace quro_core::realtime::document
