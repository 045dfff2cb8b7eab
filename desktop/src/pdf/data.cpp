#include "pdf/data.h"

namespace pdf {

quro_core::Result<void> reserve_shared_bytes(std::size_t count) {
  std::size_t current = SHARED_CACHE_BYTES.load();
  for (;;) {
    if (count > kSharedBudget || current > kSharedBudget - count) {
      return quro_core::fail("本机 PDF 缓存已达 1 GiB，请移除不用的课件");
    }
    // On failure `current` holds what another thread left there; try again.
    if (SHARED_CACHE_BYTES.compare_exchange_weak(current, current + count)) return quro_core::ok();
  }
}

void release_shared_bytes(std::size_t count) { SHARED_CACHE_BYTES.fetch_sub(count); }

}  // namespace pdf
