/*
 * Decides from a file's content what kind of upload it is, and derives the name its asset gets.
 * detect_upload compares the leading bytes with fixed signatures in a set order; for a zip it has
 * zip_entry_names walk the central directory, looking for the entry that marks a presentation. The
 * path's extension decides no accepted kind: it turns some files into refusals and picks the text
 * of others. zip_entry_names reads through detect_read_at and decodes numbers with zip_le, and a
 * failure in either ends as "no list". No state is kept between calls. upload_name runs
 * separately, given the kind that detect_upload found.
 */
#include "control/materials/detect.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "kit/text.h"

namespace quro_core::control::materials {
namespace {

constexpr std::string_view kOleRefused =
    "这是旧版 PPT（.ppt）或设置了打开密码的 PPTX，无法转换。请用 PowerPoint 打开，另存为 .pptx 并取消打开密码后再上传";
constexpr std::string_view kPptxBroken = "PPTX 文件已损坏，请在 PowerPoint 中重新保存后再上传";
constexpr std::string_view kPptxNotPresentation =
    "这个 .pptx 文件不是有效的 PowerPoint 演示文稿，请在 PowerPoint 中另存为 .pptx 后再上传";
constexpr std::string_view kUnsupported = "当前云端上传支持 PNG/JPEG/PDF/MP4（H.264/AAC）和 PPTX";

// The arrays hold signatures in file order, for detect_has_at; the 32-bit signatures further down
// are the numbers zip_le yields from little-endian bytes. The bytes 50 4B 05 06, for example, read
// as 0x06054b50.
constexpr std::array<std::uint8_t, 8> kOle = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::array<std::uint8_t, 4> kZipLocal = {0x50, 0x4B, 0x03, 0x04};
constexpr std::array<std::uint8_t, 8> kPng = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> kJpeg = {0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 5> kPdf = {'%', 'P', 'D', 'F', '-'};
constexpr std::array<std::uint8_t, 4> kFtyp = {'f', 't', 'y', 'p'};
constexpr std::array<std::uint8_t, 4> kQuickTime = {'q', 't', ' ', ' '};

// Lengths of the fixed parts only. An end record may be followed by its comment, and a file header
// by its name, extra field and comment.
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kLocatorBytes = 20;
constexpr std::uint64_t kZip64RecordBytes = 56;
constexpr std::uint64_t kFileHeaderBytes = 46;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64Signature = 0x06064b50;
constexpr std::uint32_t kFileHeaderSignature = 0x02014b50;

template <std::size_t N>
bool detect_has_at(std::span<const std::uint8_t> bytes, std::size_t offset, const std::array<std::uint8_t, N>& what) {
  // The size test comes first and short-circuits, so a file shorter than the signature simply does
  // not match.
  return bytes.size() >= offset + N && std::equal(what.begin(), what.end(), bytes.begin() + offset);
}

// Exactly `count` bytes at `offset`, or none when the file has fewer there
// or cannot be read.
std::optional<std::vector<std::uint8_t>> detect_read_at(int fd, std::uint64_t offset, std::uint64_t count) {
  // The subtraction keeps offset + count within off_t, which matters because a zip64 locator can
  // supply an arbitrary 64-bit offset. It relies on count itself being small; the callers here cap
  // it at 16 MiB.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - count) return std::nullopt;
  std::vector<std::uint8_t> bytes(count);
  std::uint64_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
    // A signal may interrupt pread before it has read a byte; the same range is then asked for
    // again.
    if (got < 0 && errno == EINTR) continue;
    // Zero means the end of the file came before `count` bytes, for example when the file shrank
    // after its size was taken. A count of 0 never gets here and yields an empty vector.
    if (got <= 0) return std::nullopt;
    done += static_cast<std::uint64_t>(got);
  }
  return bytes;
}

// `lower` must already be in lower case, since only `text` is folded. Bytes outside A to Z compare
// as they are, whatever the locale.
bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The last component of `path` as bytes, or none ("/", "", "a/..").
std::optional<std::string> detect_file_name(const std::filesystem::path& path) {
  std::optional<std::string> last;
  for (const std::filesystem::path& part : path) {
    const std::string& text = part.native();
    // Skipping empty parts and "." lets "a/b/" and "a/b/." both give "b". A ".." is kept as the
    // last part, so that "a/.." ends as none instead of "a".
    if (text.empty() || text == "." || text == "/") continue;
    last = text;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

// The extension of a file name: the text after its last dot, none when it
// has no dot or its only dot is its first character.
std::optional<std::string_view> detect_extension(std::string_view name) {
  // "lesson.v2.pptx" gives "pptx", "a." gives an empty extension and ".pptx" gives none. The
  // result is a view into `name`, so the caller's string must outlive it.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool named_presentation(const std::filesystem::path& path) {
  const std::optional<std::string> name = detect_file_name(path);
  if (!name) return false;
  const std::optional<std::string_view> extension = detect_extension(*name);
  return extension && kit::is_valid_utf8(*extension) && equals_ascii_case_insensitive(*extension, "pptx");
}

// The refusal of a file whose extension promises a format the upload takes
// by its content, when its content is not that format; none for any other
// name.
std::optional<std::string> broken_promise(const std::filesystem::path& path) {
  const std::optional<std::string> name = detect_file_name(path);
  if (!name) return std::nullopt;
  const std::optional<std::string_view> extension = detect_extension(*name);
  if (!extension || !kit::is_valid_utf8(*extension)) return std::nullopt;
  struct Promise {
    std::string_view extension;
    std::string_view format;
  };
  // "pptx" is absent because detect_upload has already dealt with that extension before it asks
  // here.
  constexpr std::array<Promise, 5> kPromises{{{"pdf", "PDF"}, {"png", "PNG"}, {"jpg", "JPEG"}, {"jpeg", "JPEG"}, {"mp4", "MP4"}}};
  for (const Promise& promise : kPromises) {
    if (!equals_ascii_case_insensitive(*extension, promise.extension)) continue;
    // The extension is quoted as the user wrote it: "photo.JPG" is reported as ".JPG" whose
    // content is not JPEG.
    return "文件名是 ." + std::string(*extension) + "，但内容不是 " + std::string(promise.format) +
           " 文件（可能已损坏，或只是改了扩展名）";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> zip_le(std::span<const std::uint8_t> bytes, std::uint64_t offset, unsigned width) {
  if (width > 8) return std::nullopt;
  // Testing the offset first keeps the subtraction from wrapping, so a huge offset gives none.
  if (offset > bytes.size() || bytes.size() - offset < width) return std::nullopt;
  std::uint64_t value = 0;
  // Runs from the last byte to the first, so the byte at `offset` ends up lowest: 2E 00 with width
  // 2 gives 0x002E, which is 46.
  for (unsigned i = width; i > 0; --i) value = (value << 8) | bytes[offset + i - 1];
  return value;
}

// Works backwards from the end of the file: the end record gives the directory's place and size, a
// zip64 record replaces those values where needed, and the directory is then read whole and walked
// header by header. One bad header discards the names gathered so far.
std::optional<std::vector<std::string>> zip_entry_names(int fd, std::uint64_t size) {
  if (size < kEndRecordBytes) return std::nullopt;
  const std::uint64_t tail_length = std::min(size, kZipTailBytes);
  const std::optional<std::vector<std::uint8_t>> tail = detect_read_at(fd, size - tail_length, tail_length);
  if (!tail) return std::nullopt;
  const std::span<const std::uint8_t> bytes(*tail);

  // The end record nearest to the end of the file.
  std::optional<std::uint64_t> end;
  // The start is one too high because the condition decrements before the body runs. With a tail
  // of 100 bytes `at` starts at 79, the first place tried is 78, the last where 22 bytes fit, and
  // the final one is 0.
  for (std::uint64_t at = tail_length - kEndRecordBytes + 1; at-- > 0;) {
    if (zip_le(bytes, at, 4) == kEndSignature) {
      end = at;
      break;
    }
  }
  if (!end) return std::nullopt;
  // These dereferences cannot meet an empty optional: the search left at least 22 bytes from `end`
  // on, and the last field read stops at byte 20.
  std::uint64_t entries = *zip_le(bytes, *end + 10, 2);
  std::uint64_t directory_size = *zip_le(bytes, *end + 12, 4);
  std::uint64_t directory_offset = *zip_le(bytes, *end + 16, 4);

  // A field filled with ones says that the real value is in the zip64 record. One such field is
  // enough, and all three values are then taken from there.
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    if (*end < kLocatorBytes) return std::nullopt;
    const std::uint64_t locator = *end - kLocatorBytes;
    // An empty optional compares unequal to the signature, so unreadable bytes and wrong bytes are
    // refused by the same test.
    if (zip_le(bytes, locator, 4) != kLocatorSignature) return std::nullopt;
    const std::uint64_t record_offset = *zip_le(bytes, locator + 8, 8);
    const std::optional<std::vector<std::uint8_t>> record = detect_read_at(fd, record_offset, kZip64RecordBytes);
    if (!record || zip_le(*record, 0, 4) != kZip64Signature) return std::nullopt;
    entries = *zip_le(*record, 32, 8);
    directory_size = *zip_le(*record, 40, 8);
    directory_offset = *zip_le(*record, 48, 8);
  }

  // Checked before the directory is read and before `reserve`, because both numbers come from the
  // file and would otherwise set the size of the allocations.
  if (directory_size > kZipMaxDirectoryBytes || entries > kZipMaxEntries) return std::nullopt;
  if (directory_offset > size || size - directory_offset < directory_size) return std::nullopt;
  const std::optional<std::vector<std::uint8_t>> directory = detect_read_at(fd, directory_offset, directory_size);
  if (!directory) return std::nullopt;
  const std::span<const std::uint8_t> listing(*directory);

  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(entries));
  std::uint64_t at = 0;
  for (std::uint64_t entry = 0; entry < entries; ++entry) {
    // Also stops a walk that has run past the listing, when the archive claims more entries than
    // the directory holds.
    if (zip_le(listing, at, 4) != kFileHeaderSignature) return std::nullopt;
    const std::optional<std::uint64_t> name_length = zip_le(listing, at + 28, 2);
    const std::optional<std::uint64_t> extra_length = zip_le(listing, at + 30, 2);
    const std::optional<std::uint64_t> comment_length = zip_le(listing, at + 32, 2);
    if (!name_length || !extra_length || !comment_length) return std::nullopt;
    const std::uint64_t name_start = at + kFileHeaderBytes;
    if (name_start > listing.size() || listing.size() - name_start < *name_length) return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(listing.data() + name_start);
    // Replacing bad sequences leaves ASCII names unchanged, so the comparison with
    // "ppt/presentation.xml" is unaffected.
    names.push_back(kit::replace_invalid_utf8(std::string_view(name, static_cast<std::size_t>(*name_length))));
    // At most 46 + 3 × 65,535 bytes past a position inside 16 MiB: no overflow.
    at = name_start + *name_length + *extra_length + *comment_length;
  }
  return names;
}

Result<Detected> detect_upload(const std::filesystem::path& path, std::span<const std::uint8_t> leading, int fd,
                               std::uint64_t size) {
  const bool presentation = named_presentation(path);
  // Comes before the extension is considered: this container is refused under whatever name it
  // has.
  if (detect_has_at(leading, 0, kOle)) return fail(kOleRefused);
  if (detect_has_at(leading, 0, kZipLocal)) {
    const std::optional<std::vector<std::string>> names = zip_entry_names(fd, size);
    // A presentation is recognised by its entry even when the file is not named .pptx. An
    // unreadable list does not match, and the extension then settles the outcome below.
    if (names && std::ranges::any_of(*names, [](const std::string& name) {
          return equals_ascii_case_insensitive(name, "ppt/presentation.xml");
        })) {
      return Detected{"presentation", "application/vnd.openxmlformats-officedocument.presentationml.presentation"};
    }
    // A readable list without the presentation entry means another kind of zip was renamed; no
    // list means the archive itself could not be read.
    if (presentation) return fail(names ? kPptxNotPresentation : kPptxBroken);
    return Detected{"web_package", "application/zip"};
  }
  // Must precede the signature tests below, or a PNG named "a.pptx" would be accepted as a
  // picture.
  if (presentation) return fail(kPptxBroken);
  if (detect_has_at(leading, 0, kPng)) return Detected{"image", "image/png"};
  if (detect_has_at(leading, 0, kJpeg)) return Detected{"image", "image/jpeg"};
  if (detect_has_at(leading, 0, kPdf)) return Detected{"pdf", "application/pdf"};
  if (leading.size() >= 8 && detect_has_at(leading, 4, kFtyp)) {
    // The brand follows "ftyp" at byte 8, so this needs all 12 leading bytes; with fewer it does
    // not match and the file counts as MP4.
    if (detect_has_at(leading, 8, kQuickTime)) return fail(kUnsupported);
    return Detected{"video", "video/mp4"};
  }
  // A renamed or broken file: the refusal says what its name claims and
  // that its content is not that, not merely which formats exist.
  if (auto refusal = broken_promise(path)) return fail(std::move(*refusal));
  return fail(kUnsupported);
}

std::optional<std::string> upload_name(const std::filesystem::path& path, std::string_view kind) {
  std::optional<std::string> name = detect_file_name(path);
  if (!name) return std::nullopt;
  if (kind == "presentation" || kind == "web_package") {
    if (const std::optional<std::string_view> extension = detect_extension(*name)) {
      // The extra 1 is the dot: "lesson.v2.pptx" has 14 bytes and is cut by 4 + 1 to "lesson.v2".
      // Only the last extension goes.
      name->resize(name->size() - extension->size() - 1);
    }
  }
  // Checked after the cut, so bad bytes in a removed extension do not cost the file its name.
  if (!kit::is_valid_utf8(*name)) return std::nullopt;
  // Stored as shown everywhere: "桃花\u202Egpj.exe" must not become a
  // material every program draws as "桃花exe.jpg".
  return kit::without_bidi_controls(*name);
}

}  // namespace quro_core::control::materials
