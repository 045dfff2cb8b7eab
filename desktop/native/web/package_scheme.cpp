/*
 * Turns a request address and a Range header into a complete answer held in memory. The address is
 * split and percent-decoded first, then its path is checked as text, and only then is the file
 * system asked for the real location, which must still lie under the real root. The file is read
 * whole before the range is worked out, so the range is always fitted to the bytes actually read.
 * Every refusal along the way ends in the same 404. Nothing is kept between calls.
 */
#include "native/web/package_scheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "kit/hex.h"

namespace kelu::web {

namespace {

namespace fs = std::filesystem;

// Extensions must be in lower case, as content_type_for lowers the name before comparing. The
// count must match the rows: a spare slot would hold empty text and match a name that ends in a
// dot.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kContentTypes{{
    {"html", "text/html"},   {"htm", "text/html"},        {"js", "text/javascript"}, {"mjs", "text/javascript"},
    {"css", "text/css"},     {"json", "application/json"}, {"svg", "image/svg+xml"},  {"png", "image/png"},
    {"jpg", "image/jpeg"},   {"jpeg", "image/jpeg"},      {"gif", "image/gif"},      {"webp", "image/webp"},
    {"mp3", "audio/mpeg"},   {"m4a", "audio/mp4"},        {"wav", "audio/wav"},      {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},    {"woff", "font/woff"},       {"woff2", "font/woff2"},   {"ttf", "font/ttf"},
    {"otf", "font/otf"},     {"txt", "text/plain"},
}};

PackageAnswer not_found() {
  PackageAnswer answer;
  answer.status = 404;
  answer.headers = {{"Content-Length", "0"}};
  return answer;
}

// The path part of an address with its percent escapes decoded; empty when
// an escape is broken (an undecodable path serves nothing but the entry).
struct SplitAddress {
  std::string scheme;
  std::string host;
  std::string path;
};

