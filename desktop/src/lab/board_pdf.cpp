// Opening PDFs on the lab board and making the pictures of their pages in
// the background, one at a time, keeping the three most recently shown.
//
// Results come back through weak handles and are applied only while they
// belong to the latest open (`generation`). A page job also carries the
// document it rendered: a picture asked for while a newer open was still
// loading is made from the document then on show, and is dropped when that
// document has been replaced meanwhile.
#include <cstdio>
#include <utility>
#include <variant>

#include "lab/board.h"
#include "pdf/backend.h"
#include "pdf/raster.h"

namespace lab {

namespace {

constexpr std::size_t kKeptPictures = 3;

const void* document_of(const pdf::Data& data) {
  return std::visit([](const auto& shared) -> const void* { return shared.get(); }, data.value);
}

quro_core::Result<Picture> render_page(const pdf::Source& source, std::size_t index) {
  if (index >= source.page_sizes.size()) return quro_core::fail("PDF 页码无效");
  const pdf::PixelSize size = picture_size(source.page_sizes[index]);
  auto raster = pdf::backend::render(source.data, index, size.width, size.height);
  if (!raster) return quro_core::fail(std::move(raster).error());
  return pdf::into_image(std::move(*raster));
}

quro_core::Result<LoadedPdf> load(const std::optional<std::filesystem::path>& path) {
  auto source = path ? pdf::Source::open(*path) : pdf::Source::demo();
  if (!source) return quro_core::fail(std::move(source).error());
  if (source->page_sizes.empty()) return quro_core::fail("PDF 页码无效");
  auto first = render_page(*source, 0);
  if (!first) return quro_core::fail(std::move(first).error());
  return LoadedPdf{std::move(*source), std::move(*first)};
}

}  // namespace

void Board::open_pdf(std::optional<std::filesystem::path> path, toolkit::Context<Board>& cx) {
  invalidate(cx);
  const std::uint64_t wanted = ++generation;
  status = "正在读取 PDF…";
  summary(cx);
  load_pdf(std::move(path), wanted, cx);
}

void Board::load_pdf(std::optional<std::filesystem::path> path, std::uint64_t wanted, toolkit::Context<Board>& cx) {
  cx.app().background_run([path = std::move(path)] { return load(path); },
                          [weak = cx.weak_entity(), wanted](quro_core::Result<LoadedPdf> result, toolkit::App& app) {
                            (void)weak.update(app, [&](Board& board, toolkit::Context<Board>& inner) {
                              board.apply_load(wanted, std::move(result), inner);
                            });
                          });
}

void Board::apply_load(std::uint64_t wanted, quro_core::Result<LoadedPdf> result, toolkit::Context<Board>& cx) {
  if (generation != wanted) return;
  if (!result) {
    status = result.error();
    if (pdf) pdf->pending = false;
    summary(cx);
    cx.notify();
    return;
  }
  invalidate(cx);
  // The painter keeps no copy of a raster, so the old pictures go with
  // their view.
  pdf.reset();
  std::vector<XY> sizes;
  sizes.reserve(result->source.page_sizes.size());
  for (const auto& size : result->source.page_sizes) sizes.push_back({size.width, size.height});
  model = quro_core::model::BoardModel::for_pdf(sizes);
  status = result->source.name;
  const std::size_t pages = result->source.page_sizes.size();
  pdf = PdfView{std::move(result->source), {}, false};
  pdf->cache.emplace_back(0, std::move(result->first));
  failed_page.reset();
  stroke_key.reset();
  reset_view(cx);
  std::fprintf(stderr, "PDF_LOADED_OK: %zu pages\n", pages);
  summary(cx);
  cx.notify();
}

void Board::request_pdf_page(toolkit::Context<Board>& cx) {
  if (!pdf) return;
  const std::size_t shown = model.page();
  for (auto entry = pdf->cache.begin(); entry != pdf->cache.end(); ++entry) {
    if (entry->first != shown) continue;
    auto kept = std::move(*entry);
    pdf->cache.erase(entry);
    pdf->cache.push_back(std::move(kept));
    return;
  }
  if (pdf->pending) return;
  if (failed_page == shown) return;
  pdf->pending = true;
  pdf::Source copy = pdf->source;
  const pdf::Data document = copy.data;
  cx.app().background_run(
      [copy = std::move(copy), shown] { return render_page(copy, shown); },
      [weak = cx.weak_entity(), wanted = generation, document, shown](quro_core::Result<Picture> result, toolkit::App& app) {
        (void)weak.update(app, [&](Board& board, toolkit::Context<Board>& inner) {
          board.apply_page(wanted, document, shown, std::move(result), inner);
        });
      });
}

void Board::apply_page(std::uint64_t wanted, const pdf::Data& document, std::size_t index,
                       quro_core::Result<Picture> result, toolkit::Context<Board>& cx) {
  if (generation != wanted || !pdf) return;
  if (document_of(document) != document_of(pdf->source.data)) return;
  pdf->pending = false;
  if (result) {
    pdf->cache.emplace_back(index, std::move(*result));
    while (pdf->cache.size() > kKeptPictures) pdf->cache.pop_front();
    status = pdf->source.name;
  } else {
    failed_page = index;
    status = result.error();
  }
  request_pdf_page(cx);
  summary(cx);
  cx.notify();
}

}  // namespace lab
