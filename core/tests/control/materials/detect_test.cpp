// Recognising files to upload: signatures, zip and zip64 central
// directories built here byte by byte, the limits of the zip reader, and the
// names assets get.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/materials/detect.h"
#include "kit/files.h"
#include "testkit/environment.h"
#include "testkit/results.h"

namespace materials_detect_test {

using namespace quro_core::control::materials;
using quro_test::message_of;

constexpr const char* kOle =
    "这是旧版 PPT（.ppt）或设置了打开密码的 PPTX，无法转换。请用 PowerPoint 打开，另存为 .pptx 并取消打开密码后再上传";
constexpr const char* kBroken = "PPTX 文件已损坏，请在 PowerPoint 中重新保存后再上传";
constexpr const char* kNotPresentation =
    "这个 .pptx 文件不是有效的 PowerPoint 演示文稿，请在 PowerPoint 中另存为 .pptx 后再上传";
constexpr const char* kUnsupported = "当前云端上传支持 PNG/JPEG/PDF/MP4（H.264/AAC）和 PPTX";

void put_le(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

enum class ZipForm { Plain, Zip64 };

// A zip archive of stored, empty entries: local headers, the central
// directory, (for zip64) the zip64 end record and its locator, and the end
// record with `comment`.
std::string zip_archive(const std::vector<std::string>& names, ZipForm form = ZipForm::Plain,
                        const std::string& comment = "") {
  std::string out;
  std::vector<std::uint64_t> offsets;
  for (const std::string& name : names) {
    offsets.push_back(out.size());
    out += "PK\x03\x04";
    out.append(22, '\0');
    put_le(out, name.size(), 2);
    put_le(out, 0, 2);
    out += name;
  }
  const std::uint64_t directory_offset = out.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string header = "PK\x01\x02";
    header.append(24, '\0');
    put_le(header, names[i].size(), 2);  // at 28
    put_le(header, 2, 2);                // extra field, at 30
    put_le(header, 1, 2);                // comment, at 32
    header.append(8, '\0');
    put_le(header, offsets[i], 4);  // at 42
    out += header + names[i] + "xyc";
  }
  const std::uint64_t directory_size = out.size() - directory_offset;
  if (form == ZipForm::Zip64) {
    const std::uint64_t record = out.size();
    out += "PK\x06\x06";
    put_le(out, 44, 8);
    out.append(4 + 8, '\0');
    put_le(out, names.size(), 8);  // on this disk, at 24
    put_le(out, names.size(), 8);  // at 32
    put_le(out, directory_size, 8);
    put_le(out, directory_offset, 8);
    out += "PK\x06\x07";
    put_le(out, 0, 4);
    put_le(out, record, 8);
    put_le(out, 1, 4);
  }
  out += "PK\x05\x06";
  put_le(out, 0, 4);
  const bool wide = form == ZipForm::Zip64;
  put_le(out, wide ? 0xFFFF : names.size(), 2);
  put_le(out, wide ? 0xFFFF : names.size(), 2);
  put_le(out, wide ? 0xFFFFFFFF : directory_size, 4);
  put_le(out, wide ? 0xFFFFFFFF : directory_offset, 4);
  put_le(out, comment.size(), 2);
  return out + comment;
}

class FileFixture : public ::testing::Test {
 protected:
  // Writes `bytes` to a file named `name` and opens it.
  quro_core::kit::UniqueFd open_with(const std::string& name, const std::string& bytes) {
    path_ = folder_ / name;
    quro_core::kit::UniqueFd out(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    EXPECT_EQ(::write(out.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return quro_core::kit::UniqueFd(::open(path_.c_str(), O_RDONLY));
  }

  quro_core::Result<Detected> detect(const std::string& name, const std::string& bytes) {
    quro_core::kit::UniqueFd fd = open_with(name, bytes);
    std::vector<std::uint8_t> leading(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 12)));
    return detect_upload(path_, leading, fd.get(), bytes.size());
  }

  std::optional<std::vector<std::string>> names_of(const std::string& bytes) {
    quro_core::kit::UniqueFd fd = open_with("archive.zip", bytes);
    return zip_entry_names(fd.get(), bytes.size());
  }

  quro_test::TempDir folder_;
  std::filesystem::path path_;
};

using Detection = FileFixture;

TEST_F(Detection, SignaturesAndNames) {
  const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest of it", 18);
  const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  const std::string deck = zip_archive({"[Content_Types].xml", "PPT/Presentation.XML", "ppt/slides/slide1.xml"});
  const std::string pack = zip_archive({"index.html", "ppt/presentation.xml.bak"});
  // No entries left, but the local header of a removed one still leads.
  const std::string empty_zip = "PK\x03\x04" + std::string(26, '\0') + zip_archive({});
  const std::string truncated = deck.substr(0, deck.size() - 5);
  const std::string deck64 = zip_archive({"docProps/app.xml", "ppt/presentation.xml"}, ZipForm::Zip64);
  const struct {
    const char* name;
    std::string bytes;
    const char* kind;  // null: refused with `message`
    const char* mime;
    const char* message;
  } cases[] = {
      {"old.ppt", ole, nullptr, nullptr, kOle},
      {"locked.pptx", ole, nullptr, nullptr, kOle},
      {"letter.doc", ole, nullptr, nullptr, kOle},
      {"picture.png", png, "image", "image/png", nullptr},
      {"picture.pptx", png, nullptr, nullptr, kBroken},
      {"photo.jpg", std::string("\xFF\xD8\xFF", 3), "image", "image/jpeg", nullptr},
      {"photo.jpg", std::string("\xFF\xD8", 2), nullptr, nullptr, "文件名是 .jpg，但内容不是 JPEG 文件（可能已损坏，或只是改了扩展名）"},
      {"notes.png", "%PDF-1.7\n%", "pdf", "application/pdf", nullptr},
      {"notes.pdf", "%PDF", nullptr, nullptr, "文件名是 .pdf，但内容不是 PDF 文件（可能已损坏，或只是改了扩展名）"},
      // A text file renamed: the refusal says what its name claims.
      {"notes.PDF", "plain words, no PDF", nullptr, nullptr, "文件名是 .PDF，但内容不是 PDF 文件（可能已损坏，或只是改了扩展名）"},
      {"scan.jpeg", "hello", nullptr, nullptr, "文件名是 .jpeg，但内容不是 JPEG 文件（可能已损坏，或只是改了扩展名）"},
      {"shot.png", "GIF89a", nullptr, nullptr, "文件名是 .png，但内容不是 PNG 文件（可能已损坏，或只是改了扩展名）"},
      {"clip.mp4", std::string("\0\0\0\x18" "ftypisom\0\0\0\0", 16), "video", "video/mp4", nullptr},
      {"clip.mp4", std::string("\0\0\0\x18" "ftyp", 8), "video", "video/mp4", nullptr},
      {"clip.mov", std::string("\0\0\0\x14" "ftypqt  \0\0\0\0", 16), nullptr, nullptr, kUnsupported},
      {"clip.mp4", std::string("\0\0\0\x18" "ftyp", 7), nullptr, nullptr, "文件名是 .mp4，但内容不是 MP4 文件（可能已损坏，或只是改了扩展名）"},
      {"deck.PPTX", deck, "presentation",
       "application/vnd.openxmlformats-officedocument.presentationml.presentation", nullptr},
      {"deck.zip", deck, "presentation",
       "application/vnd.openxmlformats-officedocument.presentationml.presentation", nullptr},
      {"deck64.pptx", deck64, "presentation",
       "application/vnd.openxmlformats-officedocument.presentationml.presentation", nullptr},
      {"pack.zip", pack, "web_package", "application/zip", nullptr},
      {"pack.pptx", pack, nullptr, nullptr, kNotPresentation},
      {"none.pptx", empty_zip, nullptr, nullptr, kNotPresentation},
      {"none", empty_zip, "web_package", "application/zip", nullptr},
      {"cut.pptx", truncated, nullptr, nullptr, kBroken},
      {"cut.zip", truncated, "web_package", "application/zip", nullptr},
      {"text.txt", "hello, world", nullptr, nullptr, kUnsupported},
      {"dotted.pptx.png", png, "image", "image/png", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto detected = detect(c.name, c.bytes);
    if (c.kind == nullptr) {
      EXPECT_EQ(message_of(detected), c.message);
    } else {
      EXPECT_EQ(detected.value_or(Detected{"(refused)", detected ? "" : detected.error()}), (Detected{c.kind, c.mime}));
    }
  }
}

using ZipDirectory = FileFixture;

TEST_F(ZipDirectory, ReadsNamesInDirectoryOrder) {
  const std::vector<std::string> names{"a.txt", "dir/", "dir/b.txt", "中文.html"};
  EXPECT_EQ(names_of(zip_archive(names)), names);
  EXPECT_EQ(names_of(zip_archive(names, ZipForm::Zip64)), names);
  EXPECT_EQ(names_of(zip_archive({}, ZipForm::Plain, "just a comment")), std::vector<std::string>{});
  // Names that are not UTF-8 get replacement characters and match nothing.
  EXPECT_EQ(names_of(zip_archive({std::string("ppt/presentation.xm\xC0", 20)})),
            std::vector<std::string>{"ppt/presentation.xm\xEF\xBF\xBD"});
}

TEST_F(ZipDirectory, RefusesWhatItCannotReadWithinItsLimits) {
  const std::string good = zip_archive({"index.html", "a.png"});
  // Every cut of the archive loses its end record.
  for (std::size_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(names_of(good.substr(0, length)), std::nullopt);
  }

  // A comment holding the end-record signature: the one nearest to the end
  // is taken, and these fields describe no directory.
  std::string fake = "PK\x05\x06";
  put_le(fake, 0, 4);
  put_le(fake, 1, 2);
  put_le(fake, 1, 2);
  put_le(fake, 10, 4);
  put_le(fake, 0, 4);
  put_le(fake, 0, 2);
  EXPECT_EQ(names_of(zip_archive({"index.html"}, ZipForm::Plain, "note " + fake)), std::nullopt);

  // 65,535 entries announced without a zip64 locator before the end record.
  std::string wide = zip_archive({"a"});
  wide[wide.size() - 12] = '\xFF';
  wide[wide.size() - 11] = '\xFF';
  EXPECT_EQ(names_of(wide), std::nullopt);

  // A directory that runs past the end of the file, and one whose first
  // header is not a directory header.
  std::string past = zip_archive({"a"});
  past[past.size() - 10] = '\x7F';
  EXPECT_EQ(names_of(past), std::nullopt);
  std::string shifted = zip_archive({"a"});
  shifted[shifted.size() - 6] = '\x01';
  EXPECT_EQ(names_of(shifted), std::nullopt);

  // One entry whose name runs past the directory.
  std::string long_name = zip_archive({"abc"});
  const std::size_t directory = long_name.find("PK\x01\x02");
  long_name[directory + 28] = '\x40';
  EXPECT_EQ(names_of(long_name), std::nullopt);

  // A zip64 locator that points at no zip64 end record.
  std::string lost = zip_archive({"a"}, ZipForm::Zip64);
  lost[lost.find("PK\x06\x07") + 8] = '\x01';
  EXPECT_EQ(names_of(lost), std::nullopt);
}

// Bytes flipped anywhere in an archive never make the reader read outside
// what it holds, nor hand back more names than the directory has.
TEST_F(ZipDirectory, SurvivesDamagedBytes) {
  const std::string good = zip_archive({"index.html", "img/a.png", "ppt/presentation.xml"}, ZipForm::Zip64, "c");
  (void)open_with("damaged.zip", good);
  quro_core::kit::UniqueFd fd(::open(path_.c_str(), O_WRONLY));
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string damaged = good;
    for (int flips = 1 + static_cast<int>(next() % 3); flips > 0; --flips) {
      damaged[next() % damaged.size()] = static_cast<char>(next() & 0xFF);
    }
    ASSERT_EQ(::pwrite(fd.get(), damaged.data(), damaged.size(), 0), static_cast<ssize_t>(damaged.size()));
    quro_core::kit::UniqueFd reader(::open(path_.c_str(), O_RDONLY));
    const auto names = zip_entry_names(reader.get(), damaged.size());
    if (names) {
      EXPECT_LE(names->size(), kZipMaxEntries);
    }
  }
}

TEST_F(ZipDirectory, DirectorySizeLimit) {
  // One entry, then filler up to the directory's size: bytes after the last
  // entry are not looked at, so only the size decides.
  for (const std::uint64_t size : {kZipMaxDirectoryBytes, kZipMaxDirectoryBytes + 1}) {
    SCOPED_TRACE(size);
    std::string bytes = "PK\x01\x02";
    bytes.append(24, '\0');
    put_le(bytes, 1, 2);
    bytes.append(16, '\0');
    bytes += "n";
    bytes.resize(size, '\0');
    bytes += "PK\x05\x06";
    put_le(bytes, 0, 4);
    put_le(bytes, 1, 2);
    put_le(bytes, 1, 2);
    put_le(bytes, size, 4);
    put_le(bytes, 0, 4);
    put_le(bytes, 0, 2);
    const auto names = names_of(bytes);
    if (size == kZipMaxDirectoryBytes) {
      EXPECT_EQ(names, std::vector<std::string>{"n"});
    } else {
      EXPECT_EQ(names, std::nullopt);
    }
  }
}

TEST(ZipField, ReadsLittleEndianInsideOnly) {
  const std::vector<std::uint8_t> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  EXPECT_EQ(zip_le(bytes, 0, 2), 0x0201u);
  EXPECT_EQ(zip_le(bytes, 1, 8), 0x0908070605040302u);
  EXPECT_EQ(zip_le(bytes, 9, 0), 0u);
  EXPECT_EQ(zip_le(bytes, 8, 2), std::nullopt);
  EXPECT_EQ(zip_le(bytes, 10, 0), std::nullopt);
  EXPECT_EQ(zip_le(bytes, UINT64_MAX, 1), std::nullopt);
  EXPECT_EQ(zip_le(bytes, 0, 9), std::nullopt);
}

TEST(UploadName, StemsForPackagesWholeNamesOtherwise) {
  const struct {
    const char* path;
    const char* kind;
    std::optional<std::string> name;
  } cases[] = {
      {"/home/t/第一课.pptx", "presentation", "第一课"},
      {"/home/t/.pptx", "presentation", ".pptx"},
      {"/home/t/a.b.pptx", "presentation", "a.b"},
      {"/home/t/..pptx", "presentation", "."},
      {"/home/t/pack.zip", "web_package", "pack"},
      {"/home/t/pack", "web_package", "pack"},
      {"/home/t/a.b.png", "image", "a.b.png"},
      {"clip.mp4", "video", "clip.mp4"},
      {"/home/t/folder/", "pdf", "folder"},
      {"/", "pdf", std::nullopt},
      {"", "pdf", std::nullopt},
      {"/home/t/bad\xFF.png", "image", std::nullopt},
      // A right-to-left override would have every program draw "桃花exe.jpg".
      {"/home/t/桃花\u202Egpj.exe", "image", "桃花gpj.exe"},
      {"/home/t/\u2067课\u2069\u200F件.pptx", "presentation", "课件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(upload_name(c.path, c.kind), c.name);
  }
}

}  // namespace materials_detect_test
