/*
 * Packs folders into zip archives, feeds crafted archives to the reader and unpacks them into a
 * cache folder, comparing messages, bytes and modes with what is expected. The crafting helpers
 * use the package's own header writers and then bend single fields, so that a refused archive is
 * sound apart from the fault under test. Unpacking stores each version in a folder of its own with
 * a marker holding the digest, and cached returns that folder only while marker and contents still
 * fit. Tests that unpack redirect the cache through environment variables first, so they must set
 * these up before calling unpack or cached.
 */
#include "control/courseware/package.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/courseware/zip.h"
#include "kit/zlib.h"
#include "testkit/environment.h"

namespace {

namespace fs = std::filesystem;
namespace package = quro_core::control::package;
using package::Method;
using package::ZipEntry;

const std::string kPackageVersion = "60000000-0000-4000-8000-000000000001";
// Not computed from any archive: unpack records the digest it is given, so a fixed text of the
// right length will do.
const std::string kPackageDigest = std::string(64, 'a');

void put_package_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the bytes are on file when the
  // function returns. An existing file is overwritten.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The placeholder makes a comparison with expected bytes fail with a readable text when the file
// cannot be read.
std::string package_bytes(const fs::path& path) { return quro_test::read_file(path).value_or("<missing>"); }

// A cache of its own: HOME in a fresh folder, no XDG cache base.
struct PackageCacheHome {
  // Declared before the environment because members are destroyed in reverse order: the folder
  // outlives the object that points HOME at it.
  quro_test::TempDir home;
  quro_test::ScopedEnvironment environment;
  PackageCacheHome() {
    environment.set("HOME", home.path().string());
    environment.unset("XDG_CACHE_HOME");
  }
  fs::path cache() const { return home.path() / ".cache/quroclass/courseware"; }
};

// One entry of a crafted archive; the defaults give a sound stored entry.
struct CraftedEntry {
  std::string name;
  std::string data;                          // what the archive holds
  std::optional<std::uint32_t> size;         // declared; the data's length by default
  std::optional<std::uint32_t> crc;          // declared; the data's CRC by default
  std::uint16_t method = 0;
  std::string content;                       // for deflate: the bytes the CRC is of
};

// Zip fields are little-endian, so the loop starts at the last byte: 50 4B 03 04 becomes
// 0x04034B50. The cast to unsigned char matters, as a negative char would fill the upper bits with
// ones. The caller must make sure that four bytes exist at this place.
std::uint32_t crafted_le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Overwrites two existing bytes, low byte first, and never lengthens the string.
void crafted_set16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void crafted_set32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An archive laid out as the writer does, from `entries`, with `comment`
// bytes after the end record (its comment length set to match).
std::string craft_package(const std::vector<CraftedEntry>& entries, const std::string& comment = "") {
  std::string out;
  std::string directory;
  for (const CraftedEntry& crafted : entries) {
    ZipEntry entry;
    entry.name = crafted.name;
    entry.method = static_cast<Method>(crafted.method);
    // The CRC and the declared size describe the unpacked bytes. Only method 8 has these apart
    // from the stored data; for any other method, unknown ones included, the data counts as its
    // own content.
    const std::string& content = crafted.method == 8 ? crafted.content : crafted.data;
    entry.crc = crafted.crc.value_or(quro_core::kit::zlib::crc32(content));
    entry.compressed = static_cast<std::uint32_t>(crafted.data.size());
    entry.size = crafted.size.value_or(static_cast<std::uint32_t>(content.size()));
    // Taken before the entry is appended, so it is the position where its local header will start.
    entry.offset = static_cast<std::uint32_t>(out.size());
    out += package::local_header(entry) + crafted.data;
    directory += package::central_record(entry);
  }
  std::string end = package::end_record(static_cast<std::uint16_t>(entries.size()),
                                        static_cast<std::uint32_t>(directory.size()),
                                        static_cast<std::uint32_t>(out.size()));
  // The comment length is the last field of the 22-byte end record, at offset 20. It has 16 bits,
  // so a comment can have at most 65535 bytes.
  crafted_set16(end, 20, static_cast<std::uint16_t>(comment.size()));
  return out + directory + end + comment;
}

CraftedEntry crafted_file(std::string name, std::string data = "x") {
  CraftedEntry crafted;
  crafted.name = std::move(name);
  crafted.data = std::move(data);
  return crafted;
}
CraftedEntry crafted_deflated(std::string name, std::string content) {
  // The content is compressed here before it is moved into the entry below; the other order would
  // compress an emptied string.
  CraftedEntry crafted = crafted_file(std::move(name), quro_core::kit::zlib::deflate_raw(content).value());
  crafted.method = 8;
  crafted.content = std::move(content);
  return crafted;
}
// The reader demands an index.html at the top level, so crafted archives carry this entry to keep
// its absence from being the reason for a refusal.
const CraftedEntry kPackageIndex = crafted_file("index.html", "<html></html>");

// An accepted archive gives a text that matches no message, so a missing refusal shows up as such.
std::string package_refusal(const std::string& bytes) {
  auto read = package::entries(bytes);
  return read ? std::string("<accepted>") : read.error();
}

TEST(CoursewarePackage, PackThenUnpackRoundTrips) {
  PackageCacheHome home;
  quro_test::TempDir work;
  const fs::path folder = work / "第一课";
  put_package_file(folder / "index.html", "<html><script src=\"lesson/tools/x.js\"></script></html>");
  put_package_file(folder / "style.css", std::string(4000, 'c'));
  // The signature holds 8 bytes. The zeros after it would compress very well, yet the file is
  // expected to be stored, so the choice does not depend on what deflate would save.
  put_package_file(folder / "a.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'));
  put_package_file(folder / "lesson/tools/x.js", "var x = 1;");
  put_package_file(folder / "tools/y.js", "skipped");
  put_package_file(folder / ".DS_Store", "skipped");
  put_package_file(folder / "__MACOSX/a.js", "skipped");
  put_package_file(folder / "notes.docx", "skipped");
  fs::create_symlink(folder / "style.css", folder / "linked.css");

  // With the trailing slash the path's last component is empty, and the archive must still be
  // named after the folder.
  auto packed = package::pack(folder.string() + "/");
  ASSERT_TRUE(packed) << packed.error();
  EXPECT_EQ(packed->files, 4U);
  // These are tools/y.js, .DS_Store, __MACOSX/a.js, notes.docx and the link linked.css. A tools
  // folder is left out only at the top level; lesson/tools/x.js is packed.
  EXPECT_EQ(packed->skipped, 5U);
  EXPECT_EQ(packed->path.filename(), "第一课.zip");
  // Another zip implementation has to open the archive as well. Its output is dropped, so only the
  // exit status counts, and python3 must be on the PATH.
  EXPECT_EQ(std::system(("python3 -m zipfile -t '" + packed->path.string() + "' >/dev/null").c_str()), 0);

  const std::string bytes = package_bytes(packed->path);
  auto read = package::entries(bytes);
  ASSERT_TRUE(read) << read.error();
  std::vector<std::string> names;
  for (const auto& entry : *read) names.push_back(entry.name);
  // Entries come in name order, whatever order the files were written in.
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "index.html", "lesson/tools/x.js", "style.css"}));
  // Local headers: a.png stored, the others deflated; every time 0 and
  // every date 1980-01-01.
  const std::vector<std::uint16_t> methods = {0, 8, 8, 8};
  // Walks the local records from the first byte on, without using the directory's offsets.
  std::size_t at = 0;
  for (std::size_t index = 0; index < read->size(); ++index) {
    // Must stop the test on a mismatch, since the next step is computed from fields of this
    // header.
    ASSERT_EQ(crafted_le32(bytes, at), 0x04034B50U);
    EXPECT_EQ(static_cast<unsigned char>(bytes[at + 8]), methods[index]) << names[index];
    // Reads time and date as one value: the low half is the time 0, the high half the date 0x0021,
    // which is year 0 from 1980, month 1 (1 << 5) and day 1.
    EXPECT_EQ(crafted_le32(bytes, at + 10), 0x00210000U) << names[index];
    // Header, name and compressed data follow each other with no extra field. For a.png that is 30
    // + 5 + 108, so index.html starts at 143.
    at += 30 + names[index].size() + crafted_le32(bytes, at + 18);
  }
  EXPECT_EQ(crafted_le32(bytes, at), 0x02014B50U);  // the central directory follows

  auto unpacked = package::unpack(kPackageVersion, kPackageDigest, bytes);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(*unpacked, home.cache() / kPackageVersion);
  for (const char* name : {"index.html", "style.css", "a.png", "lesson/tools/x.js"}) {
    EXPECT_EQ(package_bytes(*unpacked / name), package_bytes(folder / name)) << name;
  }
  EXPECT_EQ(package_bytes(*unpacked / ".quro-complete"), kPackageDigest);
  EXPECT_EQ(quro_test::mode_of(home.cache()), 0700U);
  EXPECT_EQ(package::cached(kPackageVersion, kPackageDigest), *unpacked);

  // Copied first, because the next line destroys the result that holds the path. Dropping the
  // result removes the temporary folder, so the archive can be used only while the result lives.
  const fs::path temporary = packed->folder;
  packed = quro_core::fail("dropped");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST(CoursewarePackage, PackRefusals) {
  quro_test::TempDir work;
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* link;  // a link named index.html to this file, when set
    const char* error;
  };
  // The link row has an existing target, so it is refused for being a link and not for being
  // broken. The row with A.js and a.js needs a file system that keeps letter case apart.
  const Row rows[] = {
      {"no index.html", {{"a.js", "x"}}, nullptr, "课件文件夹里需要有 index.html"},
      {"index.html only as a link", {{"page.html", "x"}}, "page.html", "课件文件夹里需要有 index.html"},
      {"index.html in a subfolder", {{"sub/index.html", "x"}}, nullptr, "课件文件夹里需要有 index.html"},
      {"names that differ in case", {{"index.html", "x"}, {"A.js", "1"}, {"a.js", "2"}}, nullptr,
       "课件里有只差大小写的同名文件"},
      {"missing folder", {}, nullptr, "无法读取课件文件夹"},
  };
  int number = 0;
  for (const Row& row : rows) {
    // Each row gets its own folder. The row without files never has one created, which is what
    // makes it the missing folder.
    const fs::path folder = work / ("case" + std::to_string(number++));
    for (const auto& [name, bytes] : row.files) put_package_file(folder / name, bytes);
    if (row.link != nullptr) fs::create_symlink(folder / row.link, folder / "index.html");
    auto packed = package::pack(folder);
    EXPECT_EQ(packed ? std::string("<packed>") : packed.error(), row.error) << row.name;
  }
}

