// The shared view of a PDF material: the teacher hands reading control to a
// participant or takes it back ("view/control"), the controller renews its
// 30 s lease ("view/renew") and moves the view ("view"). The state lives in
// the material's "pdfView"; view operations leave its "sceneRevision" alone.
//
// Every counter stored here must read back as the clients' view records
// read it (canonical digits, at most 2^63-1), or no client could read this
// PDF's view again; values that would not are refused.
#include <nlohmann/json.hpp>

#include "control/pdf_view/records.h"
#include "kit/json.h"
#include "kit/json_access.h"
#include "kit/rfc3339.h"
#include "realtime/document/board_families.h"
#include "realtime/document/board_steps.h"
#include "realtime/document/document.h"
#include "realtime/document/number.h"
#include "realtime/document/values.h"

namespace quro_core::realtime::document {

using kit::json_access::member;
using kit::json_access::member_or_null;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view kLeaseLapsed = "阅读控制权已失效";
constexpr std::string_view kStaleSequence = "阅读序号过期";

Result<ordered_json> refuse_view(std::string_view text) { return fail(std::string(text)); }

bool view_canonical_counter(const ordered_json& value) {
  return control::pdf_view::decimal::deserialize(value).has_value();
}

// The author's entry in the engine's table of live connections, or null.
const ordered_json& view_connection_of(const ordered_json& connections, std::string_view participant) {
  return member_or_null(connections, participant);
}

Result<void> view_transfer(ordered_json& view, const Reduction& operation, const ordered_json& document) {
  if (!operation.teacher) return fail("只有老师可以转交阅读控制");
  if (!kit::json_equal(member_or_null(operation.body, "expectedControlEpoch"),
                       member_or_null(view, "controlEpoch"))) {
    return fail("阅读控制权已变化");
  }
  const std::uint64_t epoch = number(member_or_null(view, "controlEpoch"));
  if (epoch >= kMaxCounter) return fail("阅读控制权已变化");
  view["controlEpoch"] = decimal(epoch + 1);
  view["sequence"] = "0";
  view.erase("controller");

  const auto owner = kit::json_access::text_member(operation.body, "ownerParticipantId");
  if (!owner) return {};  // nobody leads from now on
  const ordered_json* participant = Document::person(document, *owner);
  const ordered_json version = participant ? member_or_null(*participant, "version") : ordered_json();
  if (participant == nullptr || !view_canonical_counter(version)) return fail("控制者不存在");
  const ordered_json& entry = view_connection_of(operation.connections, *owner);
  const ordered_json& lease_term = member_or_null(entry, "leaseTerm");
  if (entry.is_null() || !view_canonical_counter(lease_term)) return fail("控制者尚未连接");
  QURO_TRY(std::string expires, expiry(operation.at));
  ordered_json controller = ordered_json::object();
  controller["participantId"] = *owner;
  controller["participantVersion"] = version;
  controller["connectionId"] = member_or_null(entry, "id");
  controller["leaseTerm"] = lease_term;
  controller["expiresAt"] = std::move(expires);
  view["controller"] = std::move(controller);
  return {};
}

// Whether the author holds the lease at the commit time under the epoch the
// body names.
bool view_lease_held(const ordered_json& view, const Reduction& operation) {
  const ordered_json& controller = member_or_null(view, "controller");
  if (!kit::json_access::text_member_is(controller, "participantId", operation.author)) return false;
  if (!kit::json_equal(member_or_null(controller, "participantVersion"),
                       member_or_null(operation.author_record, "version"))) {
    return false;
  }
  const ordered_json& entry = view_connection_of(operation.connections, operation.author);
  if (!kit::json_equal(member_or_null(controller, "connectionId"), member_or_null(entry, "id")) ||
      !kit::json_equal(member_or_null(controller, "leaseTerm"), member_or_null(entry, "leaseTerm")) ||
      !kit::json_equal(member_or_null(operation.body, "controlEpoch"), member_or_null(view, "controlEpoch"))) {
    return false;
  }
  const auto expires = kit::json_access::text_member(controller, "expiresAt");
  if (!expires) return false;
  const auto lapse = kit::parse_rfc3339(*expires);
  const auto now = kit::parse_rfc3339(operation.at);
  return lapse && now && now->instant < lapse->instant;
}

Result<void> view_renew(ordered_json& view, const Reduction& operation) {
  if (!view_lease_held(view, operation)) return fail(std::string(kLeaseLapsed));
  QURO_TRY(std::string expires, expiry(operation.at));
  view["controller"]["expiresAt"] = std::move(expires);
  return {};
}

Result<void> view_move(ordered_json& view, const Reduction& operation) {
  if (!view_lease_held(view, operation)) return fail(std::string(kLeaseLapsed));
  auto anchor = control::pdf_view::Anchor::read(member_or_null(operation.body, "anchor"));
  if (!anchor) return fail("阅读位置无效");
  QURO_TRY_VOID(anchor->validate());
  const ordered_json& sequence = member_or_null(operation.body, "sequence");
  const auto wanted = control::pdf_view::decimal::deserialize(sequence);
  if (!wanted || *wanted <= number(member_or_null(view, "sequence"))) return fail(std::string(kStaleSequence));
  view["sequence"] = sequence;
  // Kept exactly as sent, so the page check below and every peer that
  // applies the same commit compare the page id the controller wrote.
  view["anchor"] = member_or_null(operation.body, "anchor");
  return {};
}

}  // namespace

Result<ordered_json> pdf_view_operation(ordered_json& document, const Reduction& operation,
                                        const std::vector<std::string_view>& segments, ordered_json material) {
  const ordered_json* manifest = member(material, "manifest");
  if (manifest == nullptr || !kit::json_access::text_member_is(*manifest, "kind", "pdf")) return refuse_view("不是 PDF");
  ordered_json view = pdf_view(material);

  const std::string_view step = segments.size() >= 4 ? segments[3] : std::string_view();
  if (step == "control") {
    QURO_TRY_VOID(view_transfer(view, operation, document));
  } else if (step == "renew") {
    QURO_TRY_VOID(view_renew(view, operation));
  } else {
    QURO_TRY_VOID(view_move(view, operation));
  }

  view["revision"] = operation.version;
  QURO_TRY_VOID(page(material, member_or_null(member_or_null(view, "anchor"), "pageId")));
  return finish_material_state(operation.journal, document, std::move(material), "pdfView", std::move(view),
                               operation.version);
}

}  // namespace quro_core::realtime::document
