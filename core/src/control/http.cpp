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

constexpr std::string_view kUnreachablePrefix = "unreachable: ";
constexpr std::string_view kTimedOutPrefix = "timed out: ";
constexpr std::string_view kBrokenPrefix = "broken: ";

// curl's reason with the kind the user's text depends on in front.
std::string failure_text(CURLcode code, std::string_view reason) {
  std::string_view prefix = kBrokenPrefix;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: prefix = kUnreachablePrefix; break;
    case CURLE_OPERATION_TIMEDOUT: prefix = kTimedOutPrefix; break;
    default: break;
  }
  std::string text(prefix);
  text.append(reason);
  return text;
}

struct ShareCleanup {
  const curl::Library* library = nullptr;
  void operator()(CURLSH* share) const { library->share_cleanup(share); }
};

class CurlAgent final : public HttpAgent {
 public:
  // The system's libcurl is opened by the first exchange, not here: making
  // an agent loads nothing.
  CurlAgent(Settings settings, const curl::Loaded* library) : settings_(settings), library_(library) {}

  Result<HttpAnswer> send(const HttpRequest& request) override {
    QURO_TRY(curl::Easy easy, take());
    HttpAnswer answer;

    easy.set(CURLOPT_SHARE, share(easy.library()));
    if (auto set = easy.set_address(request.url); !set) {
      give_back(std::move(easy));
      return fail(set.error());
    }
    easy.set_limits(settings_.timeout);
    // As many pooled connections as idle handles: curl's default of five
    // would close and reopen connections whenever more threads than that
    // use one client family at once.
    easy.set(CURLOPT_MAXCONNECTS, static_cast<long>(kIdleHandles));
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
    easy.set(CURLOPT_ACCEPT_ENCODING, "");

    curl::HeaderList headers;
    for (const auto& [name, value] : request.headers) {
      if (!headers.append(name + ": " + value)) return fail("curl_slist_append failed");
    }
    // curl would otherwise send "Expect: 100-continue" and wait for large bodies.
    (void)headers.append("Expect:");
    easy.set_headers(std::move(headers));

    if (request.method == "GET") {
      easy.set(CURLOPT_HTTPGET, 1L);
    } else {
      easy.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
      const std::string& body = request.body ? *request.body : empty_;
      easy.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      easy.set(CURLOPT_POSTFIELDS, body.data());
    }

    const CURLcode code = easy.perform();
    const long status = easy.status();
    answer.timing = easy.timing();
    const curl::Library& library = easy.library();
    give_back(std::move(easy));

    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && answer.over_cap)) {
      return fail(failure_text(code, library.easy_strerror(code)));
    }
    if (status == 0) return fail(std::string(kBrokenPrefix) + "no status");
    answer.status = status;
    return answer;
  }

 private:
  // The share of every handle of this agent, made with the first one.
  CURLSH* share(const curl::Library& library) {
    std::call_once(share_made_, [&] {
      share_ = std::unique_ptr<CURLSH, ShareCleanup>(library.share_init(), ShareCleanup{&library});
      CURLSH* made = share_.get();
      library.share_setopt(made, CURLSHOPT_LOCKFUNC, &CurlAgent::lock);
      library.share_setopt(made, CURLSHOPT_UNLOCKFUNC, &CurlAgent::unlock);
      library.share_setopt(made, CURLSHOPT_USERDATA, this);
      library.share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      library.share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      library.share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    });
    return share_.get();
  }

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
    return library_ != nullptr ? curl::Easy::create(*library_) : curl::Easy::create();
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
  // None for the system's.
  const curl::Loaded* library_;
  // In this order so that they go in the reverse one: idle handles leave
  // the share before it is cleaned up, and the locks outlast both, since
  // cleaning either up may take them.
  std::array<std::mutex, kLocks> locks_;
  std::once_flag share_made_;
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
  return std::make_shared<CurlAgent>(settings, nullptr);
}

std::shared_ptr<HttpAgent> HttpAgent::create(Settings settings, const Result<curl::Library>& library) {
  return std::make_shared<CurlAgent>(settings, &library);
}

TransportFault transport_fault(std::string_view reason) {
  if (reason.starts_with(kUnreachablePrefix)) return TransportFault::Unreachable;
  if (reason.starts_with(kTimedOutPrefix)) return TransportFault::TimedOut;
  return TransportFault::Broken;
}

}  // namespace quro_core::control
