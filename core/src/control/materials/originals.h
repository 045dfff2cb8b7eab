// The original file of a material, fetched through a read grant of the
// material service and checked against the version's manifest.
//
// The service never hands out a file itself: it describes each processed
// version by a manifest and, on request, grants a pre-signed storage address
// with the headers it needs. The download runs on a curl handle of its own
// (no bearer token, 90 s for the whole exchange, no redirect followed), reads
// at most the expected size plus one byte, and every original is refused
// unless its size and lower-case SHA-256 are exactly the manifest's.
//
// The operations of `Client` (declared in control/client.h):
//
//   material_image(t, course, asset)     the original of an "image" asset
//                                        ("当前预览仅支持图片" for any other,
//                                        before any request)
//   material_original(t, course, asset)  the manifest and its original; a
//                                        "web_link" has no bytes and no grant
//   read_material_original(t, manifest, context, transfer[, about])
//                                        a grant for the original, its
//                                        download and the check; context
//                                        {"kind":"course","courseId"} asks at
//                                        "read-grants", {"kind":"realtime",
//                                        "path","source"} at the context's path;
//                                        `about` tells apart the grant
//                                        requests of two readers of one item
//   fetch_granted(item, expected, transfer)  one granted GET, not verified
//
// Limits: an original is 1 to 64 MiB; `Transfer` gets the total once and
// the bytes so far after every read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "kit/result.h"

namespace quro_core::control::materials {

inline constexpr std::uint64_t kMaxOriginalBytes = 67'108'864;

// A granted download that got no answer, or lost its connection under the
// body: failures of the path (a cut, a storage started again), which may
// pass by themselves once it is back, unlike a status the storage gave.
inline constexpr std::string_view kDownloadUnanswered = "无法读取图片，请重新打开预览";
inline constexpr std::string_view kDownloadBroken = "图片读取中断";
[[nodiscard]] inline bool download_lost(std::string_view message) {
  return message == kDownloadUnanswered || message == kDownloadBroken;
}
inline constexpr std::uint64_t kMaxThumbnailBytes = 2'097'152;
inline constexpr std::size_t kDownloadBuffer = 65'536;

// A size text: ASCII digits, optionally after one "+", within 64 bits.
std::optional<std::uint64_t> read_size_text(std::string_view text);

// The first rendition whose "role" is exactly the string "original"; none
// when "renditions" is missing, no array, empty or has none.
const nlohmann::ordered_json* original_rendition(const nlohmann::ordered_json& manifest);

// The manifest's "manifestId" and its original's "sha256", as given:
// "素材清单缺少原文件" without an original, "素材服务响应格式错误" when either
// is no text.
Result<std::pair<std::string, std::string>> original_digest(const nlohmann::ordered_json& manifest);

// The size of the manifest's original: "素材清单缺少原文件" without one,
// "素材服务响应格式错误" when "bytes" is no text, "素材大小无效" when it is no
// size text.
Result<std::uint64_t> original_size(const nlohmann::ordered_json& manifest);

// Whether `bytes` are the manifest's original: its size and its SHA-256 in
// lower-case hexadecimal, compared exactly ("图片内容校验失败").
Result<void> verify_original(const nlohmann::ordered_json& manifest, std::string_view bytes);

}  // namespace quro_core::control::materials
