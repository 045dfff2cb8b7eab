// The files behind the demo's materials: a PDF (demo_pdf.h), a picture and
// a picture-book web page made here, and from the program's check fixtures
// (a folder beside the program, built with it) a short H.264/AAC video and
// two web packages, one of them the demo's converted presentation. The
// picture book is a package of one self-contained page, so it opens where
// nothing outside the service is reachable (the private network of
// `scripts/run`).
#pragma once

#include <filesystem>
#include <string>

#include "kit/result.h"

namespace quro_test_service {

struct DemoFiles {
  std::string pdf;           // two pages of 600 × 760 points
  std::string picture;       // PNG bytes
  std::string video;         // "video-test.mp4"
  std::string courseware;    // "courseware-test" as a stored zip
  std::string presentation;  // "deck-test" as a stored zip
  std::string picture_book;  // a page of its own, as a stored zip
};

// The folder holds "video-test.mp4", "courseware-test/" and "deck-test/".
[[nodiscard]] quro_core::Result<DemoFiles> read_demo_files(const std::filesystem::path& folder);

}  // namespace quro_test_service
