// The room document: the shared state of one live class, one JSON object
// that every client of the class holds.
//
// The teacher's client alone decides changes by committing operations; every
// client changes its copy only by applying the commits in sequence through
// `Document::apply`, whose reducer reads no clock, no random source and no
// local state. So clients that apply the same commits hold byte-identical
// documents. Objects keep their members in insertion order: setting a member
// keeps its place, a new member goes to the end.
//
// Layout, in creation order: "room" (the class session id), "sequence"
// (decimal text, raised by one per committed operation), "session",
// "participants", "hands", "rewards", "messages", "scene" {"revision",
// "materials", "liveVideos", "ink", "texts", later "viewport"},
// "inkContent", "removed", "receipts", "receiptOrder".
//
// `apply` changes the document in place through an undo journal and keeps
// the change only when the reducer accepts the operation and the changed
// document still fits whole into one snapshot message of the frame codec; a
// refusal takes every write back, leaving the document byte-identical.
// Owned by the engine thread; these functions keep no state.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kit/result.h"

namespace quro_core::realtime::document {

class Journal;
class SnapshotSegments;

struct Document {
  // The initial document of a class from the session snapshot that joining
  // returns: its "session" → "id" as "room", copies of its "session" and
  // "participants" (null when absent), everything else empty. Never fails.
  [[nodiscard]] static nlohmann::ordered_json create(const nlohmann::ordered_json& snapshot);

  // The document's sequence: "sequence" read as unsigned decimal text (one
  // leading "+" allowed); 0 when missing, not text or not a number.
  [[nodiscard]] static std::uint64_t seq(const nlohmann::ordered_json& document);

  // Applies one operation (see the reducer below): the reply, or the
  // refusal text of the reducer or of the size guard.
  [[nodiscard]] static Result<nlohmann::ordered_json> apply(nlohmann::ordered_json& document,
                                                            std::string_view author,
                                                            std::string_view path,
                                                            const nlohmann::ordered_json& body,
                                                            std::string_view at,
                                                            const nlohmann::ordered_json& connections);

  // The same, in place: the operation's writes stay in `journal` after
  // success, for the caller to keep (`Journal::clear`) or take back; after a
  // refusal they are taken back already. `segments` decide the size check;
  // `journal` must be watched by them.
  [[nodiscard]] static Result<nlohmann::ordered_json> apply(nlohmann::ordered_json& document,
                                                            std::string_view author,
                                                            std::string_view path,
                                                            const nlohmann::ordered_json& body,
                                                            std::string_view at,
                                                            const nlohmann::ordered_json& connections,
                                                            Journal& journal, SnapshotSegments& segments);

  // Stamps a board change: "sequence" and "scene" → "revision" become
  // `revision` ("scene" is created when missing).
  static void finish(nlohmann::ordered_json& document, std::string_view revision);
  static void finish(nlohmann::ordered_json& document, std::string_view revision, Journal& journal);

  // The first participant record whose "id" is the text `id`; null when
  // there is none or "participants" is not an array.
  [[nodiscard]] static const nlohmann::ordered_json* person(const nlohmann::ordered_json& document,
                                                            std::string_view id);

  // The eraser's cut of ink stroke `stroke_id` (record `stroke`, from
  // "scene" → "ink"): checks every piece of `body` ("pieces": at most 256
  // {"id", "from", "to", "offset", "size", "placement"}), writes each piece's
  // points (the stroke's between "from" and "to", less "offset") and record,
  // moves the stroke into "removed" and gives the reply {"id", "revision",
  // "pieces"}, or a refusal. Stamps the pieces with `revision`, not the
  // document; the reducer does that.
  [[nodiscard]] static Result<nlohmann::ordered_json> cut(nlohmann::ordered_json& document,
                                                          std::string_view stroke_id,
                                                          const nlohmann::ordered_json& stroke,
                                                          const nlohmann::ordered_json& body,
                                                          std::string_view revision);
  // The same, writing through `journal`.
  [[nodiscard]] static Result<nlohmann::ordered_json> cut(nlohmann::ordered_json& document,
                                                          std::string_view stroke_id,
                                                          const nlohmann::ordered_json& stroke,
                                                          const nlohmann::ordered_json& body,
                                                          std::string_view revision, Journal& journal);

  // The reducer: applies one operation of `author` at commit time `at` to
  // `document` in place (the caller hands over a copy) and gives the reply
  // for the author, or a refusal text. `connections` is the engine's table
  // of live connections. Paths beginning with "control/" are class control;
  // the others name a board collection ("ink", "texts", "materials",
  // "live-videos") with an object id and an operation.
  [[nodiscard]] static Result<nlohmann::ordered_json> reduce(nlohmann::ordered_json& document,
                                                             std::string_view author,
                                                             std::string_view path,
                                                             const nlohmann::ordered_json& body,
                                                             std::string_view at,
                                                             const nlohmann::ordered_json& connections);
  // The same, writing through `journal`; the writes stay there, after a
  // refusal too (the caller takes them back).
  [[nodiscard]] static Result<nlohmann::ordered_json> reduce(nlohmann::ordered_json& document,
                                                             std::string_view author,
                                                             std::string_view path,
                                                             const nlohmann::ordered_json& body,
                                                             std::string_view at,
                                                             const nlohmann::ordered_json& connections,
                                                             Journal& journal);
};

}  // namespace quro_core::realtime::document
