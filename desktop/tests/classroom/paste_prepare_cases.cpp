// Preparing pasted pictures off the UI thread: what is written unchanged,
// what is scaled and re-encoded, converted files keeping their stem, the
// notices of bad pictures of every format, the private paste folder and its
// clean-up, and the check's test picture.
#include <fcntl.h>
#include <gif_lib.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "checks/classroom/paste_check.h"
#include "testkit/cannot_run.h"
#include "testkit/environment.h"
#include "workspace/paste/picture_codecs.h"
#include "workspace/paste/prepare.h"

namespace classroom_paste_prepare_tests {
namespace {

namespace paste = workspace::paste;
namespace codecs = workspace::paste::codecs;
using Bytes = std::vector<std::uint8_t>;

// A picture of one colour, or of noise that compresses badly.
codecs::Rgba picture(std::uint32_t width, std::uint32_t height, bool noise = false, std::uint8_t alpha = 255) {
  codecs::Rgba out;
  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t{width} * height * 4);
  // The seed is fixed, so a noise picture has the same bytes on every run and the size limits it
  // is tested against do not flicker.
  std::uint32_t state = 57;
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The noise takes the
      // top byte below, since the low bits of such a generator repeat after short periods.
      state = state * 1664525u + 1013904223u;
      // Without noise, the three channels are 40, 80 and 120 in every pixel, which PNG packs into
      // very little.
      out.pixels[i + static_cast<std::size_t>(c)] = noise ? static_cast<std::uint8_t>(state >> 24) : static_cast<std::uint8_t>(40 * (c + 1));
    }
    out.pixels[i + 3] = alpha;
  }
  return out;
}

Bytes png(const codecs::Rgba& rgba) { return codecs::encode_png(rgba).value(); }
Bytes jpeg(const codecs::Rgba& rgba) { return codecs::encode_jpeg(rgba, 90).value(); }

