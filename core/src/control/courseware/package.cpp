#include "control/courseware/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app.h"
#include "control/courseware/names.h"
#include "kit/crypto.h"
#include "kit/files.h"
#include "kit/json.h"
#include "kit/text.h"
#include "kit/uuid.h"
#include "kit/zlib.h"

namespace quro_core::control::package {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPackageFallbackName = "课件";
constexpr std::string_view kPackageCannotCache = "无法建立课件缓存";
constexpr std::string_view kPackageCannotWriteCache = "无法写入课件缓存";
constexpr std::string_view kPackageCannotWrite = "写入课件包失败";
// Files of a package are at most 64 MiB each; a marker or list of the
// cache is far smaller.
constexpr std::size_t kPackageMaxMarkerBytes = 4096;
constexpr std::size_t kPackageMaxListBytes = 8u << 20;

void package_remove_quietly(const fs::path& path) {
  if (path.empty()) return;
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Reads the regular file `path` (no link followed) of at most `max_bytes`;
// "too large" when it holds more.
Result<std::string> read_package_file(const fs::path& path, std::size_t max_bytes) {
  kit::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(kit::system_reason("open"));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("not a regular file");
  return kit::read_all(fd.get(), max_bytes);
}

// Creates `path` (which must not exist) holding `bytes`.
Result<void> package_write_new_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  kit::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) return fail(kit::system_reason("create"));
  QURO_TRY_VOID(kit::write_all(fd.get(), bytes));
  if (fd.close() != 0) return fail(kit::system_reason("close"));
  return {};
}

// Whether `folder` is a real folder of this user that nobody else may enter.
bool package_private_folder(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The cache folder and the folder above it (which holds the cache and in
// the temporary folder is named for this user): both private, or the cache
// is not trusted.
bool cache_is_private(const fs::path& cache) {
  return package_private_folder(cache.parent_path()) && package_private_folder(cache);
}

Result<void> make_private_cache(const fs::path& cache) {
  if (!kit::make_private_folder(cache.parent_path()) || !kit::make_private_folder(cache)) return fail(kPackageCannotCache);
  return {};
}

// The name of the packed file: the folder's own name, or "课件".
std::string packed_name(const fs::path& folder) {
  fs::path named = folder.lexically_normal();
  if (!named.has_filename() && named.has_parent_path()) named = named.parent_path();
  std::string name = named.filename().string();
  if (name.empty() || name == "." || name == ".." || !kit::is_valid_utf8(name)) return std::string(kPackageFallbackName);
  return name;
}

// The list of files of an unpack: [[name, SHA-256], ...].
std::string package_file_list(const std::vector<Unpacked>& files) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Unpacked& file : files) list.push_back({file.name, kit::sha256_hex(file.bytes)});
  return list.dump();
}

// Whether `folder` holds exactly the files of its list, each unchanged, and
// nothing but folders besides them and the cache's own two files.
bool unpack_intact(const fs::path& folder) {
  auto list_text = read_package_file(folder / kFileList, kPackageMaxListBytes);
  if (!list_text) return false;
  auto list = kit::parse_strict(*list_text, {.max_depth = 2});
  if (!list || !list->is_array()) return false;
  std::map<std::string, std::string> expected;  // name → SHA-256
  for (const auto& row : *list) {
    if (!row.is_array() || row.size() != 2 || !row[0].is_string() || !row[1].is_string()) return false;
    if (!valid(row[0].get_ref<const std::string&>())) return false;
    if (!expected.emplace(row[0].get<std::string>(), row[1].get<std::string>()).second) return false;
  }
  std::size_t found = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
    const fs::file_status status = walk->symlink_status(error);
    if (error) return false;
    if (fs::is_directory(status)) continue;
    const std::string name = walk->path().lexically_relative(folder).generic_string();
    if (name == kCompleteMarker || name == kFileList) continue;
    auto wanted = expected.find(name);
    if (!fs::is_regular_file(status) || wanted == expected.end()) return false;
    auto bytes = read_package_file(walk->path(), kMaxEntryBytes);
    if (!bytes || kit::sha256_hex(*bytes) != wanted->second) return false;
    ++found;
  }
  return !error && found == expected.size();
}

}  // namespace

