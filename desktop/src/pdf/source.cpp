#include "pdf/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "embedded.h"
#include "kit/random.h"
#include "kit/text.h"

namespace pdf {

namespace {

constexpr int kPdfCacheNameTries = 16;

std::string pdf_errno_text(int error) { return std::strerror(error); }

// A new cache file in the temporary folder, created exclusively for the
// owner only and unlinked at once: only its descriptor reaches it.
quro_core::Result<quro_core::kit::UniqueFd> create_pdf_cache_file() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return quro_core::fail("无法创建 PDF 私有缓存");
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < kPdfCacheNameTries; ++attempt) {
    std::string name = "kelu-shared-pdf-";
    for (char byte : quro_core::kit::system_random().bytes(6)) {
      name += kAlphabet[static_cast<unsigned char>(byte) % (sizeof kAlphabet - 1)];
    }
    const std::filesystem::path path = folder / name;
    quro_core::kit::UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
      if (errno == EEXIST) continue;
      return quro_core::fail("无法创建 PDF 私有缓存");
    }
    if (::unlink(path.c_str()) != 0) return quro_core::fail("无法创建 PDF 私有缓存");
    return file;
  }
  return quro_core::fail("无法创建 PDF 私有缓存");
}

// Reads what `file` holds, refusing once more than `limit` bytes arrive (a
// file that grows while it is read).
quro_core::Result<std::vector<std::uint8_t>> read_pdf_file_bounded(int file, std::size_t expected, std::size_t limit) {
  std::vector<std::uint8_t> bytes;
  bytes.resize(std::min(expected, limit) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (bytes.size() > limit) return quro_core::fail("体验版支持 128 MB 以内的 PDF");
      bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    const ssize_t got = ::read(file, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return quro_core::fail("读取失败：" + pdf_errno_text(errno));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > limit) return quro_core::fail("体验版支持 128 MB 以内的 PDF");
  bytes.resize(used);
  return bytes;
}


}  // namespace

quro_core::Result<backend::PageSize> fit_page(backend::PageSize size) {
  const float w = size.width;
  const float h = size.height;
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return quro_core::fail("PDF 页面尺寸无效");
  const float scale = std::min(kPageBoxWidth / w, kPageBoxHeight / h);
  return backend::PageSize{w * scale, h * scale};
}

quro_core::Result<Source> Source::from_data(std::string name, Data data) {
  QURO_TRY(auto sizes, backend::sizes(data));
  for (auto& size : sizes) {
    QURO_TRY(size, fit_page(size));
  }
  return Source{std::move(data), std::move(name), std::move(sizes)};
}

quro_core::Result<Source> Source::from_bytes(std::string name, std::vector<std::uint8_t> bytes) {
  return from_data(std::move(name), Data{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))});
}

quro_core::Result<Source> Source::from_shared_bytes(std::string name, std::vector<std::uint8_t> bytes) {
  const std::size_t count = bytes.size();
  if (count == 0 || count > kSharedDocumentLimit) return quro_core::fail("PDF 大小超出限制");
  QURO_TRY_VOID(reserve_shared_bytes(count));
  auto file = create_pdf_cache_file();
  if (!file) {
    release_shared_bytes(count);
    return quro_core::fail(file.error());
  }
  const auto written = quro_core::kit::write_all(file->get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), count));
  if (!written) {
    release_shared_bytes(count);
    return quro_core::fail("PDF 缓存写入失败");
  }
  // The bytes live in the file from here on.
  std::vector<std::uint8_t>().swap(bytes);
  auto cached = std::make_shared<const CachedPDF>(count, std::move(*file));
  return from_data(std::move(name), Data{std::move(cached)});
}

namespace {

// What a file's metadata allows: a regular file within the limit. A FIFO
// or a device is refused, never read (it could block or never end).
quro_core::Result<void> check_pdf_file_status(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return quro_core::fail("读取失败：" + pdf_errno_text(EISDIR));
  if (!S_ISREG(status.st_mode)) return quro_core::fail("读取失败：不是普通文件");
  if (static_cast<std::uint64_t>(status.st_size) > kOpenFileLimit) return quro_core::fail("体验版支持 128 MB 以内的 PDF");
  return quro_core::ok();
}

}  // namespace

quro_core::Result<Source> Source::open(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return quro_core::fail("无法读取文件：" + pdf_errno_text(errno));
  QURO_TRY_VOID(check_pdf_file_status(status));
  // Non-blocking, so that a FIFO put in the file's place meanwhile cannot
  // make the open wait for a writer; the descriptor is checked again.
  quro_core::kit::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return quro_core::fail("读取失败：" + pdf_errno_text(errno));
  if (::fstat(file.get(), &status) != 0) return quro_core::fail("读取失败：" + pdf_errno_text(errno));
  QURO_TRY_VOID(check_pdf_file_status(status));
  QURO_TRY(auto bytes, read_pdf_file_bounded(file.get(), static_cast<std::size_t>(status.st_size), kOpenFileLimit));
  // The display name: invalid UTF-8 becomes U+FFFD.
  std::string name = quro_core::kit::replace_invalid_utf8(path.filename().string());
  return from_bytes(std::move(name), std::move(bytes));
}

std::span<const std::uint8_t> demo_document() { return embedded::demo_pdf(); }

quro_core::Result<Source> Source::demo() {
  const auto bytes = demo_document();
  return from_bytes("课堂测试.pdf", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace pdf
