// The built-in files lie in the program's read-only data, a private mapping
// of its own file that is never written: dropping the mapping's pages loses
// nothing, since the next read maps them again from the file (most often
// still in the system's page cache).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "embedded.h"

namespace embedded {

bool release_pages(std::span<const std::uint8_t> bytes) {
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0 || bytes.empty()) return false;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + bytes.size()) / page * page;
  if (last <= first) return false;
  // The pages at either end may hold bytes of a neighbour; only whole pages
  // of this file go.
  return madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0;
}

}  // namespace embedded