// One pass only: "%2F" gives 2 * 16 + 15 = 47, a slash, while "%252F" gives the three characters
// "%2F". A broken escape sets ok to false and drops what was decoded so far.
std::string decode_percent(std::string_view text, bool& ok) {
  std::string out;
  ok = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two digits must follow the sign: in "%4" i + 2 is 2, equal to the size, so the escape is
    // broken.
    if (i + 2 >= text.size()) {
      ok = false;
      return {};
    }
    const int high = quro_core::kit::hex_digit_value(text[i + 1]);
    const int low = quro_core::kit::hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) {
      ok = false;
      return {};
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

SplitAddress split_address(std::string_view address) {
  SplitAddress split;
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return split;
  split.scheme = std::string(address.substr(0, colon));
  std::string_view rest = address.substr(colon + 1);
  if (!rest.starts_with("//")) return split;
  rest.remove_prefix(2);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto slash = rest.find('/');
  split.host = std::string(rest.substr(0, slash));
  if (slash == std::string_view::npos) return split;
  bool ok = false;
  split.path = decode_percent(rest.substr(slash), ok);
  if (!ok) split.path.clear();
  return split;
}

// Expects a decoded path without leading slashes, so escaped dots and slashes are judged as what
// they became. "a//b" and "a/" fail on their empty part.
bool acceptable_path(std::string_view path) {
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const auto end = path.find('/', start);
    const std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part.starts_with('.')) return false;  // also "." and ".."
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Leading decimal digits; 0 without any (saturating far beyond any file).
std::uint64_t leading_number(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // The bound leaves room for one more digit of up to 9. Once saturated the value stays at
    // UINT64_MAX, and the callers cut it down to the file's size.
    value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Reads a regular file whole through a descriptor that cannot follow a link
// swapped in after the check.
bool read_regular_file(const fs::path& path, std::string& out) {
  // The path comes in resolved, so a link as its last component can only have appeared since, and
  // O_NOFOLLOW makes the open fail.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat info {};
  // Asked of the descriptor, not the path, so the file checked is the file read. A folder opens
  // but is refused here.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    out.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
      const auto n = ::read(fd, out.data() + done, out.size() - done);
      // A read may return less than asked, hence the loop. If the file has shrunk since fstat, the
      // resize below drops the unread tail.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::string PackageAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

std::string_view content_type_for(std::string_view file_name) {
  // The folders go first, so a dot in "v1.2/readme" is not taken for an extension.
  const auto slash = file_name.rfind('/');
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(file_name.substr(dot + 1));
  // tolower is undefined for negative values, which a plain char may hold for non-ASCII bytes;
  // hence the unsigned char.
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kContentTypes) {
    if (known == extension) return type;
  }
  return "application/octet-stream";
}

PackageAnswer answer_package_request(const fs::path& root, std::string_view address, std::string_view range) {
  SplitAddress split = split_address(address);
  std::string_view path = split.path;
  while (path.starts_with('/')) path.remove_prefix(1);
  const std::string relative = path.empty() ? std::string("index.html") : std::string(path);
  if (split.host != "pkg" || !acceptable_path(relative)) return not_found();

  std::error_code error;
  // Both sides are resolved, so a root that is itself reached through a link still matches its
  // files. canonical also fails for what does not exist.
  const fs::path real_root = fs::canonical(root, error);
  if (error) return not_found();
  const fs::path real_file = fs::canonical(real_root / relative, error);
  if (error) return not_found();
  // The closing slash matters: without it "/data/pkg2/x" would count as inside "/data/pkg".
  const std::string prefix = real_root.string() + "/";
  if (!real_file.string().starts_with(prefix)) return not_found();
  std::string data;
  if (!read_regular_file(real_file, data)) return not_found();

  const std::uint64_t size = data.size();
  std::uint64_t start = 0;
  // The last byte's index, inclusive; an empty file would wrap around at size - 1.
  std::uint64_t end = size == 0 ? 0 : size - 1;
  bool partial = false;
  if (size > 0 && range.starts_with("bytes=")) {
    const std::string_view bounds = range.substr(6);
    const auto dash = bounds.find('-');
    // Exactly one dash is accepted, so a list such as "bytes=0-1,4-5" gets the whole file.
    if (dash != std::string_view::npos && bounds.find('-', dash + 1) == std::string_view::npos) {
      const std::string_view first = bounds.substr(0, dash);
      const std::string_view second = bounds.substr(dash + 1);
      std::uint64_t s = 0;
      std::uint64_t e = size - 1;
      bool usable = true;
      if (!first.empty()) {
        // For 1000 bytes, "200-299" gives 100 bytes, and "900-" keeps e at 999.
        s = leading_number(first);
        if (!second.empty()) e = std::min(leading_number(second), size - 1);
      } else if (!second.empty()) {
        // "-100" of 1000 bytes starts at 900. The min keeps size - count from wrapping: "-5000"
        // starts at 0.
        const std::uint64_t count = std::min(leading_number(second), size);
        s = size - count;
        // A suffix of zero bytes selects nothing: the whole file is served.
        usable = count > 0;
      } else {
        usable = false;
      }
      // Turns down a reversed range such as "300-200" and a start at or past the end.
      if (usable && s <= e && s < size) {
        start = s;
        end = e;
        partial = true;
      }
    }
  }

  PackageAnswer answer;
  answer.status = partial ? 206 : 200;
  if (size > 0) answer.body = data.substr(start, end - start + 1);
  answer.headers = {
      {"Content-Type", std::string(content_type_for(relative))},
      {"Content-Length", std::to_string(answer.body.size())},
      {"Accept-Ranges", "bytes"},
      {"Cache-Control", "no-store"},
      {"Content-Security-Policy", std::string(kCoursewarePolicy)},
  };
  if (partial) {
    answer.headers.emplace_back("Content-Range",
                                "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(size));
  }
  return answer;
}

}  // namespace kelu::web
