// Where the requests of one service client went and how they ended, so that
// a failure told to the user can be taken back once a later request to the
// same place is answered. Places are endpoints: a request's path without its
// query. Shared by every clone of a client; safe from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quro_core::control {

// A failure told to the user: where the request went, and the count of
// exchanges when it ended, which later answers are compared with.
struct FailedPlace {
  std::string endpoint;
  std::uint64_t at = 0;
};

class RequestPlaces {
 public:
  // The count of exchanges ended so far: a mark to look back from.
  [[nodiscard]] std::uint64_t mark() const;
  void answered(std::string_view endpoint);
  void failed(std::string_view endpoint, std::string_view user_text);
  // The latest failure after `since` that told the user `user_text`.
  [[nodiscard]] std::optional<FailedPlace> failure_since(std::uint64_t since, std::string_view user_text) const;
  // Whether a request to `place`'s endpoint was answered after it failed.
  [[nodiscard]] bool answered_after(const FailedPlace& place) const;

 private:
  struct Failure {
    std::uint64_t at = 0;
    std::string endpoint;
    std::string text;
  };
  // Enough for the failures of one action while other views' requests
  // fail beside it.
  static constexpr std::size_t kKeptFailures = 32;

  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
  std::unordered_map<std::string, std::uint64_t> last_answer_;
  std::deque<Failure> failures_;
};

}  // namespace quro_core::control