TEST(CoursewarePackage, PackCountsAtMost2000Files) {
  quro_test::TempDir work;
  const fs::path folder = work / "many";
  put_package_file(folder / "index.html", "x");
  // Adds 1999 files to index.html, exactly 2000 in all; p2000.js below is then one too many.
  for (int i = 1; i < 2000; ++i) put_package_file(folder / fmt::format("p{}.js", i), "1");
  auto packed = package::pack(folder);
  ASSERT_TRUE(packed) << packed.error();
  EXPECT_EQ(packed->files, 2000U);
  put_package_file(folder / "p2000.js", "1");
  EXPECT_EQ(package::pack(folder).error(), "课件文件超过 2000 个");
}

TEST(CoursewarePackage, PackLimitCoversTheWholeFile) {
  quro_test::TempDir work;
  const fs::path folder = work / "big";
  const std::string index = "x";
  // Measured rather than assumed, as the length of the deflated index enters the exact sum below.
  const std::size_t index_data = quro_core::kit::zlib::deflate_raw(index).value().size();
  // a.png (stored) and index.html: local records, central records and the
  // end record together exactly 64 MiB.
  const std::size_t fixed = (30 + 5) + (30 + 10 + index_data) + (46 + 5) + (46 + 10) + 22;
  // The records and names take 204 bytes plus the deflated index. What remains goes to a.png,
  // which is stored, so each byte of it adds exactly one byte to the archive.
  const std::size_t largest = package::kMaxPackageBytes - fixed;
  put_package_file(folder / "index.html", index);
  put_package_file(folder / "a.png", std::string(largest, 'p'));
  auto packed = package::pack(folder);
  ASSERT_TRUE(packed) << packed.error();
  EXPECT_EQ(fs::file_size(packed->path), package::kMaxPackageBytes);
  // One byte more: the local records alone would still fit.
  put_package_file(folder / "a.png", std::string(largest + 1, 'p'));
  // The central directory and the end record make up 129 bytes (51 + 56 + 22), so a check that
  // left them out would accept this archive.
  EXPECT_EQ(package::pack(folder).error(), "课件包超过 64 MB");
}

