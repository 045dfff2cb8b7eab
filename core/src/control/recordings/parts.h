// Cutting a recorded video into numbered parts, and reading the part links
// the classroom service hands out for them.
//
// A video of `total` bytes is cut into parts of `part_bytes` bytes numbered
// from 1: part n covers bytes (n - 1) * part_bytes up to n * part_bytes; the
// last part is shorter, and a part that starts at or past the end is empty.
// Part numbers and part sizes come from the service, so every figure is
// checked before it becomes a file offset: numbers start at 1, the part size
// lies between 1 and `kMaxPartBytes`, and offsets are computed with checked
// arithmetic and must fit a file offset. Parts are read from the file in
// blocks; no whole recording is ever held in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kit/result.h"

namespace quro_core::control::recordings {

inline constexpr std::string_view kBadPlan = "录像上传计划无效";
inline constexpr std::string_view kVideoUnreadable = "无法读取录像文件";

// The largest part size accepted from the service. The live upload uses
// 8 MiB; anything up to 64 MiB is a plausible storage part size, while a
// larger one would only make each failed PUT costlier to repeat.
inline constexpr std::uint64_t kMaxPartBytes = 64ull * 1024 * 1024;

// Where one part lies in its video.
struct PartRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  friend bool operator==(const PartRange&, const PartRange&) = default;
};

// One upload link of the service: the part's number and where to PUT it.
struct PartLink {
  std::uint64_t number = 0;
  std::string url;  // as `check_part_url` gives it

  friend bool operator==(const PartLink&, const PartLink&) = default;
};

// The range of part `number`, or "录像上传计划无效" for number 0, a part size
// of 0 or above `kMaxPartBytes`, or an offset beyond a signed 64-bit file
// offset.
Result<PartRange> part_range(std::uint64_t number, std::uint64_t part_bytes, std::uint64_t total);

// The lower-case hexadecimal SHA-256 of part `number`'s bytes, read in
// blocks; nothing when the range is invalid or empty, or the file cannot be
// opened or read whole.
std::optional<std::string> digest(const std::filesystem::path& video, std::uint64_t part_bytes,
                                  std::uint64_t total, std::uint64_t number);

// Checks a part link's address: without its query, it must be an address
// `transport_url` accepts (https, or http on a loopback host; no user,
// password or fragment). Storage links carry their signature in the query,
// so a query is allowed. "录像上传计划无效" otherwise. Gives the address as
// kit::parse read it, serialised: the very address that was checked, and the
// one to send to.
Result<std::string> check_part_url(std::string_view url);

// The links of an answer's "parts" array in answer order, each address as
// `check_part_url` gives it. Elements without
// an integer "number" and a string "url" are skipped, and so is a "parts"
// member that is missing or not an array. A link numbered 0 or with an
// address `check_part_url` refuses fails the whole answer with
// "录像上传计划无效": the service asked for something that cannot be sent.
Result<std::vector<PartLink>> read_links(const nlohmann::json& answer);

}  // namespace quro_core::control::recordings
