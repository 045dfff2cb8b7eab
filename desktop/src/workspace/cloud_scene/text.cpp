/*
 * Turns the room's text records into board text objects, and board text objects back into the JSON
 * form that is written. board_object resolves a record's page id to an index through the page
 * lookup it is given; wire_form goes the other way through a pick function. Nothing is remembered
 * between calls: records, baselines and revisions stay with the caller in TextState. Free texts
 * take the short way through both, while attached ones also carry their parent's base size.
 */
#include "workspace/cloud_scene/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/model/page_id.h"
#include "workspace/cloud_scene/scene_json.h"

namespace workspace::cloud_scene::text {

using scene_json::member;

ordered_json TextState::summary() const {
  ordered_json ids = ordered_json::array();
  for (const auto& entry : pending) ids.push_back(entry.first.to_string());
  ordered_json out = ordered_json::object();
  out["active"] = active;
  out["pending"] = std::move(ids);
  out["error"] = error;
  return out;
}

namespace {

// A JSON number that fits a 32-bit float (finite after narrowing).
std::optional<float> text_float(const ordered_json& value) {
  // Whole numbers pass too, as is_number covers integer and floating kinds. The range is tested on
  // the double because converting a value beyond float's range is undefined: 1e39 is refused here,
  // before the cast.
  if (!value.is_number()) return std::nullopt;
  const double wide = value.get<double>();
  if (!std::isfinite(wide) || std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(wide);
}

// One missing number refuses the whole placement. The zIndex is required as well but then dropped,
// as the frame takes position and size.
std::optional<model::Frame> text_placement(const ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto x = text_float(member(value, "x"));
  const auto y = text_float(member(value, "y"));
  const auto width = text_float(member(value, "width"));
  const auto height = text_float(member(value, "height"));
  const auto& z = member(value, "zIndex");
  const bool z_ok = (z.is_number_integer() && z.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                     z.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max()) ||
                    (z.is_number_unsigned() && z.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max());
  if (!x || !y || !width || !height || !z_ok) return std::nullopt;
  return model::Frame{{*x, *y}, {*width, *height}};
}

}  // namespace

std::optional<std::uint64_t> synthetic_page(const Uuid& id) {
  static constexpr char kPrefix[] = "quropaGe";
  const auto& bytes = id.bytes();
  for (std::size_t i = 0; i < 8; ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(kPrefix[i])) return std::nullopt;
  }
  if (bytes[8] != 0x80 || bytes[9] != 0 || bytes[10] != 0 || bytes[11] != 0) return std::nullopt;
  // The index is big-endian: last four bytes 00 00 01 02 give page 258.
  return (std::uint64_t{bytes[12]} << 24) | (std::uint64_t{bytes[13]} << 16) | (std::uint64_t{bytes[14]} << 8) | bytes[15];
}

std::size_t scalar_count(std::string_view text) {
  // Every byte that does not continue a sequence starts one scalar.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<model::BoardObject> board_object(const Uuid& id, const ordered_json& record, const PageList& pages) {
  const auto frame = text_placement(member(record, "placement"));
  const auto& content = member(record, "text");
  const auto font_size = text_float(member(record, "fontSize"));
  const auto& color = member(record, "color");
  const auto& bold = member(record, "bold");
  if (!frame || !content.is_string() || !font_size || !bold.is_boolean()) return std::nullopt;
  if (!color.is_number_unsigned() && !(color.is_number_integer() && color.get<std::int64_t>() >= 0)) return std::nullopt;
  const std::uint64_t color_value = color.get<std::uint64_t>();
  if (color_value > 0xFFFFFFFFu) return std::nullopt;
  // A missing or non-string font does not refuse the record, unlike the members tested above; the
  // lenient lookup settles what is used.
  const auto& font = member(record, "font");
  model::BoardObject object;
  object.id = id;
  object.name = "文字";
  object.content = model::Text{content.get<std::string>(), *font_size, static_cast<std::uint32_t>(color_value),
                               bold.get<bool>(),
                               model::text_font_from_wire_lenient(font.is_string() ? font.get_ref<const std::string&>() : "")};
  object.frame = *frame;
  const auto& parent_text = member(record, "parentId");
  // Without a parentId string this is a free text, finished here. A string that is no UUID refuses
  // the record instead, so a damaged attachment does not turn into a free text.
  if (!parent_text.is_string()) return object;
  const auto parent = scene_json::uuid(parent_text);
  if (!parent) return std::nullopt;
  const auto& base = member(record, "baseSize");
  const auto base_x = text_float(member(base, "x"));
  const auto base_y = text_float(member(base, "y"));
  if (!base.is_object() || !base_x || !base_y) return std::nullopt;
  model::Attachment attachment;
  attachment.parent = *parent;
  attachment.base_size = {*base_x, *base_y};
  const auto& page_text = member(record, "pageId");
  if (page_text.is_string()) {
    const auto page = scene_json::uuid(page_text);
    if (!page) return std::nullopt;
    std::optional<std::uint64_t> index;
    // A page list, when there is one, is final: the index is the page's place in it (the third
    // entry gives 2), and a page it lacks refuses the record even if the id is synthetic. The
    // synthetic reading serves parents without a list.
    if (auto list = pages(*parent)) {
      auto found = std::find(list->begin(), list->end(), *page);
      if (found != list->end()) index = static_cast<std::uint64_t>(found - list->begin());
    } else {
      index = synthetic_page(*page);
    }
    if (!index) return std::nullopt;
    attachment.kind = model::AttachmentKind::Page;
    attachment.page = *index;
  }
  object.attachment = attachment;
  return object;
}

// Members are set in one fixed order, because ordered_json equality also compares the order and
// callers compare these forms to find edits.
std::optional<ordered_json> wire_form(const model::BoardObject& object, const PagePick& pick) {
  const auto* content = std::get_if<model::Text>(&object.content);
  if (content == nullptr) return std::nullopt;
  ordered_json form = ordered_json::object();
  form["text"] = content->text;
  form["fontSize"] = content->font_size;
  form["color"] = content->color;
  form["bold"] = content->bold;
  form["font"] = std::string(model::wire_name(content->font));
  form["deleted"] = false;
  ordered_json placement = ordered_json::object();
  placement["x"] = object.frame.position.x;
  placement["y"] = object.frame.position.y;
  placement["width"] = object.frame.size.x;
  placement["height"] = object.frame.size.y;
  // A constant, so a zIndex read from a record is not carried back to the room and cannot make two
  // forms differ.
  placement["zIndex"] = 0;
  form["placement"] = std::move(placement);
  if (const auto& attachment = object.attachment) {
    std::optional<std::uint64_t> index;
    if (attachment->kind == model::AttachmentKind::Page) index = attachment->page;
    // There are two levels of optional: an empty outer value refuses the whole form, an empty
    // inner one means the material itself, and pageId is then left out.
    const auto picked = pick(attachment->parent, index);
    if (!picked) return std::nullopt;
    form["parentId"] = attachment->parent.to_string();
    ordered_json base = ordered_json::object();
    base["x"] = attachment->base_size.x;
    base["y"] = attachment->base_size.y;
    form["baseSize"] = std::move(base);
    if (*picked) form["pageId"] = (*picked)->to_string();
  }
  return form;
}

}  // namespace workspace::cloud_scene::text
