/*
 * Holds deep links in two places: a list in memory that `take` empties, and a JSON file that
 * outlives the process. `arrived` feeds the list, `keep` feeds the file, and `restore` copies what
 * is still fresh from the file into the list. `shown` removes a link from the file, so calling it
 * before the link is displayed would lose the link in a crash. The list and the file have a mutex
 * each, and no function holds both at once.
 */
#include "links.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// Built at first use, and once even when two threads get here together; after that, access to the
// links goes through the mutex inside.
Waiting& waiting() {
  static Waiting list;
  return list;
}

// The limit counts bytes, not characters, and is inclusive: 4096 bytes pass, 4097 do not.
bool acceptable(std::string_view text) {
  return is_deep_link(text) && text.size() <= kLinkLimit && quro_core::kit::is_valid_utf8(text);
}

// Keeping and forgetting each read the file and write it anew.
std::mutex& kept_file_mutex() {
  // Held from the read to the write; otherwise two threads could start from the same old file and
  // the second write would drop the first one's link. It orders threads of this process, not other
  // processes.
  static std::mutex mutex;
  return mutex;
}

// One entry of the file: the link and when it was kept.
struct Kept {
  std::string link;
  std::int64_t at = 0;  // seconds since 1970
};

// The file's bound: the longest list of the longest links, each byte of
// them escaped as JSON at its widest, with their keys and times.
constexpr std::size_t kKeptFileLimit = kWaitingLimit * (kLinkLimit * 6 + 64) + 2;

std::int64_t seconds_of(WallTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Whole seconds, with both ends included: an entry kept at 1000 is fresh from 700 to 1300 on the
// clock, and old at 699 or 1301.
bool fresh(const Kept& entry, WallTime now) {
  const std::int64_t bound = std::chrono::duration_cast<std::chrono::seconds>(kKeptFor).count();
  const std::int64_t age = seconds_of(now) - entry.at;
  return age <= bound && age >= -bound;
}

// Every readable entry, old ones too; an entry without its time (or of an
// earlier form of the file) is dropped, as its age cannot be told.
std::vector<Kept> read_kept(const std::filesystem::path& file) {
  // A failed read and a read without content both count as an empty list, so the next `keep`
  // starts the file anew.
  auto read = quro_core::kit::read_regular_file(file, kKeptFileLimit);
  if (!read || !*read) return {};
  // With exceptions turned off, broken JSON gives a discarded value, which is not an array and so
  // ends as an empty list.
  const nlohmann::json value = nlohmann::json::parse(**read, nullptr, false);
  std::vector<Kept> entries;
  if (!value.is_array()) return entries;
  for (const auto& entry : value) {
    if (!entry.is_object()) continue;
    const auto link = entry.find("link");
    const auto at = entry.find("at");
    if (link == entry.end() || !link->is_string() || at == entry.end() || !at->is_number_integer()) continue;
    Kept kept{link->get<std::string>(), at->get<std::int64_t>()};
    // Text from the file passes the same test as a link that has just arrived, and entries past
    // the first 64 acceptable ones are ignored.
    if (acceptable(kept.link) && entries.size() < kWaitingLimit) entries.push_back(std::move(kept));
  }
  return entries;
}

quro_core::Result<void> write_kept(const std::filesystem::path& file, const std::vector<Kept>& entries) {
  // An empty list is stored as no file at all, not as an empty array.
  if (entries.empty()) return quro_core::kit::remove_file(file);
  QURO_TRY_VOID(quro_core::kit::make_private_folder(file.parent_path()));
  nlohmann::json list = nlohmann::json::array();
  for (const Kept& entry : entries) list.push_back({{"link", entry.link}, {"at", entry.at}});
  // `dump` throws on invalid UTF-8; the entries have been through `acceptable`, in `read_kept` or
  // in `keep`, so their text can be written.
  return quro_core::kit::save_atomic(file, list.dump(), quro_core::kit::kPrivateFileMode);
}

void log_unkept(const quro_core::Result<void>& written) {
  if (!written) quro_core::kit::log::warn("无法保存待打开的课堂链接：" + written.error());
}

bool holds(const std::vector<Kept>& entries, std::string_view link) {
  return std::any_of(entries.begin(), entries.end(), [&](const Kept& entry) { return entry.link == link; });
}

}  // namespace