Bytes webp(const codecs::Rgba& rgba) {
  std::uint8_t* out = nullptr;
  // The stride is in bytes, four per pixel. The encoder allocates `out` itself, so the bytes are
  // copied out and the buffer goes back through WebPFree. A failed encode returns size 0 and so
  // gives an empty vector.
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.pixels.data(), static_cast<int>(rgba.width), static_cast<int>(rgba.height),
                                                  static_cast<int>(rgba.width * 4), &out);
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// Appends rather than assigns, because an encoder may hand over its output in several pieces.
// `context` must point to a Bytes; both the BMP writer and the GIF hook pass one.
void append_bytes(void* context, void* data, int size) {
  auto* bytes = static_cast<Bytes*>(context);
  bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

Bytes bmp(const codecs::Rgba& rgba) {
  Bytes bytes;
  stbi_write_bmp_to_func(append_bytes, &bytes, static_cast<int>(rgba.width), static_cast<int>(rgba.height), 4, rgba.pixels.data());
  return bytes;
}

// giflib takes the returned count as the bytes written, and anything short of `size` as a write
// error. UserData is the pointer given to EGifOpen. The const_cast only fits the shared signature;
// the data is just read.
int gif_write(GifFileType* file, const GifByteType* data, int size) {
  append_bytes(file->UserData, const_cast<GifByteType*>(data), size);
  return size;
}

// A two-colour GIF (the picture's first colour and black).
Bytes gif(std::uint32_t width, std::uint32_t height) {
  Bytes bytes;
  int error = 0;
  GifFileType* file = EGifOpen(&bytes, gif_write, &error);
  GifColorType colours[2] = {{40, 80, 120}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifPutScreenDesc(file, static_cast<int>(width), static_cast<int>(height), 1, 0, map);
  EGifPutImageDesc(file, 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr);
  // Each pixel is index 0, the first entry of the colour map, so one line serves for all rows.
  std::vector<GifPixelType> line(width, 0);
  for (std::uint32_t y = 0; y < height; ++y) EGifPutLine(file, line.data(), static_cast<int>(width));
  GifFreeMapObject(map);
  // Closing writes the GIF's trailer through the hook, so `bytes` is whole only after this call.
  EGifCloseFile(file, &error);
  return bytes;
}

Bytes read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes tiff(const codecs::Rgba& rgba, const quro_test::TempDir& dir) {
  // The picture goes by way of a real file, and a second call with the same folder overwrites it.
  // The folder must outlive the call, but the returned bytes do not depend on it.
  const auto path = dir / "made.tif";
  TIFF* out = TIFFOpen(path.c_str(), "w");
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, rgba.width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, rgba.height);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  // Declares the fourth sample as alpha that is not multiplied into the colours, which is how the
  // RGBA pixels are laid out here.
  std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  for (std::uint32_t y = 0; y < rgba.height; ++y) {
    TIFFWriteScanline(out, const_cast<std::uint8_t*>(rgba.pixels.data() + std::size_t{y} * rgba.width * 4), y, 0);
  }
  // The directory with the tags reaches the disk at the latest on close, so the file must not be
  // read back before it.
  TIFFClose(out);
  return read_all(path);
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Decodes the whole picture, so a right size also shows the bytes can be read. The bytes must be
// of a known format, as `format` is dereferenced unchecked. EXPECT is used because ASSERT cannot
// stand in a function that returns a value.
codecs::Size size_of(const Bytes& bytes) {
  const auto format = codecs::detect(bytes);
  auto decoded = codecs::decode(bytes, *format);
  EXPECT_TRUE(decoded.has_value());
  return decoded ? codecs::Size{decoded->width, decoded->height} : codecs::Size{};
}

TEST(PastePrepare, SmallPngAndJpegAreWrittenUnchangedLargerOnesScaled) {
  const Bytes small = png(picture(1600, 1000));
  auto same = paste::convert(small);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->bytes, small);
  EXPECT_EQ(same->extension, "png");

  // The longer side comes down to 4096 and the other follows in proportion: 3000 × 4096 / 5000 =
  // 2457.6, rounded to 2458.
  auto scaled = paste::convert(png(picture(5000, 3000)));
  ASSERT_TRUE(scaled.has_value());
  EXPECT_EQ(scaled->extension, "png");
  EXPECT_EQ(size_of(scaled->bytes), (codecs::Size{4096, 2458}));

  // Noise does not compress: its PNG would pass 6 MiB, so it goes as JPEG.
  auto noisy = paste::convert(png(picture(5000, 3000, true)));
  ASSERT_TRUE(noisy.has_value());
  EXPECT_EQ(noisy->extension, "jpg");
  EXPECT_EQ(size_of(noisy->bytes), (codecs::Size{4096, 2458}));

  // A flat picture would be small as a PNG too, so this shows that a scaled JPEG stays a JPEG
  // rather than going by size alone.
  auto large_jpeg = paste::convert(jpeg(picture(5000, 3000)));
  ASSERT_TRUE(large_jpeg.has_value());
  EXPECT_EQ(large_jpeg->extension, "jpg");
  EXPECT_EQ(codecs::detect(large_jpeg->bytes), codecs::Format::Jpeg);
}

TEST(PastePrepare, AJpegOfATransparentPictureIsLaidOverWhite) {
  // Every pixel is 40, 80, 120 with alpha 0. Dropping the alpha would leave that dark colour,
  // while laying it over white gives 255 a channel; the bound of 250 leaves room for JPEG loss.
  auto encoded = codecs::encode_jpeg(picture(8, 8, false, 0), 90);
  ASSERT_TRUE(encoded.has_value());
  auto back = codecs::decode(*encoded, codecs::Format::Jpeg);
  ASSERT_TRUE(back.has_value());
  EXPECT_GE(back->pixels[0], 250);
  EXPECT_GE(back->pixels[1], 250);
  EXPECT_GE(back->pixels[2], 250);
}

TEST(PastePrepare, CopiedPicturesOfOtherFormatsAreConvertedAndKeepTheirStem) {
  const quro_test::TempDir dir;
  const auto rgba = picture(40, 30);
  struct Case {
    const char* file;
    Bytes bytes;
    const char* written;
  };
  const Case cases[] = {
      {"photo.webp", webp(rgba), "photo.png"},
      {"anim.gif", gif(40, 30), "anim.png"},
      {"scan.tiff", tiff(rgba, dir), "scan.png"},
      {"old.bmp", bmp(rgba), "old.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(dir / c.file, c.bytes);
    // A file source is named after its own stem, so "photo.webp" becomes "photo.png" and the name
    // given here must not show up in the result.
    auto written = paste::prepare(paste::Source{paste::Source::File{dir / c.file}},
                                  {"粘贴图片 x", dir / "paste", std::chrono::system_clock::now()});
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->filename(), c.written);
    EXPECT_EQ(size_of(read_all(*written)), (codecs::Size{40, 30}));
    EXPECT_EQ(quro_test::mode_of(*written), 0600u);
    EXPECT_EQ(quro_test::mode_of(written->parent_path()), 0700u);
  }
  // PNG, JPEG, PDF files, folders and FIFOs pass by their own path, unread.
  write_file(dir / "page.png", png(rgba));
  write_file(dir / "doc.pdf", Bytes{'%', 'P', 'D', 'F'});
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a prepare
  // that tried to read it would hang. The .gif ending makes sure the name alone does not lead to a
  // read.
  ASSERT_EQ(::mkfifo((dir / "pipe.gif").c_str(), 0600), 0);
  for (const char* name : {"page.png", "doc.pdf", "pipe.gif", "missing.gif"}) {
    auto passed = paste::prepare(paste::Source{paste::Source::File{dir / name}}, {"n", dir / "paste", std::chrono::system_clock::now()});
    ASSERT_TRUE(passed.has_value()) << name;
    EXPECT_EQ(*passed, dir / name);
  }
  auto folder = paste::prepare(paste::Source{paste::Source::File{dir.path()}}, {"n", dir / "paste", std::chrono::system_clock::now()});
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, dir.path());
}

