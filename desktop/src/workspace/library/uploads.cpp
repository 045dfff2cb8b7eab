/*
 * Uploads a list of files and folders one after another, then waits until the service has
 * processed them and returns the fresh material library. Each path is first checked for content
 * that could not be opened here, and a folder is packed into one file before it is sent. What was
 * sent is polled about once a second until it is ready, fails, runs out of time or is cancelled. A
 * problem with one path becomes a line in the report and does not stop the others; only a failed
 * read of the library makes the whole call fail.
 */
#include "workspace/library/uploads.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <fmt/format.h>
#include <system_error>
#include <utility>

#include "control/courseware/package.h"
#include "control/materials/transfer.h"
#include "control/materials/upload.h"
#include "kit/text.h"
#include "pdf/source.h"
#include "scene/board/pictures.h"
#include "workspace/library/picture.h"

namespace workspace::library {

namespace {

namespace materials = quro_core::control::materials;

// A file that was sent but is not yet ready: the name for messages and the handle that polling
// needs.
struct Waiting {
  std::string name;
  materials::Sent sent;
};

// Sends one path and puts `label` before every progress text. A plain file goes as it is, a folder
// as a package.
quro_core::Result<materials::Sent> send_one(quro_core::control::Client& client, const std::string& tenant,
                                            const std::string& course, const std::filesystem::path& path,
                                            const std::string& label, const std::atomic<bool>& cancel,
                                            const std::function<void(std::string)>& say) {
  materials::Transfer transfer;
  const materials::UploadProgress progress = [&](std::string_view text) { say(label + std::string(text)); };
  std::error_code error;
  // The error code keeps the check from throwing. A path that cannot be examined counts as no
  // folder and goes to `send_file`, whose error is then reported.
  if (!std::filesystem::is_directory(path, error)) return client.send_file(tenant, course, path, cancel, transfer, progress);
  say(label + "正在打包课件…");
  auto packed = quro_core::control::package::pack(path);
  if (!packed) return std::unexpected(std::move(packed.error()));
  say(fmt::format("{}已打包 {} 个文件，正在上传…", label, packed->files));
  // The package and its folder go as soon as the send returns.
  return client.send_file(tenant, course, packed->path, cancel, transfer, progress);
}

// Why a picture or PDF would be accepted by the service but could not be
// opened here afterwards; none for anything else, or for a file the upload
// itself refuses (its own message says why).
std::optional<std::string> unopenable(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // The size is checked before anything is read, which bounds the read of the whole file below.
  if (error || size == 0 || size > materials::kMaxUploadBytes || !std::filesystem::is_regular_file(path, error)) {
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // A file that cannot be read gives no reason here; the upload is still tried and reports its own
  // error.
  if (!file.good() && !file.eof()) return std::nullopt;
  const std::string_view text(bytes);
  // The kind is told from the leading bytes, so a wrong file extension does not matter.
  if (text.starts_with("%PDF-")) {
    if (auto opened = pdf::Source::open(path); !opened) return opened.error();
    return std::nullopt;
  }
  if (text.starts_with("\x89PNG\r\n\x1A\n") || text.starts_with("\xFF\xD8\xFF")) {
    // Only the limits count: they are what the viewer refuses pictures for.
    const auto decoded = scene::pictures::decode_within(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), {1, 1}, kPictureSideLimit);
    if (!decoded && decoded.error().kind == scene::pictures::FaultKind::Limit) return decoded.error().message;
  }
  return std::nullopt;
}

}  // namespace

// For "/a/b/" the filename is empty, so the parent "/a/b" is taken and the result is "b". A bare
// root has no such parent and, like a name that is not valid UTF-8, gets the general word.
std::string display_name(const std::filesystem::path& path) {
  // A folder's path may end in a separator; its name is the one before it.
  std::filesystem::path named = path;
  if (named.filename().empty() && named.has_relative_path()) named = named.parent_path();
  const std::string name = named.filename().string();
  if (name.empty() || name == "." || name == ".." || !quro_core::kit::is_valid_utf8(name)) return "素材";
  return name;
}

// `position` counts from 1: 2, 3 and "a.pdf" give "（2/3）a.pdf · ". A single upload needs no
// counter and gets an empty label.
std::string file_label(std::size_t position, std::size_t total, std::string_view name) {
  if (total < 2) return {};
  return fmt::format("（{}/{}）{} · ", position, total, name);
}

std::string failure_text(std::string_view name, std::string_view message) {
  return fmt::format("{}：{}", name, message);
}

// `sent` must be at least the number of names waiting, as the subtraction is unsigned. With 3 sent
// and 1 waiting it reads 2/3; files whose processing failed count as done too.
std::string waiting_text(const std::vector<std::string>& waiting, std::size_t sent, int queued, long long seconds) {
  std::string names;
  for (const auto& name : waiting) names += fmt::format("「{}」", name);
  const std::string main = sent < 2 ? fmt::format("服务器正在处理 {}", names)
                                    : fmt::format("已处理 {}/{} · 服务器正在处理 {}", sent - waiting.size(), sent, names);
  if (queued > 0) return fmt::format("{}，{} 个排队中（已等待 {} 秒）", main, queued, seconds);
  return fmt::format("{}（已等待 {} 秒）", main, seconds);
}

quro_core::Result<UploadReport> upload_paths(quro_core::control::Client& client, const std::string& tenant,
                                             const std::string& course, const std::vector<std::filesystem::path>& paths,
                                             const std::atomic<bool>& cancel,
                                             const std::function<void(std::string)>& say) {
  const std::size_t total = paths.size();
  std::vector<std::string> failures;
  std::vector<Waiting> waiting;
  for (std::size_t index = 0; index < total; ++index) {
    const std::string name = display_name(paths[index]);
    // What the service would take but nobody could open is not sent.
    if (auto reason = unopenable(paths[index])) {
      failures.push_back(failure_text(name, fmt::format("{}，未上传", *reason)));
      if (cancel.load()) break;
      continue;
    }
    auto sent = send_one(client, tenant, course, paths[index], file_label(index + 1, total, name), cancel, say);
    if (sent) {
      waiting.push_back(Waiting{name, std::move(*sent)});
    } else {
      failures.push_back(failure_text(name, sent.error()));
    }
    // Checked after the result is stored, so the file in hand is still recorded. A cancel also
    // skips the waiting loop, but the library is read all the same.
    if (cancel.load()) break;
  }

  quro_core::kit::Clock& clock = client.clock();
  // Taken after the last send, so time spent uploading does not use up the processing wait.
  const auto start = clock.now();
  // Fixed before polling removes entries, since the progress text needs the original total.
  const std::size_t sent_count = waiting.size();
  while (!waiting.empty() && !cancel.load()) {
    int queued = 0;
    // Polls each entry once per round. Ready and failed ones drop out, the latter with a message;
    // the rest stay, and those still sealing are counted as queued.
    std::erase_if(waiting, [&](const Waiting& entry) {
      auto polled = client.poll_file(tenant, entry.sent);
      if (!polled) {
        failures.push_back(failure_text(entry.name, polled.error()));
        return true;
      }
      if (std::holds_alternative<materials::Polled::Ready>(polled->value)) return true;
      if (std::holds_alternative<materials::Polled::Sealing>(polled->value)) ++queued;
      return false;
    });
    if (waiting.empty()) break;
    const auto waited = clock.now() - start;
    // Tested after a poll, so every file is asked about at least once before time runs out.
    if (waited > materials::kProcessingWait) {
      for (const auto& entry : waiting) failures.push_back(fmt::format("{}：处理仍在后台进行，稍后刷新素材库即可看到", entry.name));
      waiting.clear();
      break;
    }
    std::vector<std::string> names;
    names.reserve(waiting.size());
    for (const auto& entry : waiting) names.push_back(entry.name);
    say(waiting_text(names, sent_count, queued, std::chrono::duration_cast<std::chrono::seconds>(waited).count()));
    clock.sleep(std::chrono::seconds(1));
  }

  // Read after the wait, so that the files which became ready can be in it.
  auto library = client.material_library(tenant, course);
  if (!library) {
    // The teacher still learns which files did not arrive.
    std::string message = std::move(library.error());
    for (const auto& failure : failures) message += "；" + failure;
    return std::unexpected(std::move(message));
  }
  return UploadReport{std::move(*library), std::move(failures)};
}

}  // namespace workspace::library
