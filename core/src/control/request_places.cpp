/*
 * Numbers answers and failures from one counter under one mutex, so comparing two numbers tells
 * which exchange ended first. A value from mark() bounds the search in failure_since(). The place
 * found there goes to answered_after(), which compares it with that endpoint's newest answer.
 */
#include "control/request_places.h"

namespace quro_core::control {

std::uint64_t RequestPlaces::mark() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void RequestPlaces::answered(std::string_view endpoint) {
  std::lock_guard lock(mutex_);
  last_answer_.insert_or_assign(std::string(endpoint), ++count_);
}

void RequestPlaces::failed(std::string_view endpoint, std::string_view user_text) {
  std::lock_guard lock(mutex_);
  failures_.push_back(Failure{++count_, std::string(endpoint), std::string(user_text)});
  if (failures_.size() > kKeptFailures) failures_.pop_front();
}

std::optional<FailedPlace> RequestPlaces::failure_since(std::uint64_t since, std::string_view user_text) const {
  std::lock_guard lock(mutex_);
  // Numbers fall from back to front, so the walk stops early: with `since` 5 and failures at 4, 6,
  // 8, only 8 and 6 can match.
  for (auto it = failures_.rbegin(); it != failures_.rend() && it->at > since; ++it) {
    if (it->text == user_text) return FailedPlace{it->endpoint, it->at};
  }
  return std::nullopt;
}

bool RequestPlaces::answered_after(const FailedPlace& place) const {
  std::lock_guard lock(mutex_);
  const auto found = last_answer_.find(place.endpoint);
  return found != last_answer_.end() && found->second > place.at;
}

}  // namespace quro_core::control
