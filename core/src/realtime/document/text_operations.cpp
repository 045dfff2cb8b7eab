// Texts on the board: one write creates, edits or deletes a text box (a
// deleted text stays listed with "deleted" true). A text record keeps only
// the keys a text has, in the forms the checks accepted, so that no writer
// can store anything else under a text.
#include <array>

#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/json_access.h"
#include "realtime/document/board_families.h"
#include "realtime/document/content_values.h"
#include "realtime/document/document.h"
#include "realtime/document/number.h"
#include "realtime/document/values.h"
#include "scene/model/board_object.h"

namespace quro_core::realtime::document {

using kit::json_access::member;
using kit::json_access::member_or_null;
using nlohmann::ordered_json;

namespace {

constexpr std::size_t kMaxTextBytes = 16384;
constexpr std::size_t kMaxTexts = 512;

// The keys a text record keeps from the written object.
constexpr std::array<std::string_view, 10> kTextKeys = {
    "text", "deleted", "bold", "font", "color", "placement", "fontSize", "parentId", "pageId", "baseSize"};

Result<ordered_json> refuse_text(std::string_view text) { return fail(std::string(text)); }

bool text_is_text_key(std::string_view key) {
  for (const std::string_view known : kTextKeys) {
    if (key == known) return true;
  }
  return false;
}

// The name users know a font by, for the bold refusal.
std::string_view text_font_display_name(scene::model::TextFont font) {
  switch (font) {
    case scene::model::TextFont::Sans: return "黑体";
    case scene::model::TextFont::Kai: return "楷体";
    case scene::model::TextFont::Song: return "宋体";
    case scene::model::TextFont::Round: return "圆体";
  }
  return "";
}

// What is stored of `object`: the text keys in the order they were sent,
// the placement in its checked form; the attachment keys only when the text
// is attached (an unattached text has no page or base size).
ordered_json text_stored_text(const ordered_json& object, ordered_json checked_placement) {
  const bool attached = kit::json_access::text_member(object, "parentId").has_value();
  ordered_json stored = ordered_json::object();
  for (const auto& [key, value] : object.items()) {
    if (!text_is_text_key(key)) continue;
    if (!attached && (key == "parentId" || key == "pageId" || key == "baseSize")) continue;
    if ((key == "pageId" || key == "baseSize") && value.is_null()) continue;
    if (key == "placement") {
      stored[key] = checked_placement;
    } else if (key == "baseSize") {
      // Checked by the attachment rule already; only "x" and "y" are kept.
      stored[key] = size(value).value_or(value);
    } else {
      stored[key] = value;
    }
  }
  return stored;
}

}  // namespace

Result<ordered_json> write_text(ordered_json& document, const Reduction& operation, std::string_view id,
                                const ordered_json* existing) {
  const ordered_json& body = operation.body;
  const std::uint64_t expected = number(member_or_null(body, "expectedObjectRevision"));
  const std::uint64_t current = existing ? number(member_or_null(*existing, "revision")) : 0;
  if (expected != current) return refuse_text("文字已修改，请重试");
  if (existing != nullptr && !operation.teacher &&
      !kit::json_access::text_member_is(*existing, "authorParticipantId", operation.author)) {
    return refuse_text("只能编辑自己的文字");
  }

  const ordered_json& object = member_or_null(body, "object");
  const auto text = kit::json_access::text_member(object, "text");
  if (!text || text->size() > kMaxTextBytes) return refuse_text("文字长度无效");
  const ordered_json& deleted = member_or_null(object, "deleted");
  if (kit::trim_unicode_white_space(*text).empty() && !(deleted.is_boolean() && deleted.get<bool>())) {
    return refuse_text("文字不能为空");
  }
  QURO_TRY_VOID(color(member_or_null(object, "color")));
  const ordered_json& bold = member_or_null(object, "bold");
  if (!bold.is_boolean() || !deleted.is_boolean()) return refuse_text("文字状态无效");
  const auto font_name = kit::json_access::text_member(object, "font");
  const auto font = font_name ? scene::model::text_font_from_wire(*font_name) : std::nullopt;
  if (!font) return refuse_text("文字字体无效");
  if (bold.get<bool>() && *font != scene::model::TextFont::Sans) {
    return refuse_text(std::string(text_font_display_name(*font)) + "没有粗体");
  }
  QURO_TRY(ordered_json checked_placement, placement(member_or_null(object, "placement")));
  QURO_TRY_VOID(bounded(member_or_null(object, "fontSize"), 8, 144));
  QURO_TRY_VOID(attachment(document, object));

  ordered_json record = text_stored_text(object, std::move(checked_placement));
  if (existing != nullptr) {
    for (const char* key : {"parentId", "pageId", "baseSize"}) {
      if (!kit::json_equal(member_or_null(record, key), member_or_null(*existing, key))) {
        return refuse_text("文字附着关系不能更改");
      }
    }
  } else {
    const ordered_json* scene = member(document, "scene");
    const ordered_json* texts = scene ? member(*scene, "texts") : nullptr;
    if (texts != nullptr && texts->is_array() && texts->size() >= kMaxTexts) return refuse_text("文字数量达到上限");
  }

  record["id"] = id;
  record["revision"] = operation.version;
  record["authorParticipantId"] =
      existing != nullptr ? member_or_null(*existing, "authorParticipantId") : ordered_json(operation.author);
  ordered_json reply = record;
  Journal& journal = operation.journal;
  ordered_json& scene = journal.object_member(document, "scene");
  (void)journal.array_member(scene, "texts");
  upsert(journal, scene, "texts", std::move(record), "id");
  Document::finish(document, operation.version, journal);
  return reply;
}

}  // namespace quro_core::realtime::document
