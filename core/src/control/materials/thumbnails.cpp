// The thumbnail cache and its workers.
#include "control/materials/thumbnails.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app.h"
#include "control/client.h"
#include "control/materials/library.h"
#include "control/materials/originals.h"
#include "control/materials/records.h"
#include "control/materials/transfer.h"
#include "kit/crypto.h"
#include "kit/files.h"
#include "kit/json_access.h"

namespace quro_core::control {
namespace {

using kit::json_access::member;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

// A digest file lists one digest, or two while a thumbnail is replaced.
constexpr std::size_t kDigestTextBytes = 2 * 64 + 1;

// Whether `folder` is a real folder of this user that nobody else may write.
bool thumbnail_folder_private(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The bytes of a regular file, not reached through a link and at most
// `limit` long; none otherwise. The kit's reader also clears the
// temporaries that dead writers left in the folder.
std::optional<std::string> read_cached_file(const fs::path& file, std::size_t limit) {
  auto bytes = kit::read_regular_file(file, limit);
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

// The digests a digest file lists, one a line.
std::vector<std::string_view> listed_digests(std::string_view text) {
  std::vector<std::string_view> digests;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    digests.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return digests;
}

std::string thumbnail_name(std::string_view version, std::string_view extension) {
  std::string name(version);
  name.append(extension);
  return name;
}

std::optional<std::string> thumbnail_text(const ordered_json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

using Fetched = std::optional<std::pair<std::string, std::string>>;

// Fetches `items` split into the runs of `thumbnail_runs`, one worker each;
// a run whose worker cannot start is fetched on the calling thread.
std::vector<Fetched> fetch_in_runs(Client& client, std::span<const ordered_json> items, const fs::path& folder) {
  std::vector<Fetched> results(items.size());
  const auto fetch_run = [&](std::size_t from, std::size_t count) {
    for (std::size_t index = from; index < from + count; ++index) {
      try {
        results[index] = client.fetch_thumbnail(items[index], folder);
      } catch (const std::exception&) {
        // A worker that fails contributes nothing for this item.
      }
    }
  };
  std::vector<std::pair<std::size_t, std::size_t>> left_over;
  {
    std::vector<std::jthread> workers;
    std::size_t from = 0;
    for (const std::size_t count : materials::thumbnail_runs(items.size())) {
      try {
        workers.emplace_back(fetch_run, from, count);
      } catch (const std::system_error&) {
        left_over.emplace_back(from, count);
      }
      from += count;
    }
  }  // joins every worker
  for (const auto& [from, count] : left_over) fetch_run(from, count);
  return results;
}

}  // namespace

fs::path materials::thumbnail_root() { return app::thumbnails(); }

std::vector<std::size_t> materials::thumbnail_runs(std::size_t items) {
  std::vector<std::size_t> runs;
  if (items == 0) return runs;
  const std::size_t run = std::max<std::size_t>(1, (items + kThumbnailWorkers - 1) / kThumbnailWorkers);
  for (std::size_t left = items; left > 0;) {
    const std::size_t count = std::min(run, left);
    runs.push_back(count);
    left -= count;
  }
  return runs;
}

std::optional<std::string> materials::cached_thumbnail(const fs::path& folder, std::string_view version) {
  // The id comes from the service: it names a file only once it is a UUID.
  if (!is_material_uuid(version)) return std::nullopt;
  if (!thumbnail_folder_private(folder) || !thumbnail_folder_private(folder.parent_path())) return std::nullopt;
  auto bytes = read_cached_file(folder / thumbnail_name(version, ".jpg"), kMaxThumbnailBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  const auto digests = read_cached_file(folder / thumbnail_name(version, ".sha256"), kDigestTextBytes);
  if (!digests) return std::nullopt;
  const std::string digest = kit::sha256_hex(*bytes);
  for (std::string_view listed : listed_digests(*digests)) {
    if (listed == digest) return bytes;
  }
  return std::nullopt;
}

bool materials::store_thumbnail(const fs::path& folder, std::string_view version, std::string_view bytes,
                                std::string_view digest) {
  if (!is_material_uuid(version)) return false;
  if (!kit::make_private_folder(folder)) return false;
  // Two files cannot be renamed at once, so while the picture is replaced
  // its digest file lists the old picture's digest too: a crash at any
  // step leaves the old thumbnail or the new one, each with its digest.
  const fs::path digest_file = folder / thumbnail_name(version, ".sha256");
  std::string listed(digest);
  const auto old = cached_thumbnail(folder, version);
  const bool replacing = old && kit::sha256_hex(*old) != digest;
  if (replacing) {
    listed += '\n';
    listed += kit::sha256_hex(*old);
  }
  if (!kit::save_atomic(digest_file, listed)) return false;
  if (!kit::save_atomic(folder / thumbnail_name(version, ".jpg"), bytes)) return false;
  // The old digest no longer has a picture; should this last save fail, the
  // list still holds the new one.
  if (replacing) (void)kit::save_atomic(digest_file, digest);
  return true;
}

std::optional<std::pair<std::string, std::string>> Client::fetch_thumbnail(const ordered_json& item,
                                                                           const fs::path& folder) {
  const auto version = thumbnail_text(member(item, "assetVersionId"));
  if (!version || !materials::is_material_uuid(*version)) return std::nullopt;
  const ordered_json* blob = member(item, "blob");
  const auto size_text = thumbnail_text(blob ? member(*blob, "bytes") : nullptr);
  const auto size = size_text ? materials::read_size_text(*size_text) : std::nullopt;
  if (!size || *size == 0 || *size > materials::kMaxThumbnailBytes) return std::nullopt;
  materials::Transfer own;
  auto bytes = fetch_granted(item, *size, own);
  if (!bytes || bytes->size() != *size) return std::nullopt;
  const auto digest = thumbnail_text(blob ? member(*blob, "sha256") : nullptr);
  if (!digest || *digest != kit::sha256_hex(*bytes)) return std::nullopt;
  (void)materials::store_thumbnail(folder, *version, *bytes, *digest);
  return std::pair{*version, std::move(*bytes)};
}

Result<std::vector<std::pair<std::string, std::optional<std::string>>>> Client::material_thumbnails(
    std::string_view tenant, std::string_view course, std::span<const materials::Asset> assets) {
  const fs::path folder = materials::thumbnail_root();
  std::vector<std::pair<std::string, std::optional<std::string>>> result;
  std::vector<std::pair<std::string, std::string>> missing;  // (asset id, version id)
  for (const materials::Asset& asset : assets) {
    if (!asset.current_version_id) continue;
    const std::string& version = *asset.current_version_id;
    if (auto cached = materials::cached_thumbnail(folder, version)) {
      result.emplace_back(version, std::move(cached));
    } else {
      missing.emplace_back(asset.id, version);
    }
  }
  for (std::size_t start = 0; start < missing.size(); start += materials::kThumbnailBatch) {
    const std::span<const std::pair<std::string, std::string>> batch =
        std::span(missing).subspan(start, std::min(materials::kThumbnailBatch, missing.size() - start));
    QURO_TRY(const std::string path, material_path(tenant, "thumbnail-grants"));
    ordered_json ids = ordered_json::array();
    for (const auto& entry : batch) ids.push_back(entry.first);
    std::vector<ordered_json> items;
    if (auto answer = request<ordered_json>("POST", path,
                                            ordered_json{{"courseId", std::string(course)}, {"assetIds", ids}})) {
      const ordered_json* listed = member(*answer, "items");
      if (listed != nullptr && listed->is_array()) items.assign(listed->begin(), listed->end());
    }
    std::map<std::string, std::string> fetched;
    for (auto& one : fetch_in_runs(*this, items, folder)) {
      if (one) fetched[one->first] = std::move(one->second);
    }
    for (const auto& entry : batch) {
      auto found = fetched.find(entry.second);
      if (found == fetched.end()) {
        result.emplace_back(entry.second, std::nullopt);
      } else {
        result.emplace_back(entry.second, std::move(found->second));
        fetched.erase(found);
      }
    }
  }
  return result;
}

}  // namespace quro_core::control
