/*
 * Keeps one process-wide map from an action's name to its type and builder, guarded by a mutex.
 * Registration fills it; later calls turn a name into a fresh action or list the names, each under
 * the same lock.
 */
#include "toolkit/action.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace toolkit {

namespace {

struct Registration {
  std::type_index type;
  ActionBuilder build;
};

struct Registry {
  std::mutex mutex;
  // The transparent comparison lets `find` take a string_view without building a string.
  std::map<std::string, Registration, std::less<>> by_name;
};

// Built on first use, so registrations from static initialisers of any
// translation unit find it ready.
Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void register_action(std::string_view name, std::type_index type, ActionBuilder build) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.by_name.find(name);
  if (found != r.by_name.end()) {
    // Registering the same pair again changes nothing: the first builder stays.
    if (found->second.type == type) return;
    std::fprintf(stderr, "toolkit: two actions registered as \"%.*s\"\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  r.by_name.emplace(std::string(name), Registration{type, std::move(build)});
}

quro_core::Result<std::unique_ptr<Action>> build_action(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.by_name.find(name);
  if (found == r.by_name.end()) return quro_core::fail("unknown action: " + std::string(name));
  // The builder runs with the lock held, so it must not call back into the registry: std::mutex is
  // not recursive.
  return found->second.build();
}

std::vector<std::string> registered_action_names() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& [name, registration] : r.by_name) names.push_back(name);
  return names;
}

}  // namespace toolkit
