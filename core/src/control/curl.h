// libcurl for the service client and the recording upload: one easy handle
// with the callbacks of one exchange, and the header list it sends, both
// released on every path out. libcurl is the system's, opened at the first
// handle (control/curl_library.h); when it cannot be, making a handle or a
// header line fails and no exchange starts.
//
// Addresses reach libcurl only through `set_address`, which hands it the
// address as our own URL parser reads it (kit/url.h), serialised: libcurl's
// parser then sees only normalised text, and so reads the same scheme, host
// and port that our checks (https, or http on a loopback host) were made on.
// Given the raw text, the two parsers can disagree: libcurl reads the host
// of "http://127.0.0.1\@evil.example/" as "evil.example".
#pragma once

#include <curl/curl.h>

#include <concepts>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "control/curl_library.h"
#include "control/http.h"
#include "kit/result.h"

namespace quro_core::control::curl {

// Frees a header list with the libcurl that made it.
struct FreeList {
  const Library* library = nullptr;
  void operator()(curl_slist* list) const { library->slist_free_all(list); }
};

// The lines of a request's headers, made by the system's libcurl.
class HeaderList {
 public:
  // Adds "Name: value" (or "Name:" to keep curl from sending a header of its
  // own); false when curl cannot allocate the line or cannot be loaded.
  [[nodiscard]] bool append(const std::string& line);
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, FreeList> list_;
};

// What an option may be set to: libcurl reads a long, a curl_off_t or a
// pointer (data or a callback) as the option says.
template <class T>
concept OptionValue = std::same_as<T, long> || std::same_as<T, curl_off_t> || std::is_pointer_v<T>;

class Easy {
 public:
  // Receives bytes of the answer's body; false stops the transfer (curl then
  // reports a write error).
  using BodySink = std::function<bool(std::string_view bytes)>;
  // Receives each header line of the answer as it came, line break included.
  using HeaderSink = std::function<void(std::string_view line)>;
  // Fills the start of `buffer` with the request body's next bytes: how many,
  // 0 at the end, or none to abort the transfer.
  using BodySource = std::function<std::optional<std::size_t>(std::span<char> buffer)>;

  // A new handle of the system's libcurl; fails with the loader's reason
  // when libcurl cannot be loaded, with curl's when it cannot make one.
  static Result<Easy> create();
  // The same of an opened libcurl, which must outlive the handle.
  static Result<Easy> create(const Loaded& library);

  Easy(Easy&&) noexcept = default;
  Easy& operator=(Easy&&) noexcept = default;
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
  ~Easy() = default;

  // For the options this type does not cover. Never CURLOPT_URL: see
  // `set_address`.
  template <OptionValue T>
  CURLcode set(CURLoption option, T value) {
    return library_->easy_setopt(handle_.get(), option, value);
  }
  // curl's text for a result of `perform`, for logs.
  const char* reason(CURLcode code) const { return library_->easy_strerror(code); }
  // The libcurl this handle belongs to, for the other handles it meets.
  const Library& library() const { return *library_; }

  // Forgets every option, callback and header of the last exchange; the
  // handle keeps its connections.
  void reset();

  // Parses `address` with kit::parse and gives libcurl its serialised form.
  // Fails, setting nothing, for an address that does not parse or whose
  // scheme is neither http nor https.
  [[nodiscard]] Result<void> set_address(std::string_view address);
  // What every exchange of ours sets: http and https only, no redirect
  // followed, no signals (exchanges run on worker threads), and `timeout`
  // for the whole exchange.
  void set_limits(std::chrono::milliseconds timeout);
  // The headers to send, kept until the next reset.
  void set_headers(HeaderList headers);
  void on_body(BodySink sink);
  void on_header(HeaderSink sink);
  void on_read(BodySource source);

  // Runs the exchange with the options set.
  CURLcode perform();
  // The last answer's status; 0 when none came.
  long status() const;
  // How the last exchange spent its time.
  HttpTiming timing() const;

 private:
  struct Cleanup {
    const Library* library = nullptr;
    void operator()(CURL* handle) const { library->easy_cleanup(handle); }
  };
  // What curl's callbacks reach through their user pointer: kept at one
  // address however the handle is moved.
  struct Callbacks {
    BodySink body;
    HeaderSink header;
    BodySource read;
  };

  Easy(const Library& library, CURL* handle);

  // curl's callbacks, each forwarding to its member of `Callbacks`.
  static std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t write_header(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user);

  // The handle is declared last so that it goes first: nothing it points
  // at is released while it could still reach it.
  const Library* library_;
  std::unique_ptr<Callbacks> callbacks_;
  HeaderList headers_;
  std::unique_ptr<CURL, Cleanup> handle_;
};

}  // namespace quro_core::control::curl
