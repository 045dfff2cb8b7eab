// Bringing one local file into a course's material library:
//
//   Client::send_file(tenant, course, path, cancel, transfer, progress)
//       checks the file (a regular file of 1 byte to 64 MiB; an empty or a
//       too large file is refused with its own reason, see size_refusal),
//       hashes it
//       (SHA-256, 64 KiB at a time), recognises it (detect.h), creates the
//       asset (POST assets {"courseId","name","kind"}, its idempotency
//       fingerprint carrying the digest), opens the upload (POST uploads
//       {"assetId","fileName","bytes" as a decimal string,"declaredMime",
//       "sha256"}), asks for a ticket (POST uploads/{id}/tickets
//       {"partNumbers":[1]}), PUTs the file to the ticket's checked address
//       (storage_put.h), reads the progress and completes the upload (POST
//       uploads/{id}/complete {"expectedRevision","parts"}). Yields `Sent`.
//   Client::upload_file(...)
//       the same, then looks at the upload once right away and once a
//       second (on the client's clock) for up to 900 s until it is ready,
//       and yields the ready asset.
//
// Progress texts, in order: "正在校验素材…", "正在上传素材…", "正在确认上传…";
// from upload_file also "上传完成，正在转换 PPT…" or "上传完成，服务器正在处理…",
// while waiting "排队等待服务器处理…（已等待 {} 秒）" (sealing) or, for a
// presentation, "正在转换 PPT…（已等待 {} 秒）", and at last
// "PPT 已转换并保存到课程素材库" or "素材已保存到课程素材库". Bytes go through
// `Transfer`: `total` is the size once the file is hashed unchanged, `sent`
// starts at 0 just before the PUT and grows with every read of its body.
//
// The cancel flag is read before the start, before every read while
// hashing, at the start of the transfer, after the PUT's answer and once in
// every pass of the wait; a request in flight is never interrupted.
//
// After the transfer step fails (message M) the upload is read again and
// aborted while it is still "uploading": "M；未提交的上传已取消，可重新上传",
// otherwise "M；若后台处理已完成，可在素材卡片点击恢复版本". The asset is never
// deleted.
//
// A ticket that prescribes "content-length" must give exactly the file's
// size in decimal: the body always streams the whole file, and a header that
// announced another length would send storage a request whose framing lies
// (a cut-off or run-on body). Such a ticket is refused with "上传凭证格式错误".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quro_core::control::materials {

inline constexpr std::uint64_t kMaxUploadBytes = 67'108'864;
inline constexpr std::size_t kHashBufferBytes = 65'536;
inline constexpr std::chrono::seconds kProcessingWait{900};

inline constexpr std::string_view kUploadCancelled = "已取消等待，已提交的上传任务仍可在刷新后核对";
inline constexpr std::string_view kBadTicket = "上传凭证格式错误";

// Why a regular file of `size` bytes cannot be uploaded: it is empty, or it
// is larger than 64 MiB (its size in MiB, rounded up to a tenth so that it
// never reads as the limit itself); none from 1 byte to 64 MiB.
std::optional<std::string> size_refusal(std::uint64_t size);

}  // namespace quro_core::control::materials
