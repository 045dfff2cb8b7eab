#include "control/curl.h"

#include <utility>

#include "kit/url.h"

namespace quro_core::control::curl {

void ensure_global() {
  // A function-local static: one call for the process, whichever thread
  // comes first.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

bool HeaderList::append(const std::string& line) {
  curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
  if (grown == nullptr) return false;
  // The same list when it had lines already; a new one when it was empty.
  (void)list_.release();
  list_.reset(grown);
  return true;
}

Result<Easy> Easy::create() {
  ensure_global();
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return fail("curl_easy_init failed");
  return Easy(handle);
}

Easy::Easy(CURL* handle) : callbacks_(std::make_unique<Callbacks>()), handle_(handle) {}

void Easy::reset() {
  // The handle lets go of the callbacks and the header list before they go.
  curl_easy_reset(handle_.get());
  *callbacks_ = Callbacks{};
  headers_ = HeaderList{};
}

Result<void> Easy::set_address(std::string_view address) {
  auto url = kit::parse(address);
  if (!url) return fail("invalid address: " + url.error());
  if (url->scheme != "http" && url->scheme != "https") return fail("not an http or https address");
  const std::string text = url->serialize();
  // curl keeps its own copy of the text.
  if (curl_easy_setopt(handle_.get(), CURLOPT_URL, text.c_str()) != CURLE_OK) return fail("address refused by curl");
  return ok();
}

void Easy::set_headers(HeaderList headers) {
  headers_ = std::move(headers);
  curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, headers_.get());
}

void Easy::on_body(BodySink sink) {
  callbacks_->body = std::move(sink);
  curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, &Easy::write_body);
  curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, callbacks_.get());
}

void Easy::on_header(HeaderSink sink) {
  callbacks_->header = std::move(sink);
  curl_easy_setopt(handle_.get(), CURLOPT_HEADERFUNCTION, &Easy::write_header);
  curl_easy_setopt(handle_.get(), CURLOPT_HEADERDATA, callbacks_.get());
}

void Easy::on_read(BodySource source) {
  callbacks_->read = std::move(source);
  curl_easy_setopt(handle_.get(), CURLOPT_READFUNCTION, &Easy::read_body);
  curl_easy_setopt(handle_.get(), CURLOPT_READDATA, callbacks_.get());
}

CURLcode Easy::perform() { return curl_easy_perform(handle_.get()); }

long Easy::status() const {
  long status = 0;
  curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::size_t Easy::write_body(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t bytes = size * count;
  // Fewer bytes than given tells curl to stop with a write error.
  return static_cast<Callbacks*>(user)->body(std::string_view(data, bytes)) ? bytes : 0;
}

std::size_t Easy::write_header(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t bytes = size * count;
  static_cast<Callbacks*>(user)->header(std::string_view(data, bytes));
  return bytes;
}

std::size_t Easy::read_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  const std::optional<std::size_t> placed = static_cast<Callbacks*>(user)->read(std::span<char>(buffer, size * count));
  return placed ? *placed : CURL_READFUNC_ABORT;
}

}  // namespace quro_core::control::curl
