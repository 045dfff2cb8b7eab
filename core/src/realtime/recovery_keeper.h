// Keeps one engine's recovery file up to date at the cost of what each
// commit changed (see "recovery_file.h" for the files).
//
// A save that continues the keeper's last one by one commit appends that
// commit to the journal and flushes it to disk: the engine's thread writes
// a line, not the document. Every other save (the first one of the engine,
// a document taken over whole, a journal that failed) writes the file whole
// and empties the journal. Once the journal holds enough lines, a thread of
// the keeper's own writes the file whole again from the file and the
// journal on disk (the engine's thread hands it nothing) and keeps only the
// lines that came after: the journal stays short and loading stays quick.
//
// Every step leaves files that load as the last save or the one before it:
// an append cut short is a broken last line, ignored; the file is replaced
// by renaming a flushed temporary; the journal is emptied only after the
// file whole is on disk, and shortened by renaming a flushed copy of its
// later lines. A failed append is cut off again, and when even that fails
// the next save writes everything whole.
//
// An appended line is flushed to disk by a second thread of the keeper, so
// the engine's thread never waits for the disk on a commit: `save` returns
// once the line is written, and `durability` tells when every line that was
// written is on disk. One flush takes every line written before it began,
// so commits that come faster than the disk share flushes. The caller
// keeps back what it would show of a save (the commit sent, the reply, the
// published copy) until then: whatever it showed is on disk. A flush that
// fails is reported, and the caller's next save is whole.
//
// `save` is called by the engine's thread only. The journal is written under
// a lock that the keeper's threads take only to copy it, to take its
// descriptor for a flush and to swap in the shortened one; a file written
// whole by the keeper's thread is abandoned when the engine's thread wrote
// one in the meantime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "realtime/recovery_file.h"

namespace quro_core::realtime::recovery {

struct KeeperOptions {
  // Lines, or bytes, in the journal after which the file is written whole.
  std::size_t rewrite_after_lines = 512;
  std::size_t rewrite_after_bytes = 4 << 20;
  // Rewrites and flushes on the keeper's own threads; false: both at once
  // on the caller's, within `save`.
  bool background = true;
  BeforeStep before_step;  // for tests
};

class Keeper {
 public:
  // Keeps the recovery file at `path` of the class `room`.
  Keeper(std::filesystem::path path, std::string room, KeeperOptions options = {});
  ~Keeper();  // waits for a rewrite under way
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  // Saves `document`, whose sequence was reached under `term`. `commit`,
  // when given, is the commit message that made it from the document of the
  // last save. Failures are `save`'s texts; after one, the files load as
  // the last successful save.
  [[nodiscard]] Result<void> save(const nlohmann::ordered_json& document, std::uint64_t term,
                                  const nlohmann::ordered_json* commit);

  // Whether every save that returned is on disk; `wait`: waits first for
  // the flushes that are due (at most one more after the one under way).
  [[nodiscard]] Durability durability(bool wait);

  // For tests: waits until no rewrite is due or under way.
  void wait_idle();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quro_core::realtime::recovery
