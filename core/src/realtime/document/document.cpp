/*
 * Builds the first room document, looks things up in it and applies operations as all-or-nothing
 * changes. The longer apply notes its place in the journal, lets reduce write into the document,
 * then has the segments check the size of the result; if either step refuses, the journal rewinds
 * to that place. This holds only while every write made on the way goes through the journal.
 */
#include "realtime/document/document.h"

#include <nlohmann/json.hpp>

#include "kit/json_access.h"
#include "realtime/document/journal.h"
#include "realtime/document/number.h"
#include "realtime/document/snapshot_segments.h"

namespace quro_core::realtime::document {

using nlohmann::ordered_json;

// The members are kept in the order they are set here, and that order is part of the serialized
// bytes. Moving a line would make this client's document differ from that of a client using the
// old order.
ordered_json Document::create(const ordered_json& snapshot) {
  const ordered_json* session = kit::json_access::member(snapshot, "session");
  ordered_json document = ordered_json::object();
  document["room"] = session ? kit::json_access::copy_or_null(*session, "id") : ordered_json(nullptr);
  document["sequence"] = "0";
  document["session"] = kit::json_access::copy_or_null(snapshot, "session");
  document["participants"] = kit::json_access::copy_or_null(snapshot, "participants");
  document["hands"] = ordered_json::array();
  document["rewards"] = ordered_json::array();
  document["messages"] = ordered_json::array();
  ordered_json scene = ordered_json::object();
  scene["revision"] = "0";
  scene["materials"] = ordered_json::array();
  scene["liveVideos"] = ordered_json::array();
  scene["ink"] = ordered_json::array();
  scene["texts"] = ordered_json::array();
  document["scene"] = std::move(scene);
  document["inkContent"] = ordered_json::object();
  document["removed"] = ordered_json::object();
  document["receipts"] = ordered_json::object();
  document["receiptOrder"] = ordered_json::array();
  return document;
}

std::uint64_t Document::seq(const ordered_json& document) {
  const ordered_json* sequence = kit::json_access::member(document, "sequence");
  return sequence ? number(*sequence) : 0;
}

Result<ordered_json> Document::apply(ordered_json& document, std::string_view author,
                                     std::string_view path, const ordered_json& body,
                                     std::string_view at, const ordered_json& connections) {
  // The journal holds a pointer to the segments, so they are declared first and destroyed last.
  // Both end with this call, so an accepted change can't be taken back through them afterwards.
  SnapshotSegments segments;
  Journal journal(&segments);
  return apply(document, author, path, body, at, connections, journal, segments);
}

Result<ordered_json> Document::apply(ordered_json& document, std::string_view author,
                                     std::string_view path, const ordered_json& body,
                                     std::string_view at, const ordered_json& connections,
                                     Journal& journal, SnapshotSegments& segments) {
  // The caller's journal may already hold writes of earlier operations. Undoing to this mark takes
  // back only the present one.
  const std::size_t mark = journal.mark();
  Result<ordered_json> reply = reduce(document, author, path, body, at, connections, journal);
  if (!reply) {
    journal.undo_to(mark);
    return reply;
  }
  // No document is kept that could not be sent whole in one snapshot.
  if (const Result<void> fits = segments.check(document, connections); !fits) {
    // The size can only be judged once the writes are in place, so an operation the reducer
    // accepted may still be undone here.
    journal.undo_to(mark);
    return fail(fits.error());
  }
  return reply;
}

// Writes straight into the document, beyond the reach of any undo; work inside apply needs the
// overload with a journal.
void Document::finish(ordered_json& document, std::string_view revision) {
  document["sequence"] = revision;
  kit::json_access::object_member(document, "scene")["revision"] = revision;
}

void Document::finish(ordered_json& document, std::string_view revision, Journal& journal) {
  journal.set(document, "sequence", std::string(revision));
  journal.set(journal.object_member(document, "scene"), "revision", std::string(revision));
}

// The result points into the document, so it must not be used after "participants" is replaced or
// resized.
const ordered_json* Document::person(const ordered_json& document, std::string_view id) {
  const ordered_json* participants = kit::json_access::member(document, "participants");
  if (participants == nullptr || !participants->is_array()) return nullptr;
  for (const auto& participant : *participants) {
    if (kit::json_access::text_member_is(participant, "id", id)) return &participant;
  }
  return nullptr;
}

}  // namespace quro_core::realtime::document
