#include "control/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

namespace quro_core::control {
namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_curl_global() {
  static CurlGlobal global;
  (void)global;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// What the callbacks of one exchange fill in.
struct Transfer {
  CURL* handle;
  BodyCaps caps;
  HttpAnswer answer;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
  const std::size_t cap =
      status >= 200 && status <= 299 ? transfer->caps.success : transfer->caps.error;
  const std::size_t room = cap - std::min(cap, transfer->answer.body.size());
  if (bytes > room) {
    transfer->answer.body.append(data, room);
    transfer->answer.over_cap = true;
    return 0;  // stops the transfer; the answer is still an answer
  }
  transfer->answer.body.append(data, bytes);
  return bytes;
}

std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    transfer->answer.headers.clear();  // a new status line (after 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    transfer->answer.headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
  }
  return bytes;
}

class CurlAgent final : public HttpAgent {
 public:
  explicit CurlAgent(Settings settings) : settings_(settings) {
    ensure_curl_global();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlAgent::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlAgent::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~CurlAgent() override {
    // Easy handles must leave the share before it is cleaned up.
    idle_.clear();
    curl_share_cleanup(share_);
  }

  Result<HttpAnswer> send(const HttpRequest& request) override {
    Easy easy = take();
    if (!easy) return fail("curl_easy_init failed");
    CURL* handle = easy.get();
    Transfer transfer{handle, request.caps, {}};

    curl_easy_setopt(handle, CURLOPT_SHARE, share_);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // As many pooled connections as idle handles: curl's default of five
    // would close and reopen connections whenever more threads than that
    // use one client family at once.
    curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, static_cast<long>(kIdleHandles));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    // Answers come as they are; a compressed body would be decoded by curl
    // and the caps would then count decoded bytes, which is what we want.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");

    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
      const std::string line = name + ": " + value;
      curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
      if (grown == nullptr) return fail("curl_slist_append failed");
      (void)headers.release();
      headers.reset(grown);
    }
    // curl would otherwise send "Expect: 100-continue" and wait for large bodies.
    curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET") {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      const std::string& body = request.body ? *request.body : empty_;
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    }

    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    give_back(std::move(easy));

    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.answer.over_cap)) {
      return fail(curl_easy_strerror(code));
    }
    if (status == 0) return fail("no status");
    transfer.answer.status = status;
    return std::move(transfer.answer);
  }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlAgent*>(user)->locks_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlAgent*>(user)->locks_[index(data)].unlock();
  }
  static std::size_t index(curl_lock_data data) {
    return static_cast<std::size_t>(data) % kLocks;
  }

  Easy take() {
    {
      std::lock_guard guard(pool_);
      if (!idle_.empty()) {
        Easy easy = std::move(idle_.back());
        idle_.pop_back();
        curl_easy_reset(easy.get());
        return easy;
      }
    }
    return Easy(curl_easy_init());
  }

  void give_back(Easy easy) {
    std::lock_guard guard(pool_);
    if (idle_.size() < kIdleHandles) idle_.push_back(std::move(easy));
  }

  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  static constexpr std::size_t kIdleHandles = 16;
  Settings settings_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, kLocks> locks_;
  std::mutex pool_;
  std::vector<Easy> idle_;
  const std::string empty_;
};

}  // namespace

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::shared_ptr<HttpAgent> HttpAgent::create(Settings settings) {
  return std::make_shared<CurlAgent>(settings);
}

}  // namespace quro_core::control
