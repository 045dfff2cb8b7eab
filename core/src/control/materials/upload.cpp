// The upload operations of `Client`.
#include "control/materials/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vector>

#include "control/client.h"
#include "control/materials/detect.h"
#include "control/materials/library.h"
#include "control/materials/storage_put.h"
#include "control/materials/transfer.h"
#include "kit/crypto.h"
#include "kit/files.h"
#include "kit/hex.h"
#include "kit/text.h"

namespace quro_core::control {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kFileRefused = "请选择不超过 64 MiB 的 PNG、JPEG、PDF、MP4、PPTX 或课件文件夹";
constexpr std::string_view kRecoveryCancelled = "；未提交的上传已取消，可重新上传";
// Used when the upload could not be aborted or when polling fails; the service may still finish
// the file by itself.
constexpr std::string_view kRecoveryCheckCard = "；若后台处理已完成，可在素材卡片点击恢复版本";

// The callback is optional: an empty one is skipped, so callers may report steps without testing
// it.
void tell(const materials::UploadProgress& progress, std::string_view text) {
  if (progress) progress(text);
}

// `lower` must already be in lower case, because only the characters of `name` are folded.
bool upload_header_is(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// What hashing the file found.
struct Hashed {
  std::string digest;  // 64 lower-case hex digits
  std::vector<std::uint8_t> leading;
};

// Reads from the descriptor's current position to the end, so it must be called while that is
// still the start. It leaves the position at the end. The cancel flag is looked at before each
// buffer, which lets a large file be given up midway.
Result<Hashed> hash_upload(int fd, std::uint64_t size, const std::atomic<bool>& cancel) {
  kit::Sha256 hasher;
  Hashed hashed;
  std::vector<char> buffer(materials::kHashBufferBytes);
  std::uint64_t total = 0;
  bool first = true;
  for (;;) {
    if (cancel.load()) return fail(materials::kUploadCancelled);
    ssize_t got = 0;
    do {
      got = ::read(fd, buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail("读取素材失败");
    if (got == 0) break;
    const auto count = static_cast<std::size_t>(got);
    if (first) {
      // Only the first read feeds the leading bytes, which `detect_upload` later uses to recognise
      // the kind. A short file gives fewer than `kLeadingBytes`.
      const std::size_t kept = std::min(count, materials::kLeadingBytes);
      hashed.leading.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kept));
      first = false;
    }
    total += count;
    // Stops a file that keeps growing while it is read; without this the loop would run on until
    // the growth ended.
    if (total > materials::kMaxUploadBytes) return fail("文件在读取时发生了变化");
    hasher.update(std::string_view(buffer.data(), count));
  }
  // `size` was taken before the reading began. A different total means the file shrank or grew in
  // between, and the digest would not belong to the announced size.
  if (total != size) return fail("文件在读取时发生了变化，请重试");
  hashed.digest = kit::hex_encode(hasher.finish());
  return hashed;
}

// The storage headers of a ticket item, "content-length" first when the
// ticket prescribes none.
Result<materials::HeaderPairs> ticket_headers(const nlohmann::json& item, std::uint64_t size) {
  QURO_TRY(materials::HeaderPairs required, materials::transfer_headers(item, "requiredHeaders"));
  const std::string length = std::to_string(size);
  bool has_length = false;
  for (const auto& [name, value] : required) {
    // Every "content-length" in the list is compared, repeated ones too. The comparison is by
    // text: for a file of 1200 bytes only "1200" passes, not "01200".
    if (!upload_header_is(name, "content-length")) continue;
    // The body is always the whole file; any other length would misframe it.
    if (value != length) return fail(materials::kBadTicket);
    has_length = true;
  }
  materials::HeaderPairs headers;
  headers.reserve(required.size() + 1);
  if (!has_length) headers.emplace_back("content-length", length);
  std::move(required.begin(), required.end(), std::back_inserter(headers));
  return headers;
}

// Asks for a ticket, PUTs the file and completes the upload.

Result<void> material_transfer_step(Client& client, const std::atomic<bool>& cancel, const materials::UploadProgress& progress,
                             const std::string& upload_path, int fd, std::uint64_t size, materials::Transfer& transfer,
                             const std::string& revision) {
  // From here on the upload exists at the service, so each failure returned by this function is
  // passed to `material_upload_recovery` by `send_file`.
  if (cancel.load()) return fail(materials::kUploadCancelled);
  tell(progress, "正在上传素材…");
  ordered_json ticket_body = ordered_json::object();
  // Asks for part 1 alone, since the whole file goes out in a single PUT.
  ticket_body["partNumbers"] = ordered_json::array({1});
  QURO_TRY(const nlohmann::json ticket,
           client.request_about<nlohmann::json>("POST", upload_path + "/tickets", std::move(ticket_body), ""));
  if (!ticket.is_object()) return fail(materials::kBadTicket);
  auto items = ticket.find("items");
  if (items == ticket.end() || !items->is_array() || items->empty()) return fail(materials::kBadTicket);
  // One part was asked for, so only the first item is used; `items` was found non-empty just
  // above, which `front` requires.
  const nlohmann::json& item = items->front();
  QURO_TRY(const std::string address, materials::field(item, "url"));
  QURO_TRY(const kit::Url url, client.material_transfer_url(address));
  QURO_TRY(const materials::HeaderPairs headers, ticket_headers(item, size));

  // Hashing left the position at the end of the file. Without the rewind the first read would
  // return 0 and the PUT would fail as a body that ended early.
  if (::lseek(fd, 0, SEEK_SET) != 0) return fail("无法重新读取文件");
  // Clears what an earlier transfer may have left in the counter. Hashing reads the file directly
  // and not through `Counted`, so it adds nothing here.
  transfer.sent.store(0);
  materials::Counted body(fd, transfer.sent);
  auto put = materials::storage_put(url, headers, size, body);
  if (!put) return fail("文件上传未完成；可以刷新素材库后重试");
  // Redirects are not followed, so a 3xx answer counts as a failure as well.
  if (*put < 200 || *put > 299) return fail("文件上传失败（HTTP " + std::to_string(*put) + "）");
  // The last look at the flag before the upload is completed. A cancel set during the PUT takes
  // effect here, and the recovery then tries to abort the upload.
  if (cancel.load()) return fail(materials::kUploadCancelled);

  tell(progress, "正在确认上传…");
  QURO_TRY(const ordered_json confirmed,
           client.request_about<ordered_json>("GET", upload_path + "/progress", std::nullopt, ""));
  // "parts" is sent as null unless the progress answer has "confirmedParts", which is passed on
  // unchanged. The revision is the one received when the upload was created.
  ordered_json complete = ordered_json::object();
  complete["expectedRevision"] = revision;
  complete["parts"] = nullptr;
  if (confirmed.is_object()) {
    if (auto parts = confirmed.find("confirmedParts"); parts != confirmed.end()) complete["parts"] = *parts;
  }
  // The returned upload is only checked to be a readable record; its state is left to the polling
  // in `upload_file`.
  QURO_TRY(const materials::Upload completed, client.request<materials::Upload>("POST", upload_path + "/complete", std::move(complete)));
  return ok();
}

// After a failed transfer: abort the upload while it is still open.
std::string material_upload_recovery(Client& client, const std::string& upload_path, const std::string& message) {
  // Reads the state afresh, because a failed step does not tell how far the service got: a
  // complete request may have taken effect although its answer was lost.
  auto upload = client.request<materials::Upload>("GET", upload_path);
  if (upload && upload->state == "uploading") {
    ordered_json body = ordered_json::object();
    // The revision just read, not the one from creation, which may have changed since.
    body["expectedRevision"] = upload->revision;
    if (client.request<materials::Upload>("POST", upload_path + "/abort", std::move(body))) {
      return message + std::string(kRecoveryCancelled);
    }
  }
  // Reached when the upload cannot be read, is no longer "uploading" or refuses the abort. The
  // original message stays in front in each case.
  return message + std::string(kRecoveryCheckCard);
}

}  // namespace

std::optional<std::string> materials::size_refusal(std::uint64_t size) {
  if (size == 0) return std::string("这是一个空文件（0 字节），没有可上传的内容");
  if (size <= kMaxUploadBytes) return std::nullopt;
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // Whole MiB first: no product can overflow, whatever size a file reports.
  const std::uint64_t tenths = size / kMiB * 10 + (size % kMiB * 10 + kMiB - 1) / kMiB;
  // Tenths are rounded up, so a refused file is not shown as exactly 64.0 MiB: one byte over the
  // limit gives 640 + 1 = 641 tenths, shown as "64.1".
  return fmt::format("文件有 {}.{} MiB，超过了单个素材 64 MiB 的上限", tenths / 10, tenths % 10);
}

Result<materials::Sent> Client::send_file(std::string_view tenant, std::string_view course,
                                          const std::filesystem::path& path, const std::atomic<bool>& cancel,
                                          materials::Transfer& transfer, const materials::UploadProgress& progress) {
  if (cancel.load()) return fail(materials::kUploadCancelled);
  // Without O_NONBLOCK, opening a FIFO picked by mistake would wait for a
  // writer forever; regular files ignore the flag.
  kit::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return fail("无法打开所选文件");
  struct stat status {};
  // Asks the open descriptor and not the path, so the file that is checked is the same one that is
  // hashed and sent, even if the path is replaced meanwhile.
  if (::fstat(file.get(), &status) != 0) return fail("无法读取文件信息");
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (!S_ISREG(status.st_mode)) return fail(kFileRefused);
  if (auto refusal = materials::size_refusal(size)) return fail(std::move(*refusal));

  tell(progress, "正在校验素材…");
  // Hashing comes before any request: the digest goes along with both the asset and the upload,
  // and a file that changes or cannot be read leaves nothing behind at the service.
  QURO_TRY(const Hashed hashed, hash_upload(file.get(), size, cancel));
  // Set only once the file has been read in full. Until then a viewer sees whatever total the
  // caller's `Transfer` held.
  transfer.total.store(size);
  QURO_TRY(const materials::Detected detected, materials::detect_upload(path, hashed.leading, file.get(), size));
  const std::optional<std::string> name = materials::upload_name(path, detected.kind);
  if (!name) return fail("文件名无法读取");
  std::string file_name = *name;
  if (detected.kind == "presentation") {
    // A presentation is sent under its whole file name, while the asset keeps the name from
    // `upload_name`. A name that is not valid UTF-8 falls back to the latter, since it could not
    // be put into JSON.
    const std::string whole = path.filename().native();
    if (!whole.empty() && kit::is_valid_utf8(whole)) file_name = kit::without_bidi_controls(whole);
  }

  QURO_TRY(const std::string assets_path, material_path(tenant, "assets"));
  ordered_json asset_body = ordered_json::object();
  asset_body["courseId"] = course;
  asset_body["name"] = *name;
  asset_body["kind"] = detected.kind;
  QURO_TRY(materials::Asset asset,
           request_about<materials::Asset>("POST", assets_path, std::move(asset_body), hashed.digest));

  QURO_TRY(const std::string uploads_path, material_path(tenant, "uploads"));
  ordered_json upload_body = ordered_json::object();
  upload_body["assetId"] = asset.id;
  upload_body["fileName"] = file_name;
  // The size travels as decimal text, not as a JSON number.
  upload_body["bytes"] = std::to_string(size);
  upload_body["declaredMime"] = detected.mime;
  upload_body["sha256"] = hashed.digest;
  QURO_TRY(const materials::Upload upload, request<materials::Upload>("POST", uploads_path, std::move(upload_body)));
  // The base of the ticket, progress, complete and abort requests; it is also handed back in
  // `Sent` for the polling.
  QURO_TRY(std::string upload_path, material_path(tenant, "uploads/" + upload.id));

  auto transferred =
      material_transfer_step(*this, cancel, progress, upload_path, file.get(), size, transfer, upload.revision);
  // Failures before this point return directly, as there is no upload record to abort yet.
  if (!transferred) return fail(material_upload_recovery(*this, upload_path, transferred.error()));
  return materials::Sent{std::move(asset), std::move(upload_path), detected.kind};
}

Result<materials::Asset> Client::upload_file(std::string_view tenant, std::string_view course,
                                             const std::filesystem::path& path, const std::atomic<bool>& cancel,
                                             materials::Transfer& transfer,
                                             const materials::UploadProgress& progress) {
  // Sends the file, then polls about once a second until the asset is ready, a poll fails, the
  // wait runs out or the user cancels.
  QURO_TRY(const materials::Sent sent, send_file(tenant, course, path, cancel, transfer, progress));
  const bool presentation = sent.kind == "presentation";
  tell(progress, presentation ? "上传完成，正在转换 PPT…" : "上传完成，服务器正在处理…");
  const kit::MonotonicTime start = clock().now();
  for (;;) {
    const auto waited = clock().now() - start;
    // The time limit is tested before the cancel flag, so when both apply the user reads that
    // processing goes on.
    if (waited >= materials::kProcessingWait) return fail("处理仍在后台进行，稍后刷新素材库即可看到");
    // The upload is already complete here, so cancelling ends only the waiting; nothing is
    // aborted.
    if (cancel.load()) return fail("已取消等待，文件仍在后台处理，稍后刷新素材库即可看到");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    auto polled = poll_file(tenant, sent);
    // A single failed poll ends the wait; it is not tried again.
    if (!polled) return fail(polled.error() + std::string(kRecoveryCheckCard));
    if (auto* ready = std::get_if<materials::Polled::Ready>(&polled->value)) {
      tell(progress, presentation ? "PPT 已转换并保存到课程素材库" : "素材已保存到课程素材库");
      return std::move(ready->asset);
    }
    if (std::holds_alternative<materials::Polled::Sealing>(polled->value)) {
      // The seconds were taken before the poll, so the time of the request itself shows up only in
      // the next round.
      tell(progress, "排队等待服务器处理…（已等待 " + std::to_string(seconds) + " 秒）");
    } else if (presentation) {
      // Other kinds get no new text while they are processed, so the last one told stays in place.
      tell(progress, "正在转换 PPT…（已等待 " + std::to_string(seconds) + " 秒）");
    }
    // The flag is not looked at during the pause, so a cancel may take up to a second to show.
    clock().sleep(std::chrono::seconds(1));
  }
}

}  // namespace quro_core::control
