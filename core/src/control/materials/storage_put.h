// One file sent to object storage: an HTTP PUT to the address of an upload
// ticket, its body streamed from the open file through a `Counted` reader,
// on a libcurl handle made for this request alone. The service client's
// agent is not used: no bearer token, its own 180 s limit for the whole
// request, no redirect followed, every status an answer. The answer's body
// is not kept.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kit/result.h"
#include "kit/url.h"

namespace quro_core::control::materials {

// A reader over an open file that adds every byte it reads to a shared
// counter (one atomic addition per successful read; a failed read adds
// nothing). Reads go on from the file's current position.
class Counted {
 public:
  Counted(int fd, std::atomic<std::uint64_t>& counter) : fd_(fd), counter_(counter) {}

  // Fills the start of `buffer`: how many bytes, 0 at the end of the file,
  // or a failure (the system's reason, for logs).
  Result<std::size_t> read(std::span<char> buffer);
  // Exactly `buffer.size()` bytes, or a failure (the end included).
  Result<void> read_exact(std::span<char> buffer);

 private:
  int fd_;
  std::atomic<std::uint64_t>& counter_;
};

inline constexpr std::chrono::seconds kStoragePutTimeout{180};

// PUTs `length` bytes from `body` to `url` with `headers` (name and value as
// given; the caller includes "content-length"). Returns the answer's status,
// or a failure when no answer came (connection, TLS, time limit, or a body
// that ended early).
Result<long> storage_put(const kit::Url& url, const std::vector<std::pair<std::string, std::string>>& headers,
                         std::uint64_t length, Counted& body,
                         std::chrono::milliseconds timeout = kStoragePutTimeout);

}  // namespace quro_core::control::materials
