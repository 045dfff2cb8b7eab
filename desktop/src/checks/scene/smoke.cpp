/*
 * Runs a scripted session on a board as a state machine that is polled until its last stage
 * returns true. Each poll calls smoke_step, which picks the action for the current stage; the
 * action either returns early to wait for background work, stops the check on a wrong result, or
 * sets the next stage. The stages run in the order 10, 11, 1, 2, 3, 4, 5, 6, 20, 21, and later
 * ones depend on the objects earlier ones left. SmokeState carries ids between them by position: 0
 * and 1 are the twin PDFs, 2 is the ink on the first PDF's page 1, and 3 is the ink drawn while
 * reading.
 */
#include "checks/scene/smoke.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

#include "checks/harness/run.h"
#include "checks/harness/stop.h"
#include "kit/random.h"
#include "pdf/source.h"
#include "toolkit/raster.h"

namespace scene::checks {

namespace {

using namespace std::chrono_literals;
namespace checks = workspace::checks;
using model::XY;

constexpr std::string_view kTimeout = "scene smoke timeout at {}";

// Board units to the view point the model's gestures take.
XY view_point(const Board& b, XY p) {
  // Scale first, then shift. With zoom 2 and pan (5, 0), board point (10, 10) becomes (25, 20).
  const float zoom = b.model.zoom();
  return {p.x * zoom + b.model.pan().x, p.y * zoom + b.model.pan().y};
}

void pen_stroke(Board& b, XY from, XY to, toolkit::Context<Board>& cx) {
  // The tool has to be set before begin, and finish goes through the board rather than the model,
  // ending the gesture that begin opened. The stroke is made of just the two given points.
  b.model.set_tool(Tool::Pen);
  const XY a = view_point(b, from);
  const XY z = view_point(b, to);
  b.model.begin(a.x, a.y);
  b.model.motion(z.x, z.y);
  b.finish(cx);
}

const model::BoardObject& object_of(const Board& b, const Uuid& id, std::string_view words) {
  const model::BoardObject* object = b.model.doc.get(id);
  // The dereference below relies on stop not returning for a missing object.
  if (object == nullptr) checks::stop("assertion failed: " + std::string(words));
  return *object;
}

bool has_frame(const Board& b, const Uuid& id) {
  const model::BoardObject* object = b.model.doc.get(id);
  // False covers two cases: the object is gone, or it exists but the document gives it no frame,
  // as for ink bound to a page that is not shown.
  return object != nullptr && b.model.doc.frame(*object).has_value();
}

Uuid selected(const Board& b) { return checks::unwrap(b.model.target(), "the selected object"); }

bool bound_to_page(const model::BoardObject& ink, const Uuid& parent, std::uint64_t page) {
  return ink.attachment && ink.attachment->kind == model::AttachmentKind::Page && ink.attachment->parent == parent &&
         ink.attachment->page == page;
}

bool pdf_page_is(const Board& b, const Uuid& id, std::size_t page) {
  const auto shown = b.pdf_page(id);
  // An object without a shown page matches no page number, not even 0.
  return shown && shown->first == page;
}

// The 100 strokes of stage 3: five columns of twenty rows.
void hundred_strokes(Board& b) {
  // Integer division picks the column and the remainder the row: stroke 0 sits at (30, 420) and
  // stroke 99 at (4 * 190 + 30, 19 * 14 + 420) = (790, 686). Columns leave a gap of 24, while rows
  // are 14 apart and 26 high, so neighbours in a column overlap.
  for (int n = 0; n < 100; ++n) {
    std::vector<XY> points;
    points.reserve(80);
    for (int i = 0; i < 80; ++i) {
      // The points stay inside the 166 by 26 frame: x runs from 4 to 2 * 79 + 4 = 162, and y
      // swings by 8 around 12, between 4 and 20.
      points.push_back({static_cast<float>(2 * i + 4), static_cast<float>(8 * std::sin(0.125 * i) + 12)});
    }
    const model::Frame frame{{static_cast<float>((n / 20) * 190 + 30), static_cast<float>((n % 20) * 14 + 420)}, {166, 26}};
    (void)b.model.doc.insert(model::Ink{{166, 26}, model::SharedPoints(std::move(points)), 0x80C6A0, 2}, "pressure ink", frame,
                             std::nullopt);
  }
}

std::vector<std::optional<model::Frame>> all_frames(const Board& b) {
  std::vector<std::optional<model::Frame>> frames;
  // A missing frame is kept as an empty entry, so two lists compare object by object and also show
  // an object that gained or lost its frame.
  for (const auto& object : b.model.doc.objects) frames.push_back(b.model.doc.frame(object));
  return frames;
}

bool stage_10(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, SmokeState& state) {
  pen_stroke(b, {10, 10}, {20, 20}, cx);
  // Same path with another extension, at which the check writes no file, so this import is the one
  // that has to fail.
  std::filesystem::path missing = state.pdf;
  missing.replace_extension("missing");
  b.insert_pdf(missing, XY{80, 50}, cx);
  stage = 11;
  return false;
}

bool stage_11(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, SmokeState& state) {
  // The failed import ends in the background; until then the counts below would prove nothing. The
  // real file is then inserted at the same place as a retry.
  if (b.loading) return false;
  checks::expect(b.pdf_sources.empty(), "b.pdfs.is_empty()");
  checks::expect_eq("the stroke stays after a failed import", b.model.doc.objects.size(), std::size_t{1});
  b.insert_pdf(state.pdf, XY{80, 50}, cx);
  stage = 1;
  return false;
}

bool stage_1(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, SmokeState& state) {
  if (b.loading) return false;
  checks::expect_eq("the stroke and the PDF", b.model.doc.objects.size(), std::size_t{2});
  // The import leaves the new PDF selected, and the next insert moves the selection, so each id
  // has to be read before the following insert. The second insert is read back at once, with no
  // wait for loading, because its source is already held.
  state.ids.push_back(selected(b));
  b.resize(0.5f, cx);
  b.insert_pdf(state.pdf, XY{450, 50}, cx);
  state.ids.push_back(selected(b));
  b.resize(0.5f, cx);
  checks::expect_ne("two objects of one file", state.ids[0].to_string(), state.ids[1].to_string());
  if (b.pdf_sources.size() != 1) checks::stop("same file should share source");
  // The number is a step, not a page index: from page 0 this turns to page 1, and the same call in
  // stage 2 goes on to page 2.
  b.page(state.ids[0], 1, cx);
  pen_stroke(b, {100, 80}, {200, 180}, cx);
  // Only the two PDF ids are known here, and the stroke from stage 10 is not bound to a page, so
  // the search finds the ink just drawn.
  const Uuid ink = annotation(b, state.ids);
  checks::expect(bound_to_page(object_of(b, ink, "the new ink exists"), state.ids[0], 1),
                 "the ink is bound to page 1 of the first PDF");
  state.ids.push_back(ink);
  stage = 2;
  return false;
}

bool stage_2(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, SmokeState& state) {
  // Nothing is changed until both PDFs and the ink have been painted and no raster is under way.
  // The condition only waits; if it never holds, the run ends by timeout at stage 2.
  if (b.pdf_images_painted < 4 || b.ink_paints < 1 || !b.raster_pending.empty()) return false;
  const auto& ids = state.ids;
  checks::expect(has_frame(b, ids[2]), "b.model.doc.frame(o).is_some()");
  b.model.set_target(ids[0]);
  b.page(ids[0], 1, cx);
  // Each object of a shared source has its own page.
  if (!pdf_page_is(b, ids[0], 2) || !pdf_page_is(b, ids[1], 0)) checks::stop("turning one PDF turned its twin");
  // The ink belongs to page 1 and the object now shows page 2, so the ink still exists but has no
  // frame.
  checks::expect(!has_frame(b, ids[2]), "b.model.doc.frame(b.model.doc.get(ids[2]).unwrap()).is_none()");
  b.undo(false, cx);
  b.undo(true, cx);
  checks::expect(has_frame(b, ids[2]), "b.model.doc.frame(b.model.doc.get(ids[2]).unwrap()).is_some()");
  // Removing the selected first PDF has to take its page-bound ink along and leave the twin. The
  // undo below has to bring that ink back, which later stages need for their object count.
  b.remove(cx);
  checks::expect(b.model.doc.get(ids[2]) == nullptr, "b.model.doc.get(ids[2]).is_none()");
  checks::expect(b.model.doc.get(ids[1]) != nullptr, "b.model.doc.get(ids[1]).is_some()");
  b.undo(false, cx);
  checks::expect(b.model.doc.get(ids[2]) != nullptr, "b.model.doc.get(ids[2]).is_some()");
  const model::LiveSource source{"test", "offline"};
  const Uuid first = b.insert_live(source, std::nullopt, cx);
  const Uuid second = b.insert_live(source, std::nullopt, cx);
  // Both windows share one source, so removal has to go by window id. The second goes first, to
  // show that the remaining one is the first.
  b.remove_window(second, cx);
  if (b.model.doc.windows.size() != 1 || b.model.doc.windows.front().id != first) {
    checks::stop("one picture removed, its twin kept");
  }
  b.remove_window(first, cx);
  // An empty realtime_open skips this test, so a caller that sets no function still gets through
  // the stage.
  if (state.realtime_open && state.realtime_open(cx.app())) checks::stop("pictures must not create RTC sessions");
  stage = 3;
  return false;
}

bool stage_4(Board& b, std::int32_t& stage) {
  const std::vector<Uuid> visible = visible_inks(b);
  // Fewer than 100 visible strokes is a reason to wait, not a failure. Other visible ink may push
  // the count above 100, and each visible one then has to be placed.
  if (!b.raster_pending.empty() || visible.size() < 100) return false;
  for (const Uuid& id : visible) {
    if (!b.ink_placed(id)) return false;
  }
  stage = 5;
  return false;
}

bool stage_5(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, SmokeState& state) {
  checks::expect(b.paint_count > 4, "b.draws > 4");
  // The line's fixed texts stand for what the stages before checked: the
  // count must be the one those stages leave.
  checks::expect_eq("objects on the board before the smoke line", b.model.doc.objects.size(), std::size_t{104});
  checks::say("SCENE_SMOKE_OK objects=" + std::to_string(b.model.doc.objects.size()) +
              " pdf_paints=" + std::to_string(b.pdf_images_painted) + " ink_paints=" + std::to_string(b.ink_paints) +
              " stable_ids=true independent_pages=true delete_undo=true no_implicit_rtc=true");
  b.insert_image(state.png, cx);
  stage = 6;
  return false;
}

bool stage_6(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, SmokeState& state) {
  if (b.loading) return false;
  checks::expect_eq("pictures in the cache", b.images.size(), std::size_t{1});
  bool picture = false;
  for (const auto& object : b.model.doc.objects) picture = picture || std::holds_alternative<model::Image>(object.content);
  checks::expect(picture, "b.model.doc.objects.iter().any(|o| matches!(o.content,Content::Image{..}))");
  checks::say("SCENE_IMPORT_OK unicode_pdf=true retry_preserves_ink=true png=true");
  const Uuid item = state.ids[0];
  b.model.set_target(item);
  b.bring_front(cx);
  // Page 0 is set explicitly so that the test after the scroll has a known page to compare with.
  b.model.doc.pdf_page(item, 0);
  // The frame is copied by value, since the comparison below would otherwise test the object
  // against itself.
  const model::Frame before = object_of(b, item, "the first PDF exists").frame;
  (void)b.read_pdf(item, std::nullopt, 0, -0.55f * before.size.y, cx);
  // The scroll above covers 0.55 of the object's height, 220 units for a height of 400, enough to
  // bring the next page into view. It may move only the local view: the object's frame and its
  // stored page have to stay as they were.
  const model::BoardObject& after = object_of(b, item, "the first PDF exists");
  if (!(after.frame == before)) checks::stop("scroll changed board placement");
  const auto* pdf = std::get_if<model::Pdf>(&after.content);
  if (pdf == nullptr || pdf->page != 0) checks::stop("free reading changed classroom page");
  stage = 20;
  return false;
}

bool stage_20(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, SmokeState& state) {
  const model::BoardObject& item = object_of(b, state.ids[0], "the first PDF exists");
  const auto pages = b.model.doc.pdf_frames(item);
  if (pages.size() < 2) checks::stop("continuous scroll did not expose adjacent page");
  const Uuid asset = std::get<model::Pdf>(item.content).asset;
  if (b.pdf_rasters.empty() || !b.raster_pending.empty()) return false;
  for (const auto& [page, frame] : pages) {
    // Every page in view needs its own raster under the asset and page number, so one finished
    // page does not let the stage go on.
    if (!b.pdf_rasters.contains(CacheKey{asset, page})) return false;
  }
  const auto [last_page, last_frame] = pages.back();
  // The last page may reach beyond the object, so the stroke starts at the centre of the part
  // inside it. For an object from y 50 to 450 and a page from 400 to 800, that part is 400 to 450
  // and the stroke starts at y 425.
  const auto overlap = model::Frame::intersection(last_frame, item.frame);
  const model::Frame shown = checks::unwrap(overlap, "the last page's part inside the object");
  const XY at{shown.position.x + shown.size.x / 2, shown.position.y + shown.size.y / 2};
  pen_stroke(b, at, {at.x + 12, at.y + 8}, cx);
  // The known list already holds the ink from stage 1, so the search passes over it and returns
  // the new one.
  const Uuid ink = annotation(b, state.ids);
  checks::expect(bound_to_page(object_of(b, ink, "the new ink exists"), state.ids[0], last_page),
                 "the ink is bound to the last visible page");
  state.ids.push_back(ink);
  const auto ink_frame = b.model.doc.frame(object_of(b, ink, "the new ink exists"));
  checks::expect(ink_frame.has_value(), "b.model.doc.frame(ink).is_some()");
  checks::expect(ink_frame->contains(at), "b.model.doc.frame(ink).unwrap().contains(at)");
  stage = 21;
  return false;
}

bool stage_21(Board& b, toolkit::Context<Board>& cx, SmokeState& state) {
  // The ink has to be placed once while its page is in view; the reset below takes that page away.
  if (!b.ink_placed(state.ids.back())) return false;
  b.model.set_target(state.ids[0]);
  b.reset_pdf_reading(cx);
  // After the reset the object follows page 0 again, so ink bound to the later page must have no
  // frame.
  if (has_frame(b, state.ids[3])) checks::stop("detached-page ink leaked onto followed page");
  checks::expect(!b.pdf_reading(), "!b.pdf_reading()");
  // Fitting may change zoom and pan only, so the board frames of all objects are compared before
  // and after.
  const auto before = all_frames(b);
  b.fit_content(cx);
  if (all_frames(b) != before) checks::stop("fit changed shared object placement");
  checks::expect(std::isfinite(b.model.zoom()) && std::isfinite(b.model.pan().x) && std::isfinite(b.model.pan().y),
                 "b.model.zoom.is_finite() && b.model.pan.x.is_finite() &&\n    b.model.pan.y.is_finite()");
  checks::say("FIT_CONTENT_OK local_view_only=true");
  checks::say(
      "PDF_READING_UI_OK continuous_pages=true placement_unchanged=true classroom_page_unchanged=true "
      "ink_page_bound=true reset_follow=true");
  // The only stage that ends the run; the others return false even when they move on.
  return true;
}

}  // namespace

std::optional<Uuid> find_annotation(const Board& board, std::span<const Uuid> known) {
  for (const auto& object : board.model.doc.objects) {
    if (!std::holds_alternative<model::Ink>(object.content)) continue;
    if (!object.attachment || object.attachment->kind != model::AttachmentKind::Page) continue;
    const model::BoardObject* parent = board.model.doc.get(object.attachment->parent);
    // Ink whose parent is gone or is not a PDF does not count, even if its attachment names a
    // page.
    if (parent == nullptr || !std::holds_alternative<model::Pdf>(parent->content)) continue;
    if (std::find(known.begin(), known.end(), object.id) != known.end()) continue;
    return object.id;
  }
  return std::nullopt;
}

Uuid annotation(const Board& board, std::span<const Uuid> known) {
  return checks::unwrap(find_annotation(board, known), "the new page-bound ink");
}

std::vector<Uuid> visible_inks(const Board& board) {
  const model::Frame bounds{{board.bounds.origin.x, board.bounds.origin.y}, {board.bounds.size.width, board.bounds.size.height}};
  const float zoom = board.model.zoom();
  const XY pan = board.model.pan();
  std::vector<Uuid> visible;
  for (const auto& object : board.model.doc.objects) {
    if (!std::holds_alternative<model::Ink>(object.content)) continue;
    const auto frame = board.model.doc.frame(object);
    // Ink on a page that is not shown has no frame and cannot be visible.
    if (!frame) continue;
    // Zoom, then pan, then the board's origin in the window. With zoom 0.5, pan (10, 0) and origin
    // (100, 40), a frame at (30, 420) sized 166 by 26 lands at (125, 250) sized 83 by 13.
    const model::Frame shown{{frame->position.x * zoom + pan.x + bounds.position.x, frame->position.y * zoom + pan.y + bounds.position.y},
                             {frame->size.x * zoom, frame->size.y * zoom}};
    if (shown.overlaps(bounds)) visible.push_back(object.id);
  }
  return visible;
}

bool smoke_step(Board& board, toolkit::Context<Board>& cx, std::int32_t& stage, SmokeState& state) {
  const std::int32_t was = stage;
  bool done = false;
  switch (stage) {
    case 10: done = stage_10(board, cx, stage, state); break;
    case 11: done = stage_11(board, cx, stage, state); break;
    case 1: done = stage_1(board, cx, stage, state); break;
    case 2: done = stage_2(board, cx, stage, state); break;
    case 3:
      hundred_strokes(board);
      stage = 4;
      break;
    case 4: done = stage_4(board, stage); break;
    case 5: done = stage_5(board, cx, stage, state); break;
    case 6: done = stage_6(board, cx, stage, state); break;
    case 20: done = stage_20(board, cx, stage, state); break;
    case 21: done = stage_21(board, cx, state); break;
    default: break;
  }
  // A repaint is asked for only when the stage moved or the run ended; a poll that merely waits
  // asks for none. An unknown stage changes nothing and so runs into the timeout.
  if (done || stage != was) cx.notify();
  return done;
}

void smoke(toolkit::App& app, Harness harness) {
  app.spawn([harness](toolkit::App& cx) -> toolkit::Task<void> {
       // Shared because the step closure and this coroutine both use it: the stages fill the ids,
       // and the file paths are needed again after the run.
       auto state = std::make_shared<SmokeState>();
       // The random id keeps runs in one temporary folder apart, and the Chinese characters make
       // the import handle a path outside ASCII.
       const std::string name = "kelu-课件-" + Uuid::v4(quro_core::kit::system_random()).to_string() + ".pdf";
       // Reading the bytes as char8_t makes the path take them as UTF-8 whatever the platform's
       // narrow encoding is.
       state->pdf = std::filesystem::temp_directory_path() / std::filesystem::path(reinterpret_cast<const char8_t*>(name.c_str()));
       state->png = state->pdf;
       state->png.replace_extension("png");
       {
         const auto bytes = pdf::demo_document();
         std::ofstream file(state->pdf, std::ios::binary);
         file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
         // Closing before the test flushes the buffer, so a write that fails only at the end still
         // shows in the stream state.
         file.close();
         if (!file) checks::stop("cannot write " + state->pdf.string());
       }
       toolkit::Raster picture = toolkit::Raster::blank(64, 48);
       // Fills four bytes per pass with one colour; the at + 3 bound keeps the last write inside
       // the buffer. For 12288 bytes the last pass starts at 12284.
       for (std::size_t at = 0; at + 3 < picture.pixels.size(); at += 4) {
         picture.pixels[at] = 40;
         picture.pixels[at + 1] = 80;
         picture.pixels[at + 2] = 180;
         picture.pixels[at + 3] = 255;
       }
       checks::unwrap(toolkit::write_png(picture, state->png));
       auto media = harness.media;
       state->realtime_open = [media](toolkit::App& inner) { return media.read(inner).realtime.has_value(); };
       // The fields are given by position, in the order period, limit in seconds, timeout text and
       // first stage, so the run starts at stage 10 and not at 1.
       auto run = polled(cx, harness, PolledSettings{50ms, 25, kTimeout, 10},
                         [state](Board& b, toolkit::Window&, toolkit::Context<Board>& inner, std::int32_t& stage) {
                           return smoke_step(b, inner, stage, *state);
                         });
       checks::unwrap(co_await std::move(run));
       std::error_code removed;
       // With an error code, remove does not throw. It returns false for a file that is already
       // gone as well, so that stops the check too.
       if (!std::filesystem::remove(state->pdf, removed)) checks::stop("cannot remove " + state->pdf.string());
       if (!std::filesystem::remove(state->png, removed)) checks::stop("cannot remove " + state->png.string());
       checks::quit_after_check(cx);
     })
      .detach();
}

}  // namespace scene::checks