Packed::Packed(Packed&& other) noexcept
    : path(std::move(other.path)), folder(std::exchange(other.folder, {})), files(other.files),
      skipped(other.skipped) {}

Packed& Packed::operator=(Packed&& other) noexcept {
  if (this != &other) {
    package_remove_quietly(folder);
    path = std::move(other.path);
    folder = std::exchange(other.folder, {});
    files = other.files;
    skipped = other.skipped;
  }
  return *this;
}

Packed::~Packed() { package_remove_quietly(folder); }

Result<void> collect(const fs::path& root, const fs::path& folder, Collected& files, std::uint64_t& skipped) {
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) return fail("无法读取课件文件夹");
  std::vector<fs::path> children;
  // An entry that cannot be read ends the listing; what was read is kept.
  for (const fs::directory_iterator end; listing != end;) {
    children.push_back(listing->path());
    listing.increment(error);
    if (error) break;
  }
  std::stable_sort(children.begin(), children.end(),
                   [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });

  for (const fs::path& child : children) {
    const fs::file_status status = fs::symlink_status(child, error);
    if (error) return fail("无法读取课件文件");
    const fs::path relative = child.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return fail("课件路径无效");
    const std::string raw = relative.generic_string();
    std::string name = kit::replace_invalid_utf8(raw);
    std::replace(name.begin(), name.end(), '\\', '/');

    if (fs::is_symlink(status) || !valid(name)) {
      ++skipped;
    } else if (fs::is_regular_file(status)) {
      if (!allowed(name) || !kit::is_valid_utf8(raw)) {
        ++skipped;
      } else {
        if (files.size() >= kMaxFiles) return fail("课件文件超过 2000 个");
        files.emplace_back(std::move(name), child);
      }
    } else if (fs::is_directory(status)) {
      if (name == "tools") {
        ++skipped;
      } else {
        QURO_TRY_VOID(collect(root, child, files, skipped));
      }
    } else {
      ++skipped;
    }
    if (files.size() > kMaxFiles) return fail("课件文件超过 2000 个");
  }
  return {};
}

Result<Packed> pack(const fs::path& picked) {
  // Names are taken relative to the folder, which must not end in "/".
  fs::path folder = picked.lexically_normal();
  if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path()) folder = folder.parent_path();
  Collected files;
  std::uint64_t skipped = 0;
  QURO_TRY_VOID(collect(folder, folder, files, skipped));
  // The page that opens the courseware must be one the package carries: a
  // link named index.html is never collected.
  const bool has_index = std::any_of(files.begin(), files.end(), [](const auto& file) { return file.first == "index.html"; });
  if (!has_index) return fail("课件文件夹里需要有 index.html");
  std::set<std::string> folded_names;
  for (const auto& file : files) {
    if (!folded_names.insert(folded(file.first)).second) return fail("课件里有只差大小写的同名文件");
  }

  const auto made = kit::make_temporary_folder({}, "quroclass-pack-");
  if (!made) return fail("无法建立课件包");
  Packed packed;
  packed.folder = *made;  // removed with `packed` on every failure below
  packed.path = packed.folder / (packed_name(folder) + ".zip");
  kit::UniqueFd out(::open(packed.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.valid()) return fail("无法建立课件包");

  std::string directory;
  std::uint64_t offset = 0;
  std::uint64_t total = 0;
  for (const auto& [name, path] : files) {
    auto bytes = read_package_file(path, kMaxContentBytes - total);
    if (!bytes && bytes.error() == "too large") return fail("课件内容超过 256 MB");
    if (!bytes) return fail("无法读取 " + name);
    total += bytes->size();

    ZipEntry entry;
    entry.name = name;
    entry.crc = kit::zlib::crc32(*bytes);
    entry.size = static_cast<std::uint32_t>(bytes->size());
    std::string data;
    if (stored(name)) {
      entry.method = Method::Stored;
      data = std::move(*bytes);
    } else {
      auto compressed = kit::zlib::deflate_raw(*bytes);
      if (!compressed) return fail("压缩课件失败");
      entry.method = Method::Deflated;
      data = std::move(*compressed);
    }
    entry.compressed = static_cast<std::uint32_t>(data.size());
    entry.offset = static_cast<std::uint32_t>(offset);
    const std::string header = local_header(entry);
    const std::string record = central_record(entry);
    // The whole file counts against the limit, the central directory and
    // the end record included; sizes and offsets then fit their 32 bits.
    if (offset + header.size() + data.size() + directory.size() + record.size() + kEndRecordBytes >
        kMaxPackageBytes) {
      return fail("课件包超过 64 MB");
    }
    if (!kit::write_all(out.get(), header) || !kit::write_all(out.get(), data)) return fail(kPackageCannotWrite);
    directory += record;
    offset += header.size() + data.size();
  }
  const std::string end = end_record(static_cast<std::uint16_t>(files.size()),
                                     static_cast<std::uint32_t>(directory.size()), static_cast<std::uint32_t>(offset));
  if (!kit::write_all(out.get(), directory) || !kit::write_all(out.get(), end) || out.close() != 0) {
    return fail(kPackageCannotWrite);
  }
  packed.files = files.size();
  packed.skipped = skipped;
  return packed;
}

