// The demo's "春天的诗.pdf" as the local test service draws it, read back
// with poppler: its pages and their size, the Chinese text on each page,
// and the CJK face embedded (not left to the viewer, whose fallback may
// have no Chinese glyphs).
#include <gtest/gtest.h>
#include <poppler.h>

#include <memory>
#include <string>
#include <vector>

#include "test-service/demo_pdf.h"

namespace demo_poem_test {

struct ObjectFree {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, ObjectFree>;

Owned<PopplerDocument> open(const std::string& bytes) {
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GError* error = nullptr;
  Owned<PopplerDocument> document(poppler_document_new_from_bytes(data, nullptr, &error));
  g_bytes_unref(data);
  EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
  g_clear_error(&error);
  return document;
}

std::string text_of(PopplerDocument* document, int index) {
  Owned<PopplerPage> page(poppler_document_get_page(document, index));
  if (!page) return {};
  gchar* text = poppler_page_get_text(page.get());
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// The fonts of the document, each with whether it is embedded.
std::vector<std::pair<std::string, bool>> fonts_of(PopplerDocument* document) {
  std::vector<std::pair<std::string, bool>> fonts;
  PopplerFontInfo* info = poppler_font_info_new(document);
  PopplerFontsIter* iter = nullptr;
  while (poppler_font_info_scan(info, 10, &iter)) {
    if (iter == nullptr) continue;
    do {
      const char* name = poppler_fonts_iter_get_name(iter);
      fonts.emplace_back(name != nullptr ? name : "", poppler_fonts_iter_is_embedded(iter) != 0);
    } while (poppler_fonts_iter_next(iter));
    poppler_fonts_iter_free(iter);
    iter = nullptr;
  }
  poppler_font_info_free(info);
  return fonts;
}

TEST(DemoPoem, TwoPagesOfAChinesePoemInAnEmbeddedChineseFace) {
  const auto made = quro_test_service::demo_pdf(2);
  ASSERT_TRUE(made) << made.error();
  const auto document = open(*made);
  ASSERT_TRUE(document);
  ASSERT_EQ(poppler_document_get_n_pages(document.get()), 2);
  for (int index = 0; index < 2; ++index) {
    Owned<PopplerPage> page(poppler_document_get_page(document.get(), index));
    double width = 0;
    double height = 0;
    poppler_page_get_size(page.get(), &width, &height);
    EXPECT_DOUBLE_EQ(width, 600);
    EXPECT_DOUBLE_EQ(height, 760);
  }
  const std::string first = text_of(document.get(), 0);
  const std::string second = text_of(document.get(), 1);
  for (const char* words : {"春天的诗", "第 1 页，共 2 页", "春晓", "孟浩然", "春眠不觉晓", "花落知多少"}) {
    EXPECT_NE(first.find(words), std::string::npos) << words << " in " << first;
  }
  for (const char* words : {"第 2 页，共 2 页", "咏柳", "贺知章", "二月春风似剪刀"}) {
    EXPECT_NE(second.find(words), std::string::npos) << words << " in " << second;
  }
  EXPECT_EQ(first.find("Spring"), std::string::npos);

  const auto fonts = fonts_of(document.get());
  ASSERT_FALSE(fonts.empty());
  for (const auto& [name, embedded] : fonts) {
    EXPECT_TRUE(embedded) << name;
    EXPECT_TRUE(name.find("WenKai") != std::string::npos || name.find("CJK") != std::string::npos) << name;
  }

  // Drawn again, the same bytes: a kept material keeps its digest.
  const auto again = quro_test_service::demo_pdf(2);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *made);
  EXPECT_FALSE(quro_test_service::demo_pdf(0));
}

}  // namespace demo_poem_test
