// The room document's text for snapshots, kept in segments so that a commit
// costs what it touches.
//
// Every committed document must fit whole into one snapshot message of the
// frame codec: at most 8 MiB of JSON text and 2 MiB compressed. Writing and
// compressing 6 MB of text for each commit would cost far more than the
// commit. So the document's compact text is kept cut into segments: the
// collections (the array members of the document and of its "scene", and
// its object members other than "session" and "scene") in groups of
// elements cut by their content (about `kSegmentRecords` each, so that the
// groups depend on the collection alone and dropping its first element
// rewrites one group, not every one), and the glue between them (the
// scalars, "session", the rest of "scene", the brackets). Each segment keeps
// its text, and once compressed, its level-1 deflate bytes ended by a full
// flush and its Adler-32: segments laid end to end make one zlib stream of
// the whole message (see `kit::zlib::SegmentDeflater`).
//
// The journal tells the segments which containers a change wrote (they are
// its watch); the next check writes the text of those segments again,
// keeping the compressed bytes of a segment whose text came out the same.
// The 8 MiB rule is decided exactly from the texts' lengths, the 2 MiB rule
// from the compressed sizes plus a bound for segments not yet compressed;
// only when the bound cannot decide are they compressed on the spot.
// Changed segments are otherwise compressed in idle moments
// (`compress_pending`). A snapshot sent is put together from the same
// segments, so the check holds for exactly the bytes that go out.
//
// A write that the watch cannot place (a container it does not know, deep
// inside a record or new) makes it write the whole text again (still
// keeping the compressed bytes of unchanged segments). A document replaced
// or changed without a watched journal needs `reset`.
//
// Owned by the thread that owns the document; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "realtime/document/journal.h"

namespace quro_core::realtime::document {

// A collection's groups hold about this many elements on average, at most
// `kMaxSegmentRecords`.
inline constexpr std::size_t kSegmentRecords = 32;
inline constexpr std::size_t kMaxSegmentRecords = 4 * kSegmentRecords;

class SnapshotSegments final : public JournalWatch {
 public:
  SnapshotSegments();
  ~SnapshotSegments();
  SnapshotSegments(const SnapshotSegments&) = delete;
  SnapshotSegments& operator=(const SnapshotSegments&) = delete;

  void touched(const void* container, Change change, std::size_t index) override;
  // Forgets every segment: the next check writes the whole text again.
  void reset();

  // Whether {"type":"snapshot","document":…,"connections":…} fits one
  // message of the codec, with the codec's refusal texts in its order (text
  // that is not UTF-8, over 8 MiB, a compressor failure, over 2 MiB).
  [[nodiscard]] Result<void> check(const nlohmann::ordered_json& document,
                                   const nlohmann::ordered_json& connections);

  // The compressed bytes of `message` with `document` as its "document"
  // member, which `message` holds as null: one zlib stream of its compact
  // text, at most 2 MiB, or the codec's refusal text.
  [[nodiscard]] Result<std::string> assemble(const nlohmann::ordered_json& document,
                                             const nlohmann::ordered_json& message);

  // Compresses changed segments of about `budget` bytes of text in all;
  // true while some are left.
  bool compress_pending(std::size_t budget);

  // The document's compact text as the segments hold it after a check.
  [[nodiscard]] std::string text() const;
  // The same, brought up to `document` first: what changed since the last
  // check is written, the rest is copied as it stands. The refusal text of
  // text that is not UTF-8.
  [[nodiscard]] Result<std::string> text(const nlohmann::ordered_json& document);

 private:
  struct Segment;
  struct Collection;
  struct State;

  // Brings the segments up to `document`; the text written so far, or the
  // refusal text of text that is not UTF-8.
  [[nodiscard]] Result<void> refresh(const nlohmann::ordered_json& document);

  std::unique_ptr<State> state_;
};

}  // namespace quro_core::realtime::document
