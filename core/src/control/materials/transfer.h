// Small pieces shared by the material requests, downloads and uploads: the
// progress of one file transfer, reading a text member of a service answer,
// reading the headers a ticket or grant prescribes for storage, and the
// user's message for an upload the service could not process.
//
// None of them keeps state or sends a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/result.h"

namespace quro_core::control::materials {

inline constexpr std::string_view kBadMaterialAnswer = "素材服务响应格式错误";

// The most headers a ticket may prescribe, and the longest value of one.
inline constexpr std::size_t kMaxTransferHeaders = 16;
inline constexpr std::size_t kMaxTransferHeaderValue = 8192;

// The progress of one file transfer, shared between the transferring thread
// and whoever shows it. The transfer decides when it sets each counter;
// nobody resets them between transfers.
struct Transfer {
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> total{0};

  // (sent, total), each read atomically.
  std::pair<std::uint64_t, std::uint64_t> bytes() const { return {sent.load(), total.load()}; }
};

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// The text of `key` in `object`; "素材服务响应格式错误" when `object` is no
// object, the key is missing or its value is not a JSON string.
Result<std::string> field(const nlohmann::json& object, std::string_view key);

// The headers under `key` of a ticket or grant item, as (name, value) pairs
// exactly as received, in order:
//   not an array (missing included)                  "文件请求头格式错误"
//   more than 16 elements                            "文件请求头过多"
//   an element without text "name" and "value"       "素材服务响应格式错误"
//   a name other than content-md5, content-length,
//   content-type or x-oss-* (ASCII case ignored), a
//   value over 8,192 bytes or with CR or LF          "文件请求包含不支持的请求头"
// The first failing element ends the reading.
Result<HeaderPairs> transfer_headers(const nlohmann::json& item, std::string_view key);

// The user's message for an upload that ended without success: `kind` is the
// kind recognised for the file, `state` the upload's state, and the optional
// code and message the service's own.
std::string upload_failure(std::string_view kind, std::string_view state,
                           const std::optional<std::string>& failure_code,
                           const std::optional<std::string>& failure_message);

}  // namespace quro_core::control::materials
