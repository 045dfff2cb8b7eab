// The reducer's entry: the prologue every operation passes (author known,
// class not ended, new version) and the routing to class control or the
// board. Pure: it reads no clock, random source or local state.
#include <nlohmann/json.hpp>

#include "kit/json_access.h"
#include "realtime/document/document.h"
#include "realtime/document/number.h"
#include "realtime/document/reduction.h"

namespace quro_core::realtime::document {

using nlohmann::ordered_json;

namespace {

Result<ordered_json> reduce_operation(ordered_json& document, std::string_view author,
                                      std::string_view path, const ordered_json& body,
                                      std::string_view at, const ordered_json& connections,
                                      Journal& journal) {
  const ordered_json* record = Document::person(document, author);
  if (record == nullptr) return fail(std::string(kUnknownMember));

  const ordered_json* session = kit::json_access::member(document, "session");
  if (session != nullptr && kit::json_access::text_member_is(*session, "status", "ended")) {
    return fail(std::string(kClassEnded));
  }

  // Counters are stored for readers that take at most 2^63-1.
  const std::uint64_t sequence = Document::seq(document);
  if (sequence >= kMaxCounter) return fail(std::string(kVersionExhausted));

  const Reduction operation{
      .author = author,
      .path = path,
      .body = body,
      .at = at,
      .connections = connections,
      .author_record = *record,
      .teacher = kit::json_access::text_member_is(*record, "role", "teacher"),
      .version = decimal(sequence + 1),
      .journal = journal,
  };
  if (path.starts_with("control/")) return control_operation(document, operation);
  return board_operation(document, operation);
}

}  // namespace

Result<ordered_json> Document::reduce(ordered_json& document, std::string_view author,
                                      std::string_view path, const ordered_json& body,
                                      std::string_view at, const ordered_json& connections) {
  // The caller handed over a copy: the writes need no taking back.
  Journal journal;
  return reduce(document, author, path, body, at, connections, journal);
}

Result<ordered_json> Document::reduce(ordered_json& document, std::string_view author,
                                      std::string_view path, const ordered_json& body,
                                      std::string_view at, const ordered_json& connections,
                                      Journal& journal) {
  try {
    return reduce_operation(document, author, path, body, at, connections, journal);
  } catch (const ordered_json::exception&) {
    // Only a document outside the reducer's contract (a list that is not a
    // list, say) gets here; the caller discards the working copy.
    return fail(std::string(kDamagedDocument));
  }
}

}  // namespace quro_core::realtime::document
