/*
 * Gathers the bytes behind the demo's materials into one DemoFiles held in memory. The PDF, the
 * picture and the picture book are produced by code, while the video and the two packages come
 * from the given folder. The steps run in sequence, and a video that cannot be read or is empty
 * ends the work with an error that names its path.
 */
#include "demo_files.h"

#include <fstream>
#include <iterator>

#include "class_boards.h"
#include "demo_pdf.h"
#include "kit/png.h"

namespace quro_test_service {
namespace {

// A page of a picture book: a short text with a picture drawn inline, and
// nothing it loads from elsewhere.
constexpr const char* kPictureBookPage = R"html(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:">
<title>中文绘本 · 春天来了</title>
<style>
  body { margin: 0; font-family: sans-serif; background: #FFF8EC; color: #3B2F2A; }
  main { max-width: 880px; margin: 0 auto; padding: 32px; }
  h1 { font-size: 40px; margin: 0 0 16px; }
  p { font-size: 28px; line-height: 1.7; margin: 0 0 12px; }
  svg { display: block; margin: 24px auto; }
</style>
</head>
<body>
<main>
<h1>春天来了</h1>
<svg width="480" height="240" viewBox="0 0 480 240" role="img" aria-label="小草和太阳">
  <rect width="480" height="240" rx="24" fill="#DFF3FF"/>
  <circle cx="400" cy="64" r="36" fill="#FFC93C"/>
  <rect y="180" width="480" height="60" fill="#8BD17C"/>
  <path d="M120 180 q10 -60 20 0 M150 180 q10 -50 20 0 M300 180 q12 -70 24 0" stroke="#3E9B4F" stroke-width="6" fill="none"/>
</svg>
<p>春天来了，小草从地里探出头来。</p>
<p>太阳暖暖的，小鸟在树上唱歌。</p>
</main>
</body>
</html>
)html";

}  // namespace

quro_core::Result<DemoFiles> read_demo_files(const std::filesystem::path& folder) {
  DemoFiles files;
  // Two pages are enough to show both poems of demo_pdf.cpp, which takes them by turns.
  QURO_TRY(files.pdf, demo_pdf(2));
  QURO_TRY(files.picture, quro_core::kit::solid_png(800, 600, {0xF4, 0xB8, 0xC8, 0xFF}));
  const auto video_path = folder / "video-test.mp4";
  std::ifstream video(video_path, std::ios::binary);
  files.video.assign(std::istreambuf_iterator<char>(video), {});
  // The iterators read the stream's buffer directly and leave its state alone, so a file that did
  // not open is caught here by its fail bit, and one that opened but holds nothing by the next
  // check.
  if (!video.good() && !video.eof()) return quro_core::fail("the demo video " + video_path.string() + " does not read");
  if (files.video.empty()) return quro_core::fail("the demo video " + video_path.string() + " is missing or empty");
  QURO_TRY(files.courseware, package_zip((folder / "courseware-test").string()));
  QURO_TRY(files.presentation, package_zip((folder / "deck-test").string()));
  files.picture_book = stored_zip({{"index.html", kPictureBookPage}});
  return files;
}

}  // namespace quro_test_service
