#include "links.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.h"
#include "kit/files.h"
#include "kit/log.h"
#include "kit/result.h"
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

// Keeping and forgetting each read the file and write it anew.
std::mutex& kept_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The file's bound: the longest list of the longest links, each byte of
// them escaped as JSON at its widest.
constexpr std::size_t kKeptFileLimit = kWaitingLimit * (kLinkLimit * 6 + 4) + 2;

quro_core::Result<void> write_kept(const std::filesystem::path& file, const std::vector<std::string>& links) {
  if (links.empty()) return quro_core::kit::remove_file(file);
  QURO_TRY_VOID(quro_core::kit::make_private_folder(file.parent_path()));
  return quro_core::kit::save_atomic(file, nlohmann::json(links).dump(), quro_core::kit::kPrivateFileMode);
}

void log_unkept(const quro_core::Result<void>& written) {
  if (!written) quro_core::kit::log::warn("无法保存待打开的课堂链接：" + written.error());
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

std::filesystem::path pending_file() {
  constexpr const char* kName = "pending-links.json";
  if (auto folder = quro_core::app::base(quro_core::app::Base::State)) return *folder / kName;
  return quro_core::app::own_temporary_folder() / kName;
}

std::vector<std::string> kept(const std::filesystem::path& file) {
  auto read = quro_core::kit::read_regular_file(file, kKeptFileLimit);
  if (!read || !*read) return {};
  const nlohmann::json value = nlohmann::json::parse(**read, nullptr, false);
  std::vector<std::string> links;
  if (!value.is_array()) return links;
  for (const auto& entry : value) {
    if (!entry.is_string()) continue;
    std::string link = entry.get<std::string>();
    if (acceptable(link) && links.size() < kWaitingLimit) links.push_back(std::move(link));
  }
  return links;
}

void keep(const std::string& link, const std::filesystem::path& file) {
  if (!acceptable(link)) return;
  std::lock_guard lock(kept_file_mutex());
  std::vector<std::string> links = kept(file);
  if (std::find(links.begin(), links.end(), link) != links.end() || links.size() >= kWaitingLimit) return;
  links.push_back(link);
  log_unkept(write_kept(file, links));
}

void restore(const std::filesystem::path& file) {
  Waiting& list = waiting();
  std::lock_guard lock(list.mutex);
  for (auto& link : kept(file)) {
    if (list.links.size() >= kWaitingLimit) break;
    if (std::find(list.links.begin(), list.links.end(), link) == list.links.end()) list.links.push_back(std::move(link));
  }
}

void shown(std::string_view link, const std::filesystem::path& file) {
  std::lock_guard lock(kept_file_mutex());
  std::vector<std::string> links = kept(file);
  const auto before = links.size();
  std::erase(links, link);
  if (links.size() != before) log_unkept(write_kept(file, links));
}

}  // namespace links
