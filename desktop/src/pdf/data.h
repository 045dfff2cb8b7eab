// The bytes of a PDF document, shared by every clone of its source and by
// every background render of it: either a buffer in memory, or a private
// cache file for documents received from the classroom service.
//
// Cache files count against one process-wide budget of 1 GiB. A cache file
// is created in the temporary folder, unlinked at once and read through the
// descriptor it keeps, so no file outlives the process however it ends;
// dropping the last reference closes it and gives its bytes back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The bytes in memory, or a cache file.
struct Data {
  std::variant<SharedBytes, SharedFile> value;
};

}  // namespace pdf
