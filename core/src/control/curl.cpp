/*
 * Wraps one libcurl easy handle, called through the loaded function table, and passes its transfer
 * events on to std::function callbacks. Headers and callbacks are stored in the object first and
 * libcurl is then given pointers to them, so they must stay in place while the handle can use
 * them. An exchange sets its address, limits, headers and callbacks, runs perform, then reads
 * status and timing before a reset clears the way for the next.
 */
#include "control/curl.h"

#include <utility>

#include "kit/url.h"

namespace quro_core::control::curl {

bool HeaderList::append(const std::string& line) {
  const Loaded& curl = system();
  if (!curl) return false;
  // On failure curl_slist_append returns null and leaves the old list alone, so list_ still owns
  // the lines added before.
  curl_slist* grown = curl->slist_append(list_.get(), line.c_str());
  if (grown == nullptr) return false;
  // The same list when it had lines already; a new one when it was empty.
  (void)list_.release();
  // Without the release above, this assignment would free the very list it takes over. The deleter
  // is made anew because that of an empty HeaderList holds a null library.
  list_ = std::unique_ptr<curl_slist, FreeList>(grown, FreeList{&*curl});
  return true;
}

Result<Easy> Easy::create() { return create(system()); }

Result<Easy> Easy::create(const Loaded& library) {
  if (!library) return fail(library.error());
  CURL* handle = library->easy_init();
  if (handle == nullptr) return fail("curl_easy_init failed");
  return Easy(*library, handle);
}

Easy::Easy(const Library& library, CURL* handle)
    : library_(&library), callbacks_(std::make_unique<Callbacks>()), handle_(handle, Cleanup{&library}) {}

void Easy::reset() {
  // The handle lets go of the callbacks and the header list before they go.
  library_->easy_reset(handle_.get());
  *callbacks_ = Callbacks{};
  headers_ = HeaderList{};
}

Result<void> Easy::set_address(std::string_view address) {
  auto url = kit::parse(address);
  if (!url) return fail("invalid address: " + url.error());
  if (url->scheme != "http" && url->scheme != "https") return fail("not an http or https address");
  const std::string text = url->serialize();
  // curl keeps its own copy of the text.
  if (set(CURLOPT_URL, text.c_str()) != CURLE_OK) return fail("address refused by curl");
  return ok();
}

// A timeout of 0 means no time limit to libcurl. The numbers are long because curl_easy_setopt is
// variadic and reads exactly that type.
void Easy::set_limits(std::chrono::milliseconds timeout) {
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
}

void Easy::set_headers(HeaderList headers) {
  // libcurl keeps only the pointer to a header list, so the list must be owned here before the
  // option is set.
  headers_ = std::move(headers);
  set(CURLOPT_HTTPHEADER, headers_.get());
}

void Easy::on_body(BodySink sink) {
  // The function and its data pointer go together: by default libcurl passes a FILE pointer, which
  // write_body would misread as Callbacks.
  callbacks_->body = std::move(sink);
  set(CURLOPT_WRITEFUNCTION, &Easy::write_body);
  set(CURLOPT_WRITEDATA, callbacks_.get());
}

void Easy::on_header(HeaderSink sink) {
  callbacks_->header = std::move(sink);
  set(CURLOPT_HEADERFUNCTION, &Easy::write_header);
  set(CURLOPT_HEADERDATA, callbacks_.get());
}

void Easy::on_read(BodySource source) {
  callbacks_->read = std::move(source);
  set(CURLOPT_READFUNCTION, &Easy::read_body);
  set(CURLOPT_READDATA, callbacks_.get());
}

// Blocks until the exchange ends; the sinks and the source run inside this call, on the calling
// thread.
CURLcode Easy::perform() { return library_->easy_perform(handle_.get()); }

long Easy::status() const {
  long status = 0;
  library_->easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

HttpTiming Easy::timing() const {
  // libcurl counts these times in microseconds from the start of the exchange, so later ones
  // include earlier phases. The division drops the fraction: 12,900 becomes 12 ms.
  const auto ms = [this](CURLINFO info) {
    curl_off_t us = 0;
    library_->easy_getinfo(handle_.get(), info, &us);
    return static_cast<std::int64_t>(us / 1000);
  };
  HttpTiming timing;
  timing.connect_ms = ms(CURLINFO_CONNECT_TIME_T);
  timing.first_byte_ms = ms(CURLINFO_STARTTRANSFER_TIME_T);
  timing.total_ms = ms(CURLINFO_TOTAL_TIME_T);
  library_->easy_getinfo(handle_.get(), CURLINFO_NUM_CONNECTS, &timing.new_connections);
  return timing;
}

std::size_t Easy::write_body(char* data, std::size_t size, std::size_t count, void* user) {
  // The data has no terminating null, so the view carries its length: size 1 and count 16,384 give
  // 16,384 bytes. It is valid only during the call; a sink that keeps the bytes must copy them.
  const std::size_t bytes = size * count;
  // Fewer bytes than given tells curl to stop with a write error.
  return static_cast<Callbacks*>(user)->body(std::string_view(data, bytes)) ? bytes : 0;
}

std::size_t Easy::write_header(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t bytes = size * count;
  // A header sink returns nothing and so cannot stop the transfer by its result, unlike a body
  // sink.
  static_cast<Callbacks*>(user)->header(std::string_view(data, bytes));
  return bytes;
}

std::size_t Easy::read_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  const std::optional<std::size_t> placed = static_cast<Callbacks*>(user)->read(std::span<char>(buffer, size * count));
  // Returning 0 would mean a normal end of the body, so an abort needs libcurl's own value.
  return placed ? *placed : CURL_READFUNC_ABORT;
}

}  // namespace quro_core::control::curl
