#include "demo_files.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "class_boards.h"
#include "kit/png.h"

namespace quro_test_service {

std::string demo_pdf(std::size_t pages) {
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its contents
  // for each page.
  std::vector<std::string> objects;
  std::string kids;
  for (std::size_t page = 0; page < pages; ++page) kids += fmt::format("{} 0 R ", 4 + 2 * page);
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t page = 0; page < pages; ++page) {
    std::string stream = fmt::format(
        "0.93 0.97 0.91 rg 0 0 600 760 re f\n"
        "0.96 0.72 0.78 rg 440 600 110 110 re f\n"
        "0.20 0.45 0.30 rg BT /F1 36 Tf 60 660 Td (Spring Poem) Tj ET\n"
        "0.30 0.30 0.30 rg BT /F1 20 Tf 60 610 Td (Page {} of {}) Tj ET\n"
        "0.55 0.65 0.55 RG 2 w\n",
        page + 1, pages);
    for (int line = 0; line < 10; ++line) stream += fmt::format("60 {} m 540 {} l S\n", 540 - 48 * line, 540 - 48 * line);
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 760] /Resources << /Font << /F1 3 0 R >> >> "
                                  "/Contents {} 0 R >>",
                                  5 + 2 * page));
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}endstream", stream.size(), stream));
  }
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t index = 0; index < objects.size(); ++index) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", index + 1, objects[index]);
  }
  const std::size_t table = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, table);
  return out;
}

quro_core::Result<DemoFiles> read_demo_files(const std::filesystem::path& folder) {
  DemoFiles files;
  files.pdf = demo_pdf(2);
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
