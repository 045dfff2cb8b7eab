// The bytes of a PDF document, shared by every clone of its source and by
// every background render of it: either a buffer in memory, or a private
// cache file for documents received from the classroom service.
//
// Cache files count against one process-wide budget of 1 GiB. A cache file
// is created in the temporary folder, unlinked at once and read through the
// descriptor it keeps, so no file outlives the process however it ends;
// dropping the last reference closes it and gives its bytes back.
//
// The engine's documents open on those bytes stay with them between renders
// (`OpenDocuments`), so that a PDF is parsed and its fonts are loaded once,
// not once per page drawn.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "kit/files.h"
#include "kit/result.h"

namespace pdf {

// The sum of the byte counts of all live cache files (and of reservations
// being turned into one). Changed only by `reserve_shared_bytes` and
// `release_shared_bytes`.
inline std::atomic<std::size_t> SHARED_CACHE_BYTES{0};

inline constexpr std::size_t kSharedBudget = 1073741824;  // 1 GiB

// Takes `count` bytes of the budget, never letting concurrent callers pass
// it together; refuses with the 1 GiB message and leaves it unchanged.
quro_core::Result<void> reserve_shared_bytes(std::size_t count);
void release_shared_bytes(std::size_t count);

// A document spilled to a private cache file: its length (as counted
// against the budget) and the descriptor of the unlinked file, open for
// reading and writing. Dropping it gives the bytes back and closes the file.
class CachedPDF {
 public:
  // Takes over a reservation of `byte_count` bytes and the descriptor.
  CachedPDF(std::size_t byte_count, quro_core::kit::UniqueFd file) : byte_count_(byte_count), file_(std::move(file)) {}
  CachedPDF(const CachedPDF&) = delete;
  CachedPDF& operator=(const CachedPDF&) = delete;
  ~CachedPDF() { release_shared_bytes(byte_count_); }

  std::size_t byte_count() const { return byte_count_; }
  int fd() const { return file_.get(); }

 private:
  std::size_t byte_count_;
  quro_core::kit::UniqueFd file_;
};

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using SharedFile = std::shared_ptr<const CachedPDF>;

// The engine's documents open on one PDF's bytes, waiting between renders.
// Each document loads the PDF's fonts as faces of its own, and Cairo keeps
// the last 256 scaled fonts drawn with, glyphs and all, after their document
// is closed: a document opened for every page drawn added another copy of
// the same fonts' glyphs each time (about 270 KB a page turn for the demo
// document's two fonts at 2048 pixels, some 14 MB before Cairo's limit).
// Reused, a document loads its fonts once and draws each glyph once.
//
// An engine document serves one thread at a time: `take` hands a waiting one
// to the caller alone, who gives it back with `put` when done. At most
// `kWaitingLimit` wait (as many as a board draws pages at once); one more is
// closed at once. A document also keeps something of every page it has
// drawn (about 2.5 KB a page), so after `kCallsPerDocument` calls it is
// closed instead of waiting: what a PDF's documents hold stays bounded
// whatever its page count, and its fonts are loaded again only once in that
// many pages drawn. Every copy of a `Data` shares the one set, and the last
// copy to go closes them: documents never outlive the PDF, and bytes read
// anew (a file changed on disk) are another `Data` with documents of their
// own.
class OpenDocuments {
 public:
  // An engine document, closed through the engine's own function.
  struct Close {
    void (*close)(void* document) = nullptr;
    void operator()(void* document) const { close(document); }
  };
  using Document = std::unique_ptr<void, Close>;
  // A document and the calls it has served.
  struct Lent {
    Document document;
    std::size_t calls = 0;
  };

  static constexpr std::size_t kWaitingLimit = 4;
  static constexpr std::size_t kCallsPerDocument = 256;

  OpenDocuments() = default;
  OpenDocuments(const OpenDocuments&) = delete;
  OpenDocuments& operator=(const OpenDocuments&) = delete;

  // A waiting document, the caller's alone from now on; an empty one when
  // none waits.
  Lent take();
  // Takes back a document the caller is done with (its calls counting the
  // caller's); closes it when it has served its calls or enough wait.
  void put(Lent lent);
  // Counts a document just opened on these bytes.
  void count_opened();

  // How many documents were ever opened on these bytes, and how many wait.
  std::size_t opened() const;
  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Lent> waiting_;
  std::size_t opened_ = 0;
};

// The bytes in memory, or a cache file, and the engine's documents on them.
struct Data {
  std::variant<SharedBytes, SharedFile> value;
  std::shared_ptr<OpenDocuments> documents = std::make_shared<OpenDocuments>();
};

}  // namespace pdf
