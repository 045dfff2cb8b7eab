#include "toolkit/log_once.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace toolkit {

void log_once(const std::string& subject, const std::string& message) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard lock(mutex);
  if (!reported.insert(subject).second) return;
  std::fprintf(stderr, "WARN: %s: %s\n", subject.c_str(), message.c_str());
}

}  // namespace toolkit
