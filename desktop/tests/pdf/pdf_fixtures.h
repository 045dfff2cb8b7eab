// Small PDF documents written by hand for the PDF tests: pages with a
// media box, an optional crop box and rotation, and a content stream; a
// document of any page count; padding to reach an exact length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pdf_testing {

struct FixturePage {
  float width = 200;
  float height = 100;
  std::optional<std::string> crop_box;  // "x0 y0 x1 y1"
  int rotate = 0;
  std::string content;  // a content stream, e.g. "0 0 0 rg 0 80 20 20 re f"
};

inline FixturePage page_of(float width, float height, int rotate = 0, std::optional<std::string> crop_box = std::nullopt,
                           std::string content = {}) {
  FixturePage page;
  page.width = width;
  page.height = height;
  page.rotate = rotate;
  page.crop_box = std::move(crop_box);
  page.content = std::move(content);
  return page;
}

// A black 20 × 20 square in the top-left corner of a w × h page.
inline std::string top_left_square(float height) {
  return "0 0 0 rg 0 " + std::to_string(height - 20) + " 20 20 re f";
}

// A PDF of `pages`; `padding` bytes of comment after the header make the
// file longer without changing what it holds.
inline std::vector<std::uint8_t> make_pdf(const std::vector<FixturePage>& pages, std::size_t padding = 0) {
  std::string out = "%PDF-1.4\n";
  if (padding >= 2) out += "%" + std::string(padding - 2, 'x') + "\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& page = pages[i];
    char box[96];
    std::snprintf(box, sizeof box, "[0 0 %g %g]", page.width, page.height);
    std::string body = "<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box);
    if (page.crop_box) body += " /CropBox [" + *page.crop_box + "]";
    if (page.rotate != 0) body += " /Rotate " + std::to_string(page.rotate);
    body += " /Contents " + std::to_string(4 + 2 * i) + " 0 R >>";
    object(body);
    object("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" + page.content + "\nendstream");
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

// A one-page PDF padded to exactly `length` bytes.
inline std::vector<std::uint8_t> pdf_of_length(std::size_t length) {
  const std::vector<FixturePage> page{FixturePage{}};
  std::size_t padding = length - make_pdf(page).size();
  // The offset after "startxref" grows a digit or two with the padding.
  for (;;) {
    auto bytes = make_pdf(page, padding);
    if (bytes.size() == length) return bytes;
    padding -= bytes.size() - length;
  }
}

}  // namespace pdf_testing