TEST(CoursewarePackage, ReaderRefusesEachFault) {
  CraftedEntry stored_short = crafted_file("a.js", "abc");
  // A stored entry must have equal sizes; here 3 bytes are held and 4 declared.
  stored_short.size = 4;
  CraftedEntry bad_crc = crafted_file("a.js", "abc");
  bad_crc.crc = 1;
  CraftedEntry longer = crafted_deflated("a.js", "abcdef");
  // The stream yields 6 bytes against 5 declared, so the reader must notice output beyond the
  // declared size.
  longer.size = 5;
  CraftedEntry broken_stream = crafted_deflated("a.js", "abcdef");
  // The low bits of the first byte announce a block type that deflate reserves, so inflating fails
  // at once. Size and CRC still describe "abcdef".
  broken_stream.data = "\xff\xff\xff";
  CraftedEntry other_method = crafted_file("a.js");
  other_method.method = 12;
  CraftedEntry oversize = crafted_file("a.js");
  // Only the declared size is too large; the archive holds a single byte. The refusal thus rests
  // on the declaration, and it is reported ahead of the unequal sizes.
  oversize.size = package::kMaxEntryBytes + 1;
  std::string bad_local = craft_package({kPackageIndex});
  // Offset 0 is the local header of index.html, which the directory still points to.
  crafted_set32(bad_local, 0, 0x12345678);
  std::string far_directory = craft_package({kPackageIndex});
  // Without a comment the directory's offset field starts 6 bytes before the end of the file. The
  // new value lies far beyond these few bytes.
  crafted_set32(far_directory, far_directory.size() - 6, 0x7FFFFFFF);
  std::string late_signature = craft_package({kPackageIndex}, std::string(65535, 'c'));
  // The longest comment puts the end record 65535 + 22 bytes before the end of the file. With this
  // byte it starts at 65558, and the comment length no longer fits either.
  late_signature.push_back('c');  // the end record now lies one byte too far back
  struct Row {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // For clashing names the message gives the later entry. Case is folded beyond ASCII, as É and é
  // show, but index.html itself must match exactly. The row with 21 bytes is one short of the
  // smallest end record.
  const Row rows[] = {
      {"zip slip", craft_package({kPackageIndex, crafted_file("../x.js")}), "课件包含不允许的文件：../x.js"},
      {"absolute path", craft_package({kPackageIndex, crafted_file("/x.js")}), "课件包含不允许的文件：/x.js"},
      {"empty part", craft_package({kPackageIndex, crafted_file("a//b.js")}), "课件包含不允许的文件：a//b.js"},
      {"hidden folder", craft_package({kPackageIndex, crafted_file(".git/config.js")}), "课件包含不允许的文件：.git/config.js"},
      {"resource forks", craft_package({kPackageIndex, crafted_file("__MACOSX/a.js")}), "课件包含不允许的文件：__MACOSX/a.js"},
      {"colon", craft_package({kPackageIndex, crafted_file("a:b.js")}), "课件包含不允许的文件：a:b.js"},
      {"backslash", craft_package({kPackageIndex, crafted_file("a\\b.js")}), "课件包含不允许的文件：a\\b.js"},
      {"no extension", craft_package({kPackageIndex, crafted_file("README")}), "课件包含不允许的文件：README"},
      {"extension not allowed", craft_package({kPackageIndex, crafted_file("movie.MOV")}), "课件包含不允许的文件：movie.MOV"},
      {"case clash", craft_package({kPackageIndex, crafted_file("A.js"), crafted_file("a.js")}), "课件包含不允许的文件：a.js"},
      {"duplicate", craft_package({kPackageIndex, crafted_file("a.js"), crafted_file("a.js")}), "课件包含不允许的文件：a.js"},
      {"non-ASCII case clash", craft_package({kPackageIndex, crafted_file("É.js"), crafted_file("é.js")}), "课件包含不允许的文件：é.js"},
      {"name not UTF-8", craft_package({kPackageIndex, crafted_file("\xff.js")}), "课件文件名无效"},
      {"entry over 64 MiB", craft_package({kPackageIndex, oversize}), "课件内容超过大小限制"},
      {"stored sizes differ", craft_package({kPackageIndex, stored_short}), "课件文件校验失败：a.js"},
      {"CRC differs", craft_package({kPackageIndex, bad_crc}), "课件文件校验失败：a.js"},
      {"inflates to more than declared", craft_package({kPackageIndex, longer}), "课件文件校验失败：a.js"},
      {"broken deflate", craft_package({kPackageIndex, broken_stream}), "课件包已损坏"},
      {"unknown method", craft_package({kPackageIndex, other_method}), "课件包压缩方式不受支持"},
      {"wrong local signature", bad_local, "课件包已损坏"},
      {"directory outside the file", far_directory, "课件包已损坏"},
      {"21 bytes", std::string(21, '\0'), "课件包已损坏"},
      {"end record beyond the search", late_signature, "课件包已损坏"},
      {"no entries", craft_package({}), "课件包文件数无效"},
      {"only Index.html", craft_package({crafted_file("Index.html")}), "课件包缺少 index.html"},
      {"only a/index.html", craft_package({crafted_file("a/index.html")}), "课件包缺少 index.html"},
  };
  for (const Row& row : rows) EXPECT_EQ(package_refusal(row.bytes), row.error) << row.name;

  // All names are duplicates as well, yet the count is reported, so it is checked before the
  // names.
  std::vector<CraftedEntry> many(2001, kPackageIndex);
  EXPECT_EQ(package_refusal(craft_package(many)), "课件包文件数无效");
}

TEST(CoursewarePackage, ReaderAcceptsDirectoriesCommentsAndUpperCaseExtensions) {
  // The comment has the greatest length allowed, so the reader must search back as far as it ever
  // has to. The directory entry img/ even carries a byte of data.
  const std::string with_comment = craft_package({kPackageIndex, crafted_file("img/"), crafted_file("img/a.png"), crafted_file("PHOTO.JPG"),
                                          crafted_file("Font.WOFF2"), crafted_deflated("app.js", std::string(1000, 'j'))},
                                         std::string(65535, 'c'));
  auto read = package::entries(with_comment);
  ASSERT_TRUE(read) << read.error();
  std::vector<std::string> names;
  for (const auto& entry : *read) names.push_back(entry.name);
  // The directory entry is missing from the result, and the others keep the archive's order and
  // their letter case.
  EXPECT_EQ(names, (std::vector<std::string>{"index.html", "img/a.png", "PHOTO.JPG", "Font.WOFF2", "app.js"}));
  EXPECT_EQ(read->back().bytes, std::string(1000, 'j'));
  // A directory entry counts towards the 2000.
  std::vector<CraftedEntry> many(1999, crafted_file("d/"));
  // Makes 2000 entries. The 1999 equal directory names are no clash, unlike repeated file names.
  many.push_back(kPackageIndex);
  EXPECT_TRUE(package::entries(craft_package(many)));
  many.insert(many.begin(), crafted_file("e/"));
  EXPECT_EQ(package_refusal(craft_package(many)), "课件包文件数无效");
}

TEST(CoursewarePackage, LinkEntriesUnpackAsPlainFiles) {
  PackageCacheHome home;
  // External attributes of a symbolic link: the reader does not read them,
  // so the entry lands as a file holding the link's text.
  std::string bytes = craft_package({kPackageIndex, crafted_file("evil.js", "/etc/passwd")});
  // The archive has no comment, so the directory's offset stands 6 bytes before the end.
  const std::size_t directory = crafted_le32(bytes, bytes.size() - 6);
  // Skips the first central record, 46 fixed bytes and the 10 of its name, to reach that of
  // evil.js.
  const std::size_t second = directory + 46 + std::string("index.html").size();
  // The external attributes lie at offset 38 of a central record. Their upper half is the Unix
  // mode, and 0xA1FF is octal 120777, a link with all permissions.
  crafted_set32(bytes, second + 38, 0xA1FF0000);
  auto unpacked = package::unpack(kPackageVersion, kPackageDigest, bytes);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_FALSE(fs::is_symlink(*unpacked / "evil.js"));
  EXPECT_EQ(package_bytes(*unpacked / "evil.js"), "/etc/passwd");
}

TEST(CoursewarePackage, CacheKeepsCompleteUnchangedUnpacks) {
  PackageCacheHome home;
  const std::string bytes = craft_package({kPackageIndex, crafted_file("a.js", "1")});
  // The version becomes a folder name, so it is checked even when the archive is good.
  EXPECT_EQ(package::unpack("not-a-uuid", kPackageDigest, bytes).error(), "课件版本无效");
  EXPECT_EQ(package::unpack(kPackageVersion, kPackageDigest, "broken").error(), "课件包已损坏");
  // A refused archive must not leave a folder that later looks like an unpack.
  EXPECT_FALSE(fs::exists(home.cache() / kPackageVersion));

  auto first = package::unpack(kPackageVersion, kPackageDigest, bytes);
  ASSERT_TRUE(first) << first.error();
  // The inode tells whether the folder is still the same one; equal contents alone would not rule
  // out a replacement.
  struct stat before {};
  ASSERT_EQ(::stat(first->c_str(), &before), 0);
  // The same version and digest again: nothing is written.
  ASSERT_TRUE(package::unpack(kPackageVersion, kPackageDigest, craft_package({kPackageIndex, crafted_file("other.js")})));
  struct stat again {};
  ASSERT_EQ(::stat(first->c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, before.st_ino);
  // The second archive differs but has the same digest, so its contents are not taken over.
  EXPECT_FALSE(fs::exists(*first / "other.js"));

  // Marker rules: white space around it is trimmed, letter case is not.
  put_package_file(*first / ".quro-complete", kPackageDigest + "\n");
  EXPECT_EQ(package::cached(kPackageVersion, kPackageDigest), *first);
  // Same length and same letter as the digest, only in upper case.
  put_package_file(*first / ".quro-complete", std::string(64, 'A'));
  EXPECT_EQ(package::cached(kPackageVersion, kPackageDigest), std::nullopt);
  // Puts the matching marker back, so the next result is due to the version alone and the steps
  // after it start from a folder that counts.
  put_package_file(*first / ".quro-complete", kPackageDigest);
  EXPECT_EQ(package::cached("not-a-uuid", kPackageDigest), std::nullopt);

  // A file changed, added or swapped for a link after the unpack: the
  // folder no longer counts, and the next unpack replaces it.
  const auto changed = [&](const std::function<void()>& change) {
    // Shows that the folder counts before the change, so the empty result afterwards comes from
    // the change. The unpack at the end restores the folder for the next call.
    ASSERT_EQ(package::cached(kPackageVersion, kPackageDigest), *first);
    change();
    EXPECT_EQ(package::cached(kPackageVersion, kPackageDigest), std::nullopt);
    ASSERT_TRUE(package::unpack(kPackageVersion, kPackageDigest, bytes));
    EXPECT_EQ(package_bytes(*first / "a.js"), "1");
  };
  // The new text has the same length as the old, so comparing sizes alone would miss it.
  changed([&] { put_package_file(*first / "a.js", "2"); });
  // No unpacked file changes here; an additional one is enough to void the folder.
  changed([&] { put_package_file(*first / "extra.js", "3"); });
  changed([&] {
    // Creating a link fails where a file exists, so the file has to go first.
    fs::remove(*first / "a.js");
    fs::create_symlink("/etc/hostname", *first / "a.js");
  });

  // Another digest replaces the folder.
  const std::string other_digest(64, 'b');
  // A version has one folder, so a new digest takes the place of the old one and files of the
  // earlier unpack do not linger.
  ASSERT_TRUE(package::unpack(kPackageVersion, other_digest, craft_package({kPackageIndex, crafted_file("b.js", "2")})));
  EXPECT_FALSE(fs::exists(*first / "a.js"));
  EXPECT_EQ(package_bytes(*first / "b.js"), "2");
  EXPECT_EQ(package::cached(kPackageVersion, kPackageDigest), std::nullopt);
  // No assembly folder is left behind.
  for (const auto& entry : fs::directory_iterator(home.cache())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".unpack-")) << entry.path();
  }
}

