#include "control/recordings/part_put.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "control/curl.h"

namespace quro_core::control::recordings {

struct PartSender::Handle {
  // Made on the first PUT and kept, so that later parts reuse its connection.
  std::optional<curl::Easy> easy;
};

BodySource file_range(int fd, PartRange range) {
  auto done = std::make_shared<std::uint64_t>(0);
  return [fd, range, done](std::span<char> buffer) -> Result<std::size_t> {
    const std::uint64_t left = range.length - *done;
    if (left == 0) return std::size_t{0};
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    for (;;) {
      const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(range.offset + *done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return fail(std::string(kVideoUnreadable));
      *done += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
  };
}

PartSender::PartSender(std::chrono::milliseconds timeout) : handle_(std::make_unique<Handle>()), timeout_(timeout) {}

PartSender::~PartSender() = default;

Result<long> PartSender::put(const std::string& url, std::uint64_t length, const BodySource& source) {
  if (!handle_->easy) {
    auto made = curl::Easy::create();
    if (!made) return fail(std::string(kUploadInterrupted));
    handle_->easy.emplace(std::move(*made));
  }
  curl::Easy& easy = *handle_->easy;
  easy.reset();  // keeps the connection, forgets the last options

  // The storage link was checked as kit::parse reads it; curl gets that
  // reading too, never the text it came as.
  if (!easy.set_address(url)) return fail(std::string(kBadPlan));
  easy.set_limits(timeout_);
  easy.set(CURLOPT_UPLOAD, 1L);
  easy.set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));

  std::uint64_t placed = 0;
  std::optional<std::string> source_failure;
  easy.on_read([&](std::span<char> buffer) -> std::optional<std::size_t> {
    const std::uint64_t left = length - placed;
    if (left == 0) return 0;
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    Result<std::size_t> got = source(buffer.first(room));
    if (!got) {
      source_failure = got.error();
      return std::nullopt;
    }
    if (*got == 0 || *got > room) {
      // Fewer bytes than announced would leave the service waiting for the rest.
      source_failure = std::string(kVideoUnreadable);
      return std::nullopt;
    }
    placed += *got;
    return *got;
  });
  easy.on_body([](std::string_view) { return true; });  // read and dropped
  curl::HeaderList headers;
  // curl would otherwise send "Expect: 100-continue" and wait before the body.
  (void)headers.append("Expect:");
  easy.set_headers(std::move(headers));

  const CURLcode code = easy.perform();
  const long status = easy.status();

  if (source_failure) return fail(*source_failure);
  if (code != CURLE_OK || status == 0) return fail(std::string(kUploadInterrupted));
  return status;
}

}  // namespace quro_core::control::recordings
