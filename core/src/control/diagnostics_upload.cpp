/*
 * Posts log files to the classroom service and remembers in a marker file per log what was
 * accepted. The path is resolved once in upload, which then hands each listed file to upload_file;
 * that reads the marker, applies the skip rules, compresses and posts the bytes, and rewrites the
 * marker last. Marker lines pair a service address with a size, so a later run can tell an
 * unchanged file from one that has grown.
 */
#include "control/diagnostics_upload.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.h"
#include "control/client.h"
#include "kit/base64.h"
#include "kit/files.h"
#include "kit/text.h"
#include "kit/zlib.h"
#include "media_diagnostics.h"

namespace quro_core::media_diagnostics {

using Json = nlohmann::ordered_json;

namespace {

// 7 days of 86,400 seconds.
constexpr std::chrono::seconds kRecentWindow{604'800};
constexpr std::size_t kMaxUploadBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxMarkerBytes = 1024 * 1024;

// Lines ended by "\n" or "\r\n"; no empty line after a final line feed.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  // "a\r\n\r\nb" gives "a", "" and "b": an empty line in the middle is kept. A "\r" on a last line
  // without "\n" stays part of it.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string read_marker(const std::filesystem::path& marker) {
  Result<std::optional<std::string>> read = kit::read_regular_file(marker, kMaxMarkerBytes);
  // A marker that cannot be used counts as empty, so its log is treated as not yet sent.
  if (!read || !*read || !kit::is_valid_utf8(**read)) return {};
  return std::move(**read);
}

Result<std::string> read_log(const std::filesystem::path& file) {
  kit::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(kit::system_reason("open"));
  return kit::read_all(fd.get(), kMaxUploadBytes);
}

std::vector<std::filesystem::path> log_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return files;
  // The error_code form of increment keeps a failed step from throwing; names found before it are
  // still returned.
  for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    if (error) break;
    const std::filesystem::path& path = entry->path();
    if (path.extension() == ".jsonl") files.push_back(path);
  }
  // Directory iteration has no defined order; sorting makes the upload order repeatable.
  std::ranges::sort(files);
  return files;
}

// Sends one file unless a rule skips it; fails only when the service refused.
Result<void> upload_file(control::Client& client, const std::string& path, const std::filesystem::path& file,
                 std::string_view device) {
  std::string name = file.filename().string();
  struct stat metadata{};
  if (!kit::is_valid_utf8(name) || ::stat(file.c_str(), &metadata) != 0) return ok();
  std::filesystem::path marker = marker_path(file);
  std::vector<std::string> marker_lines = split_lines(read_marker(marker));

  if (metadata.st_size <= 0) return ok();
  auto modified = kit::WallTime(std::chrono::duration_cast<kit::WallTime::duration>(
      std::chrono::seconds(metadata.st_mtim.tv_sec) + std::chrono::nanoseconds(metadata.st_mtim.tv_nsec)));
  // A modification time ahead of the clock gives a negative age, which passes.
  if (client.clock().wall() - modified > kRecentWindow) return ok();
  // A file accepted at 5120 bytes left the line "<address> 5120"; once it has grown to 6000 the
  // text looked for differs, and the whole file goes again.
  std::string already = client.base_text() + " " + std::to_string(metadata.st_size);
  if (std::ranges::find(marker_lines, already) != marker_lines.end()) return ok();

  Result<std::string> bytes = read_log(file);
  if (!bytes) return ok();
  Result<std::string> compressed = kit::zlib::gzip(*bytes);
  if (!compressed) return ok();

  Json body = Json::object();
  body["name"] = name;
  body["device"] = std::string(device);
  body["data"] = kit::base64_encode(*compressed);
  // Returning here leaves the marker untouched, so a refused file is tried again by the next
  // upload.
  if (auto sent = client.request<nlohmann::json>("POST", path, std::move(body)); !sent) return fail(sent.error());

  std::string prefix = client.base_text() + " ";
  std::string rewritten;
  for (const std::string& line : marker_lines) {
    // Only this address's old line goes; what other addresses have accepted stays recorded.
    if (line.starts_with(prefix)) continue;
    rewritten.append(line).push_back('\n');
  }
  // The size of the bytes read, not the earlier stat size: a log that grew in between is recorded
  // as what was sent.
  rewritten.append(prefix).append(std::to_string(bytes->size()));
  // A marker that cannot be written only means the file goes again next time.
  (void)kit::save_atomic(marker, rewritten);
  return ok();
}

}  // namespace

Result<void> upload(control::Client& client, std::string_view tenant, std::string_view device) {
  std::optional<std::filesystem::path> folder = app::logs();
  if (!folder) return ok();
  QURO_TRY(std::string path, client.tenant_path(tenant, "diagnostics"));
  for (const std::filesystem::path& file : log_files(*folder)) {
    QURO_TRY_VOID(upload_file(client, path, file, device));
  }
  return ok();
}

}  // namespace quro_core::media_diagnostics
