#include "links.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kit/text.h"

namespace links {

namespace {

struct Waiting {
  std::mutex mutex;
  std::vector<std::string> links;
};

Waiting& waiting() {
  static Waiting list;
  return list;
}

bool acceptable(std::string_view text) {
  return is_deep_link(text) && text.size() <= kLinkLimit && quro_core::kit::is_valid_utf8(text);
}

}  // namespace

bool is_deep_link(std::string_view text) {
  constexpr std::string_view kScheme = "quroclass:";
  if (text.size() < kScheme.size()) return false;
  for (std::size_t index = 0; index < kScheme.size(); ++index) {
    char byte = text[index];
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
    if (byte != kScheme[index]) return false;
  }
  return true;
}

std::optional<std::string> from_arguments(Arguments arguments) {
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    if (acceptable(arguments[index])) return arguments[index];
  }
  return std::nullopt;
}

void arrived(std::optional<std::string> link) {
  std::vector<std::string> list;
  if (link) list.push_back(std::move(*link));
  arrived(std::move(list));
}

void arrived(std::vector<std::string> links) {
  Waiting& list = waiting();
  std::lock_guard lock(list.mutex);
  for (auto& link : links) {
    if (list.links.size() >= kWaitingLimit) break;
    if (acceptable(link)) list.links.push_back(std::move(link));
  }
}

std::vector<std::string> take() {
  Waiting& list = waiting();
  std::lock_guard lock(list.mutex);
  return std::exchange(list.links, {});
}

}  // namespace links
