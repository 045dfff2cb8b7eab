/*
 * Turns a pasted image or copied file into a path to a file on disk. prepare directs the work:
 * read_copied decides whether a file is passed on as it is, convert brings picture bytes to PNG or
 * JPEG, clean_up drops old entries, and write_picture stores the result in a fresh subfolder.
 * Conversion comes before the folder is touched, so a picture that can't be converted leaves
 * nothing behind. Failures carry fixed texts meant for the caller.
 */
#include "workspace/paste/prepare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <span>
#include <system_error>

#include "app.h"
#include "kit/files.h"
#include "kit/random.h"
#include "kit/text.h"
#include "kit/uuid.h"
#include "workspace/paste/picture_codecs.h"

namespace workspace::paste {

using quro_core::fail;
using quro_core::Result;

// Uses local time to the second, so two pictures can get the same name; write_picture keeps such
// files apart by giving each its own subfolder.
std::string picture_name(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
  return std::string("粘贴图片 ") + text;
}

std::filesystem::path paste_folder() {
  // Never a fixed name in the shared temporary folder, where another user
  // could make it first and read or swap pictures before their upload.
  if (auto cache = quro_core::app::base(quro_core::app::Base::Cache)) return *cache / "paste";
  return quro_core::app::own_temporary_folder() / "paste";
}

namespace {

// Covers the longest reach of codecs::detect, the WebP mark, which ends at byte 12.
constexpr std::size_t kHeaderBytes = 16;

bool converted_format(codecs::Format format) {
  return format == codecs::Format::Gif || format == codecs::Format::Webp || format == codecs::Format::Tiff ||
         format == codecs::Format::Bmp;
}

// A copied file: its path unchanged, or the picture bytes to convert with
// the file's stem as name. Opened without blocking (a FIFO never holds the
// job) and read only when it is a regular file.
struct Copied {
  std::optional<std::vector<std::uint8_t>> bytes;  // none: pass the path unchanged
  std::string stem;
};

// Has three outcomes. A file that can't be opened, isn't regular, is empty or isn't one of the
// converted formats returns without bytes, so its path is used unchanged. A converted format
// returns its bytes. Only trouble after the format is recognised is a failure.
Result<Copied> read_copied(const std::filesystem::path& path) {
  Copied copied;
  quro_core::kit::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return copied;
  struct stat info {};
  // Asks about the open descriptor rather than the path, so the answer holds for the very file
  // read below, even if the path is replaced meanwhile.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return copied;
  std::uint8_t header[kHeaderBytes];
  const ssize_t got = ::read(file.get(), header, sizeof header);
  if (got <= 0) return copied;
  const auto format = codecs::detect(std::span<const std::uint8_t>(header, static_cast<std::size_t>(got)));
  if (!format || !converted_format(*format)) return copied;
  // Reading the header moved the position, and without the rewind the picture would lack its first
  // bytes.
  if (::lseek(file.get(), 0, SEEK_SET) != 0) return fail(std::string(kUnreadableFile));
  auto whole = quro_core::kit::read_all(file.get(), kFileBytes);
  // The two failures are told apart by read_all's error text, so this comparison must follow any
  // change to that wording.
  if (!whole) return fail(std::string(whole.error() == "too large" ? kTooLarge : kUnreadableFile));
  copied.bytes = std::vector<std::uint8_t>(whole->begin(), whole->end());
  copied.stem = quro_core::kit::replace_invalid_utf8(path.stem().native());
  return copied;
}

}  // namespace

Result<Picture> convert(const std::vector<std::uint8_t>& bytes) {
  const auto format = codecs::detect(std::span(bytes).first(std::min(bytes.size(), kHeaderBytes)));
  if (!format) return fail(std::string(kUnreadablePicture));
  const bool small_kind = *format == codecs::Format::Png || *format == codecs::Format::Jpeg;
  // A PNG or JPEG that is small in bytes and sides is returned byte for byte, with only its header
  // examined. One that exceeds either limit goes on to be decoded and encoded again.
  if (small_kind && bytes.size() <= kUnchangedBytes) {
    auto size = codecs::read_size(bytes, *format);
    if (!size) return fail(std::string(kUnreadablePicture));
    if (std::max(size->width, size->height) <= kLongestSide) {
      return Picture{bytes, *format == codecs::Format::Jpeg ? "jpg" : "png"};
    }
  }
  auto decoded = codecs::decode(bytes, *format);
  if (!decoded) return fail(std::string(kTooLarge));
  auto fitted = codecs::fit(std::move(*decoded), kLongestSide);
  if (!fitted) return fail(std::string(kTooLarge));
  // Anything but a JPEG is tried as PNG first, which keeps transparency. If that is larger than
  // kUnchangedBytes, it falls through to JPEG, where transparent parts become white. A JPEG source
  // skips the PNG attempt.
  if (*format != codecs::Format::Jpeg) {
    auto png = codecs::encode_png(*fitted);
    if (!png) return fail(std::string(kNotConverted));
    if (png->size() <= kUnchangedBytes) return Picture{std::move(*png), "png"};
  }
  auto jpeg = codecs::encode_jpeg(*fitted, kJpegQuality);
  if (!jpeg) return fail(std::string(kNotConverted));
  return Picture{std::move(*jpeg), "jpg"};
}

void clean_up(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // A folder that is missing or can't be read leaves nothing to clean.
  if (error) return;
  for (const auto& entry : entries) {
    struct stat info {};
    // Takes the age of a link itself, not of its target. An entry that can't be examined is left
    // alone.
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    // An entry exactly kKeptFor old stays, and so does one dated in the future, whose age is
    // negative.
    if (now - modified <= kKeptFor) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);  // a link is removed, never followed
  }
}

