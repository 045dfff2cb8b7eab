#include "control/http.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

#include "control/curl.h"

namespace quro_core::control {
namespace {

std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// Takes one header line into the answer.
void take_header(HttpAnswer& answer, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    answer.headers.clear();  // a new status line (after 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    answer.headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
  }
}

struct ShareCleanup {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

class CurlAgent final : public HttpAgent {
 public:
  explicit CurlAgent(Settings settings) : settings_(settings) {
    curl::ensure_global();
    share_.reset(curl_share_init());
    CURLSH* share = share_.get();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CurlAgent::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CurlAgent::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  Result<HttpAnswer> send(const HttpRequest& request) override {
    QURO_TRY(curl::Easy easy, take());
    CURL* handle = easy.get();
    HttpAnswer answer;

    curl_easy_setopt(handle, CURLOPT_SHARE, share_.get());
    if (auto set = easy.set_address(request.url); !set) {
      give_back(std::move(easy));
      return fail(set.error());
    }
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // As many pooled connections as idle handles: curl's default of five
    // would close and reopen connections whenever more threads than that
    // use one client family at once.
    curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, static_cast<long>(kIdleHandles));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeout.count()));
    easy.on_body([&easy, &answer, caps = request.caps](std::string_view bytes) {
      const long status = easy.status();
      const std::size_t cap = status >= 200 && status <= 299 ? caps.success : caps.error;
      const std::size_t room = cap - std::min(cap, answer.body.size());
      if (bytes.size() > room) {
        answer.body.append(bytes.substr(0, room));
        answer.over_cap = true;
        return false;  // stops the transfer; the answer is still an answer
      }
      answer.body.append(bytes);
      return true;
    });
    easy.on_header([&answer](std::string_view line) { take_header(answer, line); });
    // Answers come as they are; a compressed body would be decoded by curl
    // and the caps would then count decoded bytes, which is what we want.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");

    curl::HeaderList headers;
    for (const auto& [name, value] : request.headers) {
      if (!headers.append(name + ": " + value)) return fail("curl_slist_append failed");
    }
    // curl would otherwise send "Expect: 100-continue" and wait for large bodies.
    (void)headers.append("Expect:");
    easy.set_headers(std::move(headers));

    if (request.method == "GET") {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      const std::string& body = request.body ? *request.body : empty_;
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    }

    const CURLcode code = easy.perform();
    const long status = easy.status();
    give_back(std::move(easy));

    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && answer.over_cap)) {
      return fail(curl_easy_strerror(code));
    }
    if (status == 0) return fail("no status");
    answer.status = status;
    return answer;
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

  Result<curl::Easy> take() {
    {
      std::lock_guard guard(pool_);
      if (!idle_.empty()) {
        curl::Easy easy = std::move(idle_.back());
        idle_.pop_back();
        return easy;
      }
    }
    return curl::Easy::create();
  }

  void give_back(curl::Easy easy) {
    // The request's options, callbacks and headers go; the connection stays.
    easy.reset();
    std::lock_guard guard(pool_);
    if (idle_.size() < kIdleHandles) idle_.push_back(std::move(easy));
  }

  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  static constexpr std::size_t kIdleHandles = 16;
  Settings settings_;
  // In this order so that they go in the reverse one: idle handles leave
  // the share before it is cleaned up, and the locks outlast both, since
  // cleaning either up may take them.
  std::array<std::mutex, kLocks> locks_;
  std::unique_ptr<CURLSH, ShareCleanup> share_;
  std::mutex pool_;
  std::vector<curl::Easy> idle_;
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
