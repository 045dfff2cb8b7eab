#include "control/recordings/part_put.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace quro_core::control::recordings {
namespace {

void ensure_curl_global() {
  // Thread-safe in the curl of this platform; repeated by other users of
  // curl in the process, which is harmless.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

// What the callbacks of one PUT share.
struct Transfer {
  const BodySource* source = nullptr;
  std::uint64_t length = 0;
  std::uint64_t placed = 0;
  std::optional<std::string> source_failure;
};

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::uint64_t left = transfer->length - transfer->placed;
  if (left == 0) return 0;
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
  Result<std::size_t> got = (*transfer->source)(std::span<char>(buffer, room));
  if (!got) {
    transfer->source_failure = got.error();
    return CURL_READFUNC_ABORT;
  }
  if (*got == 0 || *got > room) {
    // Fewer bytes than announced would leave the service waiting for the rest.
    transfer->source_failure = std::string(kVideoUnreadable);
    return CURL_READFUNC_ABORT;
  }
  transfer->placed += *got;
  return *got;
}

std::size_t on_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

struct PartSender::Handle {
  CURL* easy = nullptr;
  ~Handle() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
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

PartSender::PartSender(std::chrono::milliseconds timeout) : handle_(std::make_unique<Handle>()), timeout_(timeout) {
  ensure_curl_global();
}

PartSender::~PartSender() = default;

Result<long> PartSender::put(const std::string& url, std::uint64_t length, const BodySource& source) {
  if (handle_->easy == nullptr) handle_->easy = curl_easy_init();
  CURL* easy = handle_->easy;
  if (easy == nullptr) return fail(std::string(kUploadInterrupted));
  curl_easy_reset(easy);  // keeps the connection, forgets the last options

  Transfer transfer{&source, length, 0, std::nullopt};
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &on_read);
  curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  const CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);

  if (transfer.source_failure) return fail(*transfer.source_failure);
  if (code != CURLE_OK || status == 0) return fail(std::string(kUploadInterrupted));
  return status;
}

}  // namespace quro_core::control::recordings