Result<std::filesystem::path> write_picture(const Picture& picture, const std::string& name, const std::filesystem::path& folder) {
  const std::string subfolder = quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string();
  const std::filesystem::path inside = folder / subfolder;
  // mkdir makes just this one level, so `folder` must exist already; prepare sees to that. It also
  // fails on an existing name, so the subfolder is always new.
  if (::mkdir(inside.c_str(), 0700) != 0) return fail(std::string(kNotSaved));
  const std::filesystem::path file = inside / (name + "." + picture.extension);
  quro_core::kit::UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return fail(std::string(kNotSaved));
  const std::string_view bytes(reinterpret_cast<const char*>(picture.bytes.data()), picture.bytes.size());
  // Closing is checked as well because some file systems report a failed write only then. Either
  // failure removes the subfolder with the partial file, so no cut picture remains.
  if (!quro_core::kit::write_all(out.get(), bytes) || out.close() != 0) {
    std::error_code ignored;
    std::filesystem::remove_all(inside, ignored);
    return fail(std::string(kNotSaved));
  }
  return file;
}

Result<std::filesystem::path> prepare(Source source, const Preparing& preparing) {
  std::vector<std::uint8_t> bytes;
  std::string name = preparing.name;
  if (auto* file = std::get_if<Source::File>(&source.item)) {
    auto copied = read_copied(file->path);
    if (!copied) return fail(copied.error());
    // Nothing has been created at this point: the original file is used where it lies.
    if (!copied->bytes) return file->path;
    bytes = std::move(*copied->bytes);
    name = std::move(copied->stem);
  } else {
    bytes = std::move(std::get<Source::Image>(source.item).bytes);
  }
  auto picture = convert(bytes);
  if (!picture) return fail(picture.error());
  // The folder is ours, 0700 and no link, or nothing is written into it.
  if (!quro_core::kit::make_private_folder(preparing.folder)) return fail(std::string(kNotSaved));
  // Runs before the new picture is written and after the folder has been checked, so nothing is
  // deleted in a folder that failed the check.
  clean_up(preparing.folder, preparing.now);
  return write_picture(*picture, name, preparing.folder);
}

}  // namespace workspace::paste
