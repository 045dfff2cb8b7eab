// Optional persistence of the test service (--state FILE): what a user needs
// to stay signed in and keep their work across restarts of a demo service.
//
// Kept: the port it listened on (so that the address, under which the
// program keeps its saved login, stays the same), the access and refresh
// tokens with their lifetimes, the e-mail passwords, the counter of made-up
// users, the catalog (users with memberships and invitations, each tenant's
// courses and lessons) and the course rolls. Everything else (uploads,
// classes, the request log, faults, idempotency keys) starts fresh; the demo
// seeds it again.
//
// The file is JSON, written after every request that may change the state,
// atomically (a temporary in the same folder, then one rename) with mode
// 0600, since it holds live tokens. It is read once at start; what it holds
// replaces the seeded parts it names.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/result.h"

namespace quro_test_service {

struct State;

// The state file's limit; a bigger file is refused at start.
inline constexpr std::size_t kMaxStateFileBytes = 64 * 1024 * 1024;

// What the file holds, as JSON text, for the service listening on `port`.
std::string saved_state(const State& state, int port, std::chrono::system_clock::time_point wall,
                        std::chrono::steady_clock::time_point steady);

// What a saved file says, applied to `state`; the port it names, or 0. A
// file that is not this shape fails and changes nothing.
quro_core::Result<int> apply_saved_state(State& state, std::string_view text,
                                         std::chrono::system_clock::time_point wall,
                                         std::chrono::steady_clock::time_point steady);

// The file and the last snapshot written to it. Snapshots are numbered as
// they are taken (under the service's lock) and written outside it; one
// that was overtaken by a newer one is skipped, so the file never goes back.
class StateFile {
 public:
  explicit StateFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // The file's text; none when it does not exist yet.
  quro_core::Result<std::optional<std::string>> read() const;

  // Writes snapshot number `generation` unless a later one is written.
  quro_core::Result<void> write(std::uint64_t generation, std::string_view text);

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
  std::uint64_t written_ = 0;
};

}  // namespace quro_test_service
