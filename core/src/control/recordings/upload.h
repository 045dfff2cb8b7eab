// Uploading finished class recordings to the classroom service, deleting
// them a while after they are safely there, and finding recordings again.
//
// The final upload (`upload_all`) goes through the notes files of the
// recordings folder (see notes.h). For each recording of this
// client's service that is not yet uploaded it announces the recording
// ("create"), receives a part size and one link per part the service still
// lacks, asks again for parts the live upload sent whose bytes no longer
// match what it recorded, PUTs the parts on three threads straight from the
// file, completes the recording and marks it "uploaded" in its notes.
// Uploaded recordings are deleted 30 days after their video last changed.
//
// A recording is only marked uploaded when every part the service or this
// client asked for was sent: a part that got no link, a link with a number
// or an address that cannot be used, or a part size outside 1 byte to
// `kMaxPartBytes` fails the recording with "录像上传计划无效", and nothing is
// deleted that the service may not have.
//
// At most one `upload_all` runs in the process (a second call returns 0 at
// once); `uploading` and `pending` tell the windows whether one runs and how
// far it has got. Every call blocks; call it off the UI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/recordings/notes.h"
#include "control/recordings/parts.h"
#include "kit/result.h"
#include "media_diagnostics.h"

namespace quro_core::control {
class Client;
}

namespace quro_core::control::recordings {

inline constexpr std::string_view kVideoMissing = "录像文件不见了";

// Uploaded recordings go once their video is older than this (exactly this
// old still stays).
inline constexpr std::chrono::seconds kKeepUploaded{2'592'000};
// Part numbers per part-link request.
inline constexpr std::size_t kNumbersPerRequest = 64;
// Worker threads of one `put_parts`.
inline constexpr int kPartWorkers = 3;

// Bytes done of the recording being uploaded, and its size.
struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  friend bool operator==(const Progress&, const Progress&) = default;
};

// Called with a video path; true leaves that recording alone this time (the
// room passes one that is true for the video still being written).
using SkipRecording = std::function<bool(const std::filesystem::path& video)>;

struct UploadOptions {
  // Where the "recording-uploaded" and "recording-upload-failed" events go;
  // the diagnostics log when empty.
  media_diagnostics::Sink events;
};

// Uploads every finished recording of `client`'s service in `folder` and
// deletes uploaded ones whose video changed more than 30 days ago (by the
// client's clock). Returns how many were marked uploaded, or the message of
// the last recording that failed; 0 at once when another call is running.
// Unreadable notes and recordings of other services are skipped silently.
Result<std::size_t> upload_all(Client& client, const std::filesystem::path& folder,
                               const SkipRecording& skip, const UploadOptions& options = {});

// The recording path of a notes object, "v1/tenants/{tenantId}/sessions/
// {classSessionId}/recordings": "机构编号无效" for a tenant that is no UUID,
// "无法读取录像记录" for a class session id that is empty or not one plain
// path segment (letters, digits, "-", "_", "." and "~", not "." or "..").
Result<std::string> base(const Client& client, const nlohmann::ordered_json& notes);

// The links the service gives for `numbers` (POST "{base}/{id}/parts"
// {"numbers": [...]}), in answer order. Every link must be for one of the
// numbers asked, else "录像上传计划无效"; a number without a link is the
// caller's to judge. `id` must be a hyphenated UUID ("无法读取录像记录").
Result<std::vector<PartLink>> links(Client& client, std::string_view base, std::string_view id,
                                    std::span<const std::uint64_t> numbers);

// PUTs the listed parts of `video` (`total` bytes cut into `part_bytes`) on
// three threads, each streaming its part from the file. Every link is
// checked first (number, range, address), so a bad plan sends nothing. The
// first failure stops the workers before their next part (parts in flight
// finish) and is the result: "无法读取录像文件", "录像上传中断，稍后会接着传",
// or "录像上传失败（HTTP {status}）" for a status outside 200 to 299. Adds each
// sent part's length to `pending` while an `upload_all` runs.
Result<void> put_parts(const std::filesystem::path& video, std::uint64_t part_bytes, std::uint64_t total,
                       std::vector<PartLink> parts);

// The lesson's recordings (GET "v1/tenants/{tenant}/lessons/{lesson}/
// recordings"), empty when the answer has no "recordings" array. A lesson id
// that is not one plain path segment fails with "请求路径无效".
Result<std::vector<nlohmann::json>> list(Client& client, std::string_view tenant, std::string_view lesson);

// Whether an `upload_all` runs now.
bool uploading();
// The progress of the running `upload_all`'s current recording; none when
// no `upload_all` runs.
std::optional<Progress> pending();

}  // namespace quro_core::control::recordings
