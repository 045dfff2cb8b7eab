#include "toolkit/log_once.h"

#include <mutex>
#include <set>

#include "kit/log.h"

namespace toolkit {

void log_once(const std::string& subject, const std::string& message) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard lock(mutex);
  if (!reported.insert(subject).second) return;
  quro_core::kit::log::warn(subject + ": " + message);
}

}  // namespace toolkit
