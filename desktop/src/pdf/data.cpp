/*
 * Keeps the atomic count of cache bytes against the process-wide budget, and each PDF's stack of
 * idle engine documents. A reservation must be matched by one release of the same count; a
 * document leaves the stack through `take` and returns through `put`, both under the mutex.
 */
#include "pdf/data.h"

namespace pdf {

quro_core::Result<void> reserve_shared_bytes(std::size_t count) {
  std::size_t current = SHARED_CACHE_BYTES.load();
  for (;;) {
    // Compared by subtraction so that no sum can overflow; testing `count` first keeps
    // `kSharedBudget - count` from wrapping below zero.
    if (count > kSharedBudget || current > kSharedBudget - count) {
      return quro_core::fail("本机 PDF 缓存已达 1 GiB，请移除不用的课件");
    }
    // On failure `current` holds what another thread left there; try again.
    if (SHARED_CACHE_BYTES.compare_exchange_weak(current, current + count)) return quro_core::ok();
  }
}

void release_shared_bytes(std::size_t count) { SHARED_CACHE_BYTES.fetch_sub(count); }

OpenDocuments::Lent OpenDocuments::take() {
  const std::lock_guard lock(mutex_);
  if (waiting_.empty()) return Lent{Document(nullptr, Close{}), 0};
  // Last in, first out.
  Lent lent = std::move(waiting_.back());
  waiting_.pop_back();
  return lent;
}

void OpenDocuments::put(Lent lent) {
  if (!lent.document) return;
  if (lent.calls < kCallsPerDocument) {
    const std::lock_guard lock(mutex_);
    if (waiting_.size() < kWaitingLimit) {
      waiting_.push_back(std::move(lent));
      return;
    }
  }
  // Closed outside the lock: other renders need not wait for it.
  lent.document.reset();
}

void OpenDocuments::count_opened() {
  const std::lock_guard lock(mutex_);
  ++opened_;
}

std::size_t OpenDocuments::opened() const {
  const std::lock_guard lock(mutex_);
  return opened_;
}

std::size_t OpenDocuments::waiting() const {
  const std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace pdf
