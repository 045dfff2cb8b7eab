/*
 * Builds the pieces of a zip file as byte strings and reads a whole zip back from memory. A writer
 * puts out each local header followed by its data, then the joined central records, then the end
 * record, and tracks the offsets itself. Reading runs the other way: the end record leads to the
 * central directory, and each record there to its local header and data. Sizes, method and CRC-32
 * are taken from the central record. One bad entry fails the whole read, so no partial list is
 * returned.
 */
#include "control/courseware/zip.h"

#include <algorithm>
#include <optional>
#include <set>

#include "control/courseware/names.h"
#include "kit/text.h"
#include "kit/zlib.h"

namespace quro_core::control::package {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionMadeBy = 0x0314;  // Unix, 2.0
// Flag bit 11 declares the name to be UTF-8; without it a reader may decode names such as
// "课件.html" in a legacy code page.
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kDate1980 = 0x0021;       // 1980-01-01
// The upper 16 bits are the Unix mode, 0x81A4 being octal 100644; they read as such because
// kVersionMadeBy names Unix as the host.
constexpr std::uint32_t kRegularFile0644 = 0x81A40000;

constexpr std::string_view kZipBroken = "课件包已损坏";

void zip_put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void zip_put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Little-endian numbers at `at`; the caller has checked that they lie inside.
std::uint16_t zip_get16(std::string_view bytes, std::uint64_t at) {
  // Read as unsigned, since a plain char of 0x80 or more may be negative and its sign bits would
  // spill into the other byte.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t zip_get32(std::string_view bytes, std::uint64_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Whether `length` bytes from `at` lie inside `bytes` (64-bit sums of
// 32-bit numbers cannot overflow).
bool zip_inside(std::string_view bytes, std::uint64_t at, std::uint64_t length) {
  // The first test must come first, as it keeps the unsigned subtraction from wrapping. Of 100
  // bytes, position 90 with length 10 passes, length 11 fails.
  return at <= bytes.size() && length <= bytes.size() - at;
}

// The position of the end record: the last signature within the search
// window, found from the back.
std::optional<std::uint64_t> zip_find_end_record(std::string_view bytes) {
  if (bytes.size() < kEndRecordBytes) return std::nullopt;
  const std::uint64_t last = bytes.size() - kEndRecordBytes;
  const std::uint64_t first = bytes.size() > kEndSearchBytes ? bytes.size() - kEndSearchBytes : 0;
  // The test uses the value before the decrement, so with first 0 and last 2 the body sees 2, 1, 0
  // and the unsigned counter ends the loop without a wrapped read.
  for (std::uint64_t at = last + 1; at-- > first;) {
    if (zip_get32(bytes, at) == kEndSignature) return at;
  }
  return std::nullopt;
}

// The fields a local header and a central record share, in the same order:
// version needed, flags, method, time, date, CRC-32, both sizes and the
// name's length.
void zip_put_entry_fields(std::string& out, const ZipEntry& entry) {
  zip_put16(out, kVersionNeeded);
  zip_put16(out, kUtf8Names);
  zip_put16(out, static_cast<std::uint16_t>(entry.method));
  zip_put16(out, 0);
  zip_put16(out, kDate1980);
  zip_put32(out, entry.crc);
  zip_put32(out, entry.compressed);
  zip_put32(out, entry.size);
  zip_put16(out, static_cast<std::uint16_t>(entry.name.size()));
}

}  // namespace

// The CRC-32 and both sizes must be final before this call, because the header goes in front of
// the data; entry.offset is not used here.
std::string local_header(const ZipEntry& entry) {
  std::string out;
  out.reserve(kLocalHeaderBytes + entry.name.size());
  zip_put32(out, kLocalSignature);
  zip_put_entry_fields(out, entry);
  zip_put16(out, 0);  // extra field
  out += entry.name;
  return out;
}

std::string central_record(const ZipEntry& entry) {
  std::string out;
  out.reserve(kCentralRecordBytes + entry.name.size());
  zip_put32(out, kCentralSignature);
  zip_put16(out, kVersionMadeBy);
  zip_put_entry_fields(out, entry);
  zip_put16(out, 0);  // extra field
  zip_put16(out, 0);  // comment
  zip_put16(out, 0);  // disk number start
  zip_put16(out, 0);  // internal attributes
  zip_put32(out, kRegularFile0644);
  // Where this entry's local header starts, counted from the beginning of the file.
  zip_put32(out, entry.offset);
  out += entry.name;
  return out;
}

std::string end_record(std::uint16_t count, std::uint32_t directory_bytes, std::uint32_t directory_offset) {
  std::string out;
  out.reserve(kEndRecordBytes);
  zip_put32(out, kEndSignature);
  zip_put16(out, 0);
  zip_put16(out, 0);
  // The count stands twice, for this disk and for the whole archive, which are the same in a
  // single-file zip.
  zip_put16(out, count);
  zip_put16(out, count);
  zip_put32(out, directory_bytes);
  zip_put32(out, directory_offset);
  zip_put16(out, 0);
  return out;
}

Result<std::vector<Unpacked>> entries(std::string_view bytes) {
  const auto end = zip_find_end_record(bytes);
  if (!end) return fail(kZipBroken);
  const std::uint16_t count = zip_get16(bytes, *end + 10);
  if (count < 1 || count > kMaxFiles) return fail("课件包文件数无效");

  std::vector<Unpacked> files;
  std::set<std::string> seen;  // folded names
  std::uint64_t total = 0;
  std::uint64_t at = zip_get32(bytes, *end + 16);
  for (std::uint16_t index = 0; index < count; ++index) {
    if (!zip_inside(bytes, at, kCentralRecordBytes) || zip_get32(bytes, at) != kCentralSignature) return fail(kZipBroken);
    const std::uint16_t name_length = zip_get16(bytes, at + 28);
    if (!zip_inside(bytes, at + kCentralRecordBytes, name_length)) return fail(kZipBroken);
    const std::string_view name = bytes.substr(at + kCentralRecordBytes, name_length);
    if (!kit::is_valid_utf8(name)) return fail("课件文件名无效");
    const std::uint64_t record = at;
    // Moves on before the folder test below, so skipped entries are stepped over too. A name of 10
    // bytes with 4 extra bytes and no comment adds 14 to the fixed size. A position past the end
    // is caught by the next turn's bounds check.
    at += kCentralRecordBytes + name_length + zip_get16(bytes, record + 30) + zip_get16(bytes, record + 32);
    // Folder entries must leave before the name check, which refuses the empty part after a
    // trailing slash.
    if (name.ends_with('/')) continue;

    const std::uint16_t method = zip_get16(bytes, record + 10);
    const std::uint32_t crc = zip_get32(bytes, record + 16);
    const std::uint64_t compressed = zip_get32(bytes, record + 20);
    const std::uint64_t size = zip_get32(bytes, record + 24);
    const std::uint64_t local = zip_get32(bytes, record + 42);

    if (!valid(name) || !allowed(name) || !seen.insert(folded(name)).second) {
      return fail("课件包含不允许的文件：" + std::string(name));
    }
    // Adds up declared sizes so that the limits apply before inflating; the length check further
    // down then holds the real content to the declared size.
    total += size;
    if (size > kMaxEntryBytes || total > kMaxContentBytes) return fail("课件内容超过大小限制");

    if (!zip_inside(bytes, local, kLocalHeaderBytes) || zip_get32(bytes, local) != kLocalSignature) return fail(kZipBroken);
    // Uses the local header's own lengths, since its extra field may differ in length from the
    // central one.
    const std::uint64_t data = local + kLocalHeaderBytes + zip_get16(bytes, local + 26) + zip_get16(bytes, local + 28);
    if (!zip_inside(bytes, data, compressed)) return fail(kZipBroken);
    const std::string_view stream = bytes.substr(data, compressed);

    std::string content;
    if (method == static_cast<std::uint16_t>(Method::Stored)) {
      content.assign(stream);
    } else if (method == static_cast<std::uint16_t>(Method::Deflated)) {
      auto inflated = kit::zlib::inflate_capped(stream, size, kit::zlib::Format::Raw, kit::zlib::Trailing::Ignored);
      if (!inflated && inflated.error() == kit::zlib::InflateFailure::Malformed) return fail(kZipBroken);
      // More output than declared is a length fault of the entry, told
      // apart from a broken stream.
      if (!inflated) return fail("课件文件校验失败：" + std::string(name));
      content = std::move(*inflated);
    } else {
      return fail("课件包压缩方式不受支持");
    }
    // For a stored entry this also catches a compressed size that differs from the declared size.
    if (content.size() != size || kit::zlib::crc32(content) != crc) {
      return fail("课件文件校验失败：" + std::string(name));
    }
    files.push_back({std::string(name), std::move(content)});
  }
  // Matches the exact top-level name; "web/index.html" or "Index.html" does not count.
  const bool has_index =
      std::any_of(files.begin(), files.end(), [](const Unpacked& file) { return file.name == "index.html"; });
  if (!has_index) return fail("课件包缺少 index.html");
  return files;
}

}  // namespace quro_core::control::package