TEST(PastePrepare, BadPicturesGetTheirNoticeAndNothingIsWritten) {
  const quro_test::TempDir dir;
  const auto rgba = picture(64, 64, true);
  auto cut = [](Bytes bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes;
  };
  // Twenty bytes of a PNG end right after the width (bytes 16 to 19), so the height is missing.
  // Ten bytes of a JPEG stop before the frame header that holds its size.
  auto head = [](Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  // Starting at byte 20 leaves the PNG signature whole, so the format is still recognised. Byte 20
  // is the top byte of the height: 64 becomes 0x5A000040.
  auto spoil = [](Bytes bytes) {
    for (std::size_t i = 20; i < bytes.size(); i += 7) bytes[i] ^= 0x5A;
    return bytes;
  };
  // A PNG header naming 16384 × 16384 (1 GiB of pixels) in a few bytes.
  Bytes bomb = png(picture(1, 1));
  // 16384 as PNG stores it, big-endian: 0x00004000. Width and height lie at bytes 16 and 20, after
  // the 8-byte signature and the chunk's length and type.
  const std::uint8_t side[4] = {0, 0, 0x40, 0};
  std::memcpy(&bomb[16], side, 4);
  std::memcpy(&bomb[20], side, 4);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* notice;
  };
  const Case cases[] = {
      {"no picture", Bytes{'h', 'e', 'l', 'l', 'o'}, paste::kUnreadablePicture},
      {"empty", Bytes{}, paste::kUnreadablePicture},
      // A small PNG or JPEG is only opened for its size: one cut inside its
      // header cannot be, one cut later is handed over as it is.
      {"PNG cut in its header", head(png(rgba), 20), paste::kUnreadablePicture},
      {"spoilt PNG", spoil(png(rgba)), paste::kUnreadablePicture},
      {"JPEG cut in its header", head(jpeg(rgba), 10), paste::kUnreadablePicture},
      {"cut GIF", cut(gif(64, 64)), paste::kTooLarge},
      {"cut WebP", cut(webp(rgba)), paste::kTooLarge},
      {"cut TIFF", cut(tiff(rgba, dir)), paste::kTooLarge},
      {"cut BMP", cut(bmp(rgba)), paste::kTooLarge},
      {"1 × 100,000 strip", png(picture(1, 100000)), paste::kUnreadablePicture},
      {"bomb under 6 MiB", bomb, paste::kUnreadablePicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = paste::prepare(paste::Source{paste::Source::Image{c.bytes}}, {"n", dir / "paste", std::chrono::system_clock::now()});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), c.notice);
  }
  // Checked once after all cases, since they share one folder: even making the folder must wait
  // until a picture has been accepted.
  EXPECT_FALSE(std::filesystem::exists(dir / "paste")) << "nothing written for a refused picture";
}

