// Sending one recording part to its storage link: an HTTP PUT whose body is
// pulled from a source while it goes out, so a part is streamed from the
// video file (or paced from memory) instead of being built up front.
//
// Each sender owns one libcurl handle, so the parts one worker sends reuse
// its connection. Only http and https are spoken, redirects are never
// followed (a 3xx status is an answer like any other), the whole exchange
// may take `timeout`, and nothing of the classroom service's requests (bearer
// token, idempotency key) is sent. The answer's body is read and dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "control/recordings/parts.h"
#include "kit/result.h"

namespace quro_core::control::recordings {

inline constexpr std::string_view kUploadInterrupted = "录像上传中断，稍后会接着传";

// Hands out the body's next bytes into `buffer`: how many were placed, 0 at
// the end, or a message that stops the transfer.
using BodySource = std::function<Result<std::size_t>(std::span<char> buffer)>;

// A source reading `range` of the open file `fd` (which must outlive it).
// Ends early with "无法读取录像文件" when the file cannot be read whole.
BodySource file_range(int fd, PartRange range);

class PartSender {
 public:
  static constexpr std::chrono::seconds kTimeout{1800};

  explicit PartSender(std::chrono::milliseconds timeout = kTimeout);
  PartSender(const PartSender&) = delete;
  PartSender& operator=(const PartSender&) = delete;
  ~PartSender();

  // PUTs `length` bytes from `source` to `url` with "Content-Length" set to
  // `length`; curl is handed `url` as kit::parse reads it (see
  // control/curl.h). The answer's status, or "录像上传计划无效" for an address
  // that does not parse or is not http or https, or the source's message
  // when it failed or gave fewer bytes than `length` ("无法读取录像文件"
  // then), or "录像上传中断，稍后会接着传" when no answer came.
  Result<long> put(const std::string& url, std::uint64_t length, const BodySource& source);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::chrono::milliseconds timeout_;
};

}  // namespace quro_core::control::recordings