Result<fs::path> unpack(std::string_view version, std::string_view digest, std::string_view bytes) {
  if (!kit::Uuid::parse(version)) return fail("课件版本无效");
  if (auto found = cached(version, digest)) return *found;
  QURO_TRY(std::vector<Unpacked> files, entries(bytes));

  const fs::path cache = app::courseware();
  QURO_TRY_VOID(make_private_cache(cache));
  const auto made = kit::make_temporary_folder(cache, ".unpack-");
  if (!made) return fail(kPackageCannotCache);
  const fs::path assembly = *made;
  const auto write_all_files = [&]() -> Result<void> {
    std::error_code error;
    for (const Unpacked& file : files) {
      const fs::path target = assembly / file.name;
      fs::create_directories(target.parent_path(), error);
      if (error) return fail(kPackageCannotWriteCache);
      if (!package_write_new_file(target, file.bytes, 0644)) return fail(kPackageCannotWriteCache);
    }
    if (!package_write_new_file(assembly / kFileList, package_file_list(files), 0600)) return fail(kPackageCannotWriteCache);
    // Last: a folder with the marker is complete.
    if (!package_write_new_file(assembly / kCompleteMarker, digest, 0600)) return fail(kPackageCannotWriteCache);
    return {};
  };
  if (auto written = write_all_files(); !written) {
    package_remove_quietly(assembly);
    return fail(written.error());
  }

  const fs::path target = cache / std::string(version);
  package_remove_quietly(target);
  std::error_code error;
  fs::rename(assembly, target, error);
  if (!error) return target;
  package_remove_quietly(assembly);
  // Another unpack of the same version may have put its copy in place first.
  if (auto found = cached(version, digest)) return *found;
  return fail(kPackageCannotWriteCache);
}

std::optional<fs::path> cached(std::string_view version, std::string_view digest) {
  if (!kit::Uuid::parse(version)) return std::nullopt;
  const fs::path cache = app::courseware();
  if (!cache_is_private(cache)) return std::nullopt;
  const fs::path folder = cache / std::string(version);
  if (!package_private_folder(folder)) return std::nullopt;
  auto marker = read_package_file(folder / kCompleteMarker, kPackageMaxMarkerBytes);
  if (!marker || !kit::is_valid_utf8(*marker)) return std::nullopt;
  if (kit::trim_unicode_white_space(*marker) != digest) return std::nullopt;
  if (!unpack_intact(folder)) return std::nullopt;
  return folder;
}

}  // namespace quro_core::control::package
