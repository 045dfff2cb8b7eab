#include "demo_files.h"

#include <fstream>
#include <iterator>

#include "class_boards.h"
#include "demo_pdf.h"
#include "kit/png.h"

namespace quro_test_service {

quro_core::Result<DemoFiles> read_demo_files(const std::filesystem::path& folder) {
  DemoFiles files;
  QURO_TRY(files.pdf, demo_pdf(2));
  QURO_TRY(files.picture, quro_core::kit::solid_png(800, 600, {0xF4, 0xB8, 0xC8, 0xFF}));
  const auto video_path = folder / "video-test.mp4";
  std::ifstream video(video_path, std::ios::binary);
  files.video.assign(std::istreambuf_iterator<char>(video), {});
  if (!video.good() && !video.eof()) return quro_core::fail("the demo video " + video_path.string() + " does not read");
  if (files.video.empty()) return quro_core::fail("the demo video " + video_path.string() + " is missing or empty");
  QURO_TRY(files.courseware, package_zip((folder / "courseware-test").string()));
  QURO_TRY(files.presentation, package_zip((folder / "deck-test").string()));
  return files;
}

}  // namespace quro_test_service