TEST(PastePrepare, OldSubfoldersGoAtTheNextPictureRecentOnesStay) {
  const quro_test::TempDir dir;
  const auto folder = dir / "paste";
  std::filesystem::create_directories(folder / "old");
  std::filesystem::create_directories(folder / "recent");
  const auto now = std::chrono::system_clock::now();
  // Sets the folder's modification time back from the same `now` that prepare is given, so the
  // ages are exact to the second. An ASSERT in here leaves only the lambda, not the test.
  auto age = [&](const char* name, std::chrono::hours by) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>((now - by).time_since_epoch()).count();
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
  };
  // The limit lies somewhere between 1 and 25 hours; these two ages do not pin it closer.
  age("old", std::chrono::hours(25));
  age("recent", std::chrono::hours(1));
  // Raw picture bytes have no stem, so the given name is used. Its dots matter: ".png" has to be
  // appended, as replacing the extension would cut off the last ".00".
  auto written = paste::prepare(paste::Source{paste::Source::Image{png(picture(10, 10))}}, {"粘贴图片 2026-12-15 09.00.00", folder, now});
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->filename(), "粘贴图片 2026-12-15 09.00.00.png");
  EXPECT_FALSE(std::filesystem::exists(folder / "old"));
  EXPECT_TRUE(std::filesystem::exists(folder / "recent"));
  EXPECT_EQ(quro_test::mode_of(folder), 0700u);
}

TEST(PastePrepare, APasteFolderThatIsALinkOrAnotherUsersIsRefused) {
  const quro_test::TempDir dir;
  std::filesystem::create_directories(dir / "elsewhere");
  // The target is an ordinary folder of the same user, so the link itself is the only ground for
  // refusal.
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "linked");
  auto linked = paste::prepare(paste::Source{paste::Source::Image{png(picture(10, 10))}},
                               {"n", dir / "linked", std::chrono::system_clock::now()});
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error(), paste::kNotSaved);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
  // Stands after the link half, so that half is checked for every user.
  if (::geteuid() != 0) QURO_CANNOT_RUN_HERE("giving a folder to another user needs root");
  std::filesystem::create_directories(dir / "theirs");
  // The number needs no account behind it. With mode 0700 only the owner is wrong, and root could
  // normally write there anyway, so the refusal has to come from looking at the owner.
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 4242, 4242), 0);
  ::chmod((dir / "theirs").c_str(), 0700);
  auto theirs = paste::prepare(paste::Source{paste::Source::Image{png(picture(10, 10))}},
                               {"n", dir / "theirs", std::chrono::system_clock::now()});
  ASSERT_FALSE(theirs.has_value());
  EXPECT_EQ(theirs.error(), paste::kNotSaved);
}

TEST(PasteCheck, TheTestPictureIsACheckerboardOf64PixelSquares) {
  // 128 × 64 holds exactly two squares side by side. The samples below are their opposite corners,
  // so the colour must change between x = 63 and x = 64.
  auto shot = paste::check::screenshot(128, 64);
  ASSERT_TRUE(shot.has_value());
  auto back = codecs::decode(*shot, codecs::Format::Png);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->width, 128u);
  ASSERT_EQ(back->height, 64u);
  auto rgb = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = back->pixels.data() + (std::size_t{y} * 128 + x) * 4;
    return (std::uint32_t(px[0]) << 16) | (std::uint32_t(px[1]) << 8) | px[2];
  };
  EXPECT_EQ(rgb(0, 0), 0x243449u);
  EXPECT_EQ(rgb(63, 63), 0x243449u);
  EXPECT_EQ(rgb(64, 0), 0xE6987Bu);
  EXPECT_EQ(rgb(127, 63), 0xE6987Bu);
}

}  // namespace
}  // namespace classroom_paste_prepare_tests
