// The library's picture decoder: reduction into the box without enlarging,
// the side and memory limits judged from the header, and the two texts for
// bytes that give no picture.
#include <gtest/gtest.h>

#include "scene/board/picture_fixtures.h"
#include "scene/board/pictures.h"
#include "workspace/library/picture.h"

namespace library_picture_tests {
namespace {

using namespace picture_testing;
namespace pictures = scene::pictures;
using workspace::library::picture;

constexpr const char* kFormat = "图片格式无效";
constexpr const char* kFailed = "图片解码失败或超出限制";

TEST(LibraryPicture, ReducedIntoTheBoxAndNeverEnlarged) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t box_width, box_height;
    int width, height;
  };
  const Case cases[] = {
      {"photo into a thumbnail", jpeg_bytes(4000, 3000, 0x2050D0), 480, 360, 480, 360},
      {"portrait into a thumbnail", png_bytes(1000, 3000, 0x336699FF), 480, 360, 120, 360},
      {"small kept", png_bytes(300, 200, 0x336699FF), 480, 360, 300, 200},
      {"thin strip into the viewer", png_bytes(1, 5000, 0x336699FF), 2048, 2048, 1, 2048},
      {"widest side allowed", png_bytes(16384, 1, 0x336699FF), 2048, 2048, 2048, 1},
  };
  for (const auto& c : cases) {
    auto made = picture(c.bytes, c.box_width, c.box_height);
    ASSERT_TRUE(made) << c.name << ": " << made.error();
    EXPECT_EQ((*made)->width, c.width) << c.name;
    EXPECT_EQ((*made)->height, c.height) << c.name;
    EXPECT_EQ((*made)->pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4) << c.name;
  }
}

TEST(LibraryPicture, PixelsArePremultipliedBgraForTheToolkit) {
  // Straight (200, 100, 50) at alpha 128: each colour × 128 / 255, truncated.
  auto half = picture(png_bytes(3, 2, 0xC8643280), 480, 360);
  ASSERT_TRUE(half) << half.error();
  EXPECT_EQ(std::vector<std::uint8_t>((*half)->pixels.begin(), (*half)->pixels.begin() + 4),
            (std::vector<std::uint8_t>{25, 50, 100, 128}));
  // A reduced solid picture keeps its colour.
  auto reduced = picture(png_bytes(961, 721, 0x336699FF), 480, 360);
  ASSERT_TRUE(reduced) << reduced.error();
  const auto* p = (*reduced)->pixels.data() + (*reduced)->pixels.size() / 2 / 4 * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), (std::vector<std::uint8_t>{0x99, 0x66, 0x33, 0xFF}));
}

TEST(LibraryPicture, LimitsAreJudgedFromTheHeader) {
  // Header-only files: a size within the limits gets as far as the missing
  // pixels; one over a limit is refused before them.
  struct Case {
    std::uint32_t width, height;
    pictures::FaultKind kind;
  };
  const Case cases[] = {
      {16384, 1, pictures::FaultKind::Damaged},
      {16385, 1, pictures::FaultKind::Limit},
      {1, 16385, pictures::FaultKind::Limit},
      {20000, 20000, pictures::FaultKind::Limit},
      {8192, 4096, pictures::FaultKind::Damaged},  // exactly 128 MiB decoded
      {16384, 2049, pictures::FaultKind::Limit},   // just over 128 MiB
  };
  for (const auto& c : cases) {
    const auto bytes = png_header_only(c.width, c.height);
    auto decoded = pictures::decode_within(bytes, {480, 360}, workspace::library::kPictureSideLimit);
    ASSERT_FALSE(decoded) << c.width << "×" << c.height;
    EXPECT_EQ(decoded.error().kind, c.kind) << c.width << "×" << c.height << ": " << decoded.error().message;
    auto made = picture(bytes, 480, 360);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), kFailed);
  }
}

TEST(LibraryPicture, DamagedAndForeignBytesGiveTheirTexts) {
  for (const auto& whole : {png_bytes(4, 3, 0x336699FF), jpeg_bytes(64, 48, 0, true)}) {
    const bool png = whole[0] == 0x89;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      auto made = picture(std::span(whole.data(), cut), 480, 360);
      // A PNG cut only in its 12-byte end marker still holds every pixel.
      if (png && cut >= whole.size() - 12 && made) continue;
      ASSERT_FALSE(made) << "cut at " << cut << " of " << whole.size() << (png ? " (PNG)" : " (JPEG)");
      // Too short to tell the format is foreign bytes, not a damaged picture.
      EXPECT_EQ(made.error(), cut < (png ? 8u : 3u) ? kFormat : kFailed) << "cut at " << cut;
    }
  }
  const std::string garbage = "GIF89a and then nothing of any picture";
  auto foreign = picture(std::string_view(garbage), 480, 360);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), kFormat);
}

}  // namespace
}  // namespace library_picture_tests
