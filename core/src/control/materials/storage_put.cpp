/*
 * Streams an open file into one HTTP PUT and returns the status of the answer. curl pulls the body
 * during `perform` through a callback that reads from `Counted`, so the shared counter moves while
 * the request runs. The callback also keeps its own count, to send no more than the announced
 * length and to notice a file that ends early.
 */
#include "control/materials/storage_put.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "control/curl.h"
#include "kit/files.h"

namespace quro_core::control::materials {

Result<std::size_t> Counted::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(kit::system_reason("read"));
    // Counts bytes as they leave the file, not as storage receives them, so the counter can reach
    // the total before an answer arrives.
    counter_.fetch_add(static_cast<std::uint64_t>(got));
    return static_cast<std::size_t>(got);
  }
}

Result<void> Counted::read_exact(std::span<char> buffer) {
  while (!buffer.empty()) {
    // One read may give less than asked for: with 10 bytes wanted and 4 read, the next round asks
    // for the remaining 6.
    QURO_TRY(const std::size_t got, read(buffer));
    if (got == 0) return fail("the file ended early");
    buffer = buffer.subspan(got);
  }
  return ok();
}

Result<long> storage_put(const kit::Url& url, const std::vector<std::pair<std::string, std::string>>& headers,
                         std::uint64_t length, Counted& body, std::chrono::milliseconds timeout) {
  QURO_TRY(curl::Easy easy, curl::Easy::create());
  QURO_TRY_VOID(easy.set_address(url.serialize()));
  easy.set_limits(timeout);
  easy.set(CURLOPT_UPLOAD, 1L);
  easy.set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));

  // The callback captures these locals by reference, so they must outlive `perform`.
  std::uint64_t placed = 0;
  bool short_body = false;
  easy.on_read([&](std::span<char> buffer) -> std::optional<std::size_t> {
    const std::uint64_t left = length - placed;
    if (left == 0) return 0;
    // Caps the last read: with a length of 100 and 90 placed, a 64-byte buffer takes 10. A file
    // that has grown is cut at the announced length.
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    Result<std::size_t> got = body.read(buffer.first(room));
    if (!got || *got == 0) {
      // Fewer bytes than announced would leave storage waiting for the rest.
      short_body = true;
      return std::nullopt;
    }
    placed += *got;
    return *got;
  });
  easy.on_body([](std::string_view) { return true; });

  curl::HeaderList list;
  // curl would otherwise ask "Expect: 100-continue" and wait before the body.
  if (!list.append("Expect:")) return fail("curl could not allocate a header");
  for (const auto& [name, value] : headers) {
    // "Name:" alone would tell curl to drop the header; "Name;" sends it empty.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!list.append(line)) return fail("curl could not allocate a header");
  }
  easy.set_headers(std::move(list));

  const CURLcode code = easy.perform();
  const long status = easy.status();
  // Tested before curl's code, because a body that stops early also fails the request and curl's
  // reason would hide the cause. A failed read ends here too.
  if (short_body) return fail("the file ended before its length");
  if (code != CURLE_OK || status == 0) return fail(easy.reason(code));
  return status;
}

}  // namespace quro_core::control::materials