TEST(CoursewarePackage, WithoutHomeTheCacheIsPrivateToTheUser) {
  quro_test::TempDir temporary;
  quro_test::ScopedEnvironment environment;
  // With both variables gone the cache falls back to a folder under TMPDIR, named after the
  // effective user id.
  environment.unset("HOME");
  environment.unset("XDG_CACHE_HOME");
  environment.set("TMPDIR", temporary.path().string());
  const fs::path own = temporary / ("quroclass-" + std::to_string(::geteuid()));
  const fs::path planted = own / "courseware" / kPackageVersion;
  // A folder that someone else could have left in the shared temporary
  // folder, open to all, with a matching marker: not trusted.
  put_package_file(planted / "index.html", "planted");
  // Version and digest both match the query below, so these two alone must not be enough for a
  // hit.
  put_package_file(planted / ".quro-complete", kPackageDigest);
  put_package_file(planted / ".quro-files", R"([["index.html","x"]])");
  // Sets mode 0777. An ordinary user cannot give the folder to another owner, but can open it to
  // everyone.
  fs::permissions(own, fs::perms::all);
  EXPECT_EQ(package::cached(kPackageVersion, kPackageDigest), std::nullopt);

  auto unpacked = package::unpack(kPackageVersion, kPackageDigest, craft_package({kPackageIndex}));
  ASSERT_TRUE(unpacked) << unpacked.error();
  // The same path is used again instead of a second location, so the checks below show what unpack
  // did to the folder found there.
  EXPECT_EQ(*unpacked, own / "courseware" / kPackageVersion);
  // Both levels must be closed to others, not only the inner one.
  EXPECT_EQ(quro_test::mode_of(own), 0700U);
  EXPECT_EQ(quro_test::mode_of(own / "courseware"), 0700U);
  // The planted page is gone, replaced by the archive's own.
  EXPECT_EQ(package_bytes(*unpacked / "index.html"), "<html></html>");
  EXPECT_EQ(package::cached(kPackageVersion, kPackageDigest), *unpacked);
}

}  // namespace