bool is_deep_link(std::string_view text) {
  constexpr std::string_view kScheme = "quroclass:";
  if (text.size() < kScheme.size()) return false;
  for (std::size_t index = 0; index < kScheme.size(); ++index) {
    char byte = text[index];
    // Folds A to Z by hand, so the locale has no say: "QuroClass:x" passes, while "quroclass"
    // without its colon is one byte short.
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
    // Once the list is full the rest of the batch is dropped. Repeats are not looked for here, so
    // the same link arriving twice waits twice.
    if (list.links.size() >= kWaitingLimit) break;
    if (acceptable(link)) list.links.push_back(std::move(link));
  }
}

std::vector<std::string> take() {
  Waiting& list = waiting();
  std::lock_guard lock(list.mutex);
  // The swap happens under the lock, so a link arriving meanwhile is either in this batch or waits
  // for the next one.
  return std::exchange(list.links, {});
}

std::filesystem::path pending_file() {
  constexpr const char* kName = "pending-links.json";
  if (auto folder = quro_core::app::base(quro_core::app::Base::State)) return *folder / kName;
  return quro_core::app::own_temporary_folder() / kName;
}

// Old entries are passed over but stay in the file, as nothing is written here and the file mutex
// is not taken.
std::vector<std::string> kept(const std::filesystem::path& file, WallTime now) {
  std::vector<std::string> links;
  for (auto& entry : read_kept(file)) {
    if (fresh(entry, now)) links.push_back(std::move(entry.link));
  }
  return links;
}

void keep(const std::string& link, const std::filesystem::path& file, WallTime now) {
  if (!acceptable(link)) return;
  std::lock_guard lock(kept_file_mutex());
  std::vector<Kept> entries = read_kept(file);
  const auto before = entries.size();
  // Pruning comes before the size test, so old entries make room: 64 entries with 3 old ones leave
  // 61, and the new link fits. `before` tells the early returns whether the file needs writing at
  // all.
  std::erase_if(entries, [&](const Kept& entry) { return !fresh(entry, now); });
  // A repeated link keeps its first time: kept at second 0 and handed over again at 200, it still
  // grows old after 300.
  if (holds(entries, link)) {
    if (entries.size() != before) log_unkept(write_kept(file, entries));
    return;
  }
  if (entries.size() >= kWaitingLimit) {
    // The link itself stays out of the log: it carries a class code.
    quro_core::kit::log::warn("待打开的课堂链接已有 " + std::to_string(kWaitingLimit) +
                              " 个，新收到的链接没有保存，程序意外退出时会丢失");
    if (entries.size() != before) log_unkept(write_kept(file, entries));
    return;
  }
  entries.push_back({link, seconds_of(now)});
  log_unkept(write_kept(file, entries));
}

void restore(const std::filesystem::path& file, WallTime now) {
  std::vector<std::string> links;
  {
    // What is too old to show is dropped from the file here too.
    std::lock_guard lock(kept_file_mutex());
    std::vector<Kept> entries = read_kept(file);
    const auto before = entries.size();
    std::erase_if(entries, [&](const Kept& entry) { return !fresh(entry, now); });
    if (entries.size() != before) log_unkept(write_kept(file, entries));
    // The texts are moved out after the write above, which still needs them.
    for (auto& entry : entries) links.push_back(std::move(entry.link));
  }
  Waiting& list = waiting();
  std::lock_guard lock(list.mutex);
  for (auto& link : links) {
    if (list.links.size() >= kWaitingLimit) break;
    // Skips a link the command line already put in the list, which works because `main` calls
    // `arrived` before `restore`. It also drops repeats within the file.
    if (std::find(list.links.begin(), list.links.end(), link) == list.links.end()) list.links.push_back(std::move(link));
  }
}

void shown(std::string_view link, const std::filesystem::path& file) {
  std::lock_guard lock(kept_file_mutex());
  std::vector<Kept> entries = read_kept(file);
  const auto before = entries.size();
  // Matches the exact bytes, so the caller must pass the link unchanged. Age plays no part, and
  // without a match the file is not rewritten.
  std::erase_if(entries, [&](const Kept& entry) { return entry.link == link; });
  if (entries.size() != before) log_unkept(write_kept(file, entries));
}

}  // namespace links
