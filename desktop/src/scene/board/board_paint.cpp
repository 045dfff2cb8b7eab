// Board painting: the background, every visible object in z-order with
// placeholders for missing content, live strokes and remote texts between
// the objects, focus decorations, the selection on top; then cache pruning.
// `paint` reads as its steps; the walk that finds the visible objects is
// kept from frame to frame until the document reports a change or the view
// moves, so a frame that changes no object (a selection, an eraser sweep
// going on) reads none of them.
#include <cairo.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <numeric>
#include <cstdio>

#include "scene/board/board.h"
#include "scene/model/placer.h"
#include "scene/viewport.h"

namespace scene {

namespace {

namespace viewport = quro_core::scene::viewport;
namespace gesture = model::gesture;

constexpr std::uint32_t kBackground = 0x24282D;
constexpr std::uint32_t kLoadingImage = 0x34413A;
constexpr std::uint32_t kFocus = 0x87B8DD;
constexpr std::uint32_t kHandleFill = 0xF4F8FC;
constexpr std::uint32_t kHandleBorder = 0x4D7396;

void paint_fill(toolkit::Painter& painter, const toolkit::Bounds& rect, std::uint32_t color) {
  painter.paint_quad({rect, {}, toolkit::rgb(color), {}, {}});
}

void paint_outline(toolkit::Painter& painter, const toolkit::Bounds& rect, float radius, float width, toolkit::Rgba color) {
  painter.paint_quad({rect, {radius, radius, radius, radius}, std::nullopt, {width, width, width, width}, color});
}

// A dashed outline: the toolkit's quads have solid borders only.
void paint_dashed(toolkit::Painter& painter, const toolkit::Bounds& rect, float radius, float width, toolkit::Rgba color) {
  cairo_t* cr = painter.native();
  cairo_save(cr);
  cairo_new_path(cr);
  painter.rounded_rectangle(rect, {radius, radius, radius, radius});
  const double dash[] = {4, 3};
  cairo_set_dash(cr, dash, 2, 0);
  painter.stroke(color, width, toolkit::LineCap::Butt, toolkit::LineJoin::Miter);
  cairo_restore(cr);
}

// Drawn in a rectangle, kept whole and centred.
toolkit::Bounds paint_fitted(const toolkit::Bounds& o, int width, int height) {
  const float sx = o.size.width / static_cast<float>(width);
  const float sy = o.size.height / static_cast<float>(height);
  const float scale = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
  const toolkit::Size size{static_cast<float>(width) * scale, static_cast<float>(height) * scale};
  return {{o.origin.x + (o.size.width - size.width) / 2, o.origin.y + (o.size.height - size.height) / 2}, size};
}

// Visible means overlapping or touching the bounds.
bool paint_meets(const toolkit::Bounds& a, const toolkit::Bounds& b) {
  return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

toolkit::Bounds paint_intersection(const toolkit::Bounds& a, const toolkit::Bounds& b) {
  const float left = std::max(a.left(), b.left());
  const float top = std::max(a.top(), b.top());
  const float right = std::min(a.right(), b.right());
  const float bottom = std::min(a.bottom(), b.bottom());
  return {{left, top}, {std::max(0.0f, right - left), std::max(0.0f, bottom - top)}};
}

}  // namespace

void Board::label(std::string text, toolkit::Window& window, float x, float y, std::uint32_t colour) {
  toolkit::TextRun run;
  run.length = text.size();
  run.font = toolkit::Font{".AppleSystemUIFont", toolkit::FontWeight::normal()};
  run.color = toolkit::rgb(colour);
  toolkit::TextLayoutOptions options;
  options.font_size = 12;
  options.line_height = 18;
  const toolkit::TextLayout layout = window.app().text_system().layout(text, std::span(&run, 1), options);
  if (!layout.valid()) {
    std::fprintf(stderr, "SCENE_TEXT_ERROR %s\n", "text could not be shaped");
    return;
  }
  layout.paint(window.painter(), {x, y}, toolkit::rgb(colour));
}

void Board::paint_copy(ScaledPage& entry, const std::shared_ptr<const toolkit::Raster>& raster, toolkit::Bounds rect,
                       toolkit::Painter& painter) {
  entry.used = paint_count + 1;
  // Whole device pixels, at a whole device-pixel origin: the copy lands
  // pixel for pixel.
  const float scale = painter.scale();
  const int width = static_cast<int>(std::lround(rect.size.width * scale));
  const int height = static_cast<int>(std::lround(rect.size.height * scale));
  // Past the raster's own size a resampled copy only costs memory.
  if (width <= 0 || height <= 0 || width > raster->width || height > raster->height) {
    painter.paint_raster(*raster, rect, toolkit::ObjectFit::Fill);
    return;
  }
  const toolkit::Bounds snapped{{std::round(rect.origin.x * scale) / scale, std::round(rect.origin.y * scale) / scale},
                                {static_cast<float>(width) / scale, static_cast<float>(height) / scale}};
  // At its own size the raster itself lands pixel for pixel: a copy would
  // only double what it holds.
  if (width == raster->width && height == raster->height) {
    entry.scaled.reset();
    painter.paint_raster(*raster, snapped, toolkit::ObjectFit::Fill);
    return;
  }
  const bool same_source = !entry.from.owner_before(raster) && !raster.owner_before(entry.from) && !entry.from.expired();
  if (!same_source || !entry.scaled || entry.scaled->width != width || entry.scaled->height != height) {
    entry.from = raster;
    entry.scaled = std::make_shared<const toolkit::Raster>(toolkit::scale_raster(*raster, width, height));
  }
  painter.paint_raster(*entry.scaled, snapped, toolkit::ObjectFit::Fill);
}

// What a frame found among the objects, kept for the frames after while
// the document reports no change and the view stands still: a board may
// hold a hundred thousand strokes, and reading each one a frame would cost
// more than drawing what changed.
struct Board::FrameWalk {
  // The visible objects, bottom first, with their board frames; whether
  // each is an ink object below its layer's topmost one (which paints
  // nothing at its own level); the visible PDFs (positions in `visible`);
  // the level of each ink layer's topmost stroke; and the web pages' places
  // in the document.
  std::vector<std::pair<const model::BoardObject*, model::Frame>> visible;
  std::vector<std::uint8_t> inner_ink;
  std::vector<std::size_t> pdfs;
  std::unordered_map<ink_tiles::LayerKey, std::size_t, ink_tiles::LayerKeyHash> layer_levels;
  std::vector<std::size_t> web_places;

  // What it was found from. The document's revision covers its objects;
  // the list's storage and length catch a writer that forgot to say it
  // rewrote them; the rest sits beside the objects and is written directly.
  std::uint64_t revision = 0;
  const model::BoardObject* storage = nullptr;
  std::size_t count = 0;
  toolkit::Bounds bounds;
  float zoom = 0;
  model::XY pan;
  std::vector<Uuid> minimized;
  std::unordered_map<Uuid, std::uint64_t, model::UuidHash> web_pages;
  std::vector<std::pair<Uuid, quro_core::scene::pdf_view::Anchor>> views;
  bool found = false;

  // Whether it still holds what a walk of `model` in `area` would find.
  [[nodiscard]] bool holds(const model::BoardModel& model, toolkit::Bounds area,
                           const std::vector<std::pair<Uuid, quro_core::scene::pdf_view::Anchor>>& now) const {
    const model::Document& doc = model.doc;
    return found && storage == doc.objects.data() && count == doc.objects.size() && bounds == area && zoom == model.zoom() &&
           pan == model.pan() && minimized == doc.minimized && web_pages == doc.web_pages && views == now &&
           doc.revision() == revision;
  }
  // Notes what a walk just made was found from.
  void found_from(const model::BoardModel& model, toolkit::Bounds area,
                  std::vector<std::pair<Uuid, quro_core::scene::pdf_view::Anchor>> now) {
    const model::Document& doc = model.doc;
    revision = doc.revision();
    storage = doc.objects.data();
    count = doc.objects.size();
    bounds = area;
    zoom = model.zoom();
    pan = model.pan();
    minimized = doc.minimized;
    web_pages = doc.web_pages;
    views = std::move(now);
    found = true;
  }
};

// Where live content goes in z-order (levels of the visible list), asked
// only when there is some.
struct Board::LiveSlots {
  std::vector<std::size_t> previews;
  std::optional<std::size_t> gesture;
  std::vector<std::size_t> texts;
};

namespace {

std::vector<std::pair<Uuid, quro_core::scene::pdf_view::Anchor>> paint_views(const model::Document& doc) {
  std::vector<std::pair<Uuid, quro_core::scene::pdf_view::Anchor>> views;
  views.reserve(doc.views.size());
  for (const auto& [id, view] : doc.views) views.emplace_back(id, view.anchor());
  std::sort(views.begin(), views.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return views;
}

}  // namespace

void Board::paint(toolkit::Bounds area, toolkit::Window& window, toolkit::Context<Board>& cx) {
  const Instant painted_from = cx.app().clock().now();
  begin_frame(area, cx);
  const FrameWalk& walk = walk_objects(cx);
  place_pages(walk, window, cx);
  request_pages(walk, cx);
  const LiveSlots slots = live_slots(walk);
  paint_levels(walk, slots, window, cx);
  prune_caches(painted_from, cx);
  ++paint_count;
}

void Board::begin_frame(toolkit::Bounds area, toolkit::Context<Board>& cx) {
  if (!(area.size.width == bounds.size.width) || !(area.size.height == bounds.size.height)) {
    ++resized_events;
    cx.emit(Resized{});
  }
  bounds = area;
  model.set_viewport({area.size.width, area.size.height});
  viewport::clamp_scroll(model);
}

void Board::place_pages(const FrameWalk& walk, toolkit::Window& window, toolkit::Context<Board>& cx) {
  reconcile_webs(walk.web_places);
  if (interactive && !(model.tool() == Tool::Select && model.target() == interactive)) interactive.reset();
  web_cuts = place_webs(walk.web_places, window, cx);
  keep_polling(cx);
}

const Board::FrameWalk& Board::walk_objects(toolkit::Context<Board>& cx) {
  if (!walk_) walk_ = std::make_shared<FrameWalk>();
  FrameWalk& walk = *walk_;
  const model::Document& doc = model.doc;
  std::vector<std::pair<Uuid, quro_core::scene::pdf_view::Anchor>> views = paint_views(doc);
  if (walk.holds(model, bounds, views)) return walk;
  walk.visible.clear();
  walk.inner_ink.clear();
  walk.pdfs.clear();
  walk.layer_levels.clear();
  walk.web_places = web_places();

  // What one slice of the objects shows: the visible ones, whether each
  // is ink, the PDFs among them, and each ink layer's last (positions in
  // the slice). Reading every object is most of the walk's cost, so a
  // long board is walked in slices on the frame helpers.
  struct Walked {
    std::vector<std::pair<const model::BoardObject*, model::Frame>> visible;
    std::vector<std::uint8_t> ink;
    std::vector<std::size_t> pdfs;
    std::unordered_map<ink_tiles::LayerKey, std::size_t, ink_tiles::LayerKeyHash> tops;
  };
  constexpr std::size_t kWalkSlice = 16384;
  const auto& objects = doc.objects;
  toolkit::ThreadPool& helpers = cx.app().frame_helpers();
  const std::size_t slices = helpers.slices(objects.size(), kWalkSlice);
  std::vector<Walked> walked(slices);
  helpers.run_slices(slices, objects.size(), [&](std::size_t slice, std::size_t begin, std::size_t end) {
    Walked& into = walked[slice];
    // One placer for the slice: it finds each parent once.
    model::Placer placer(doc);
    // Strokes of one layer mostly follow each other: the last key found
    // is asked first.
    std::optional<ink_tiles::LayerKey> last_key;
    std::size_t* last_level = nullptr;
    for (std::size_t i = begin; i < end; ++i) {
      const model::BoardObject& object = objects[i];
      const auto frame = placer.frame(object);
      if (!frame || !paint_meets(screen_rect(*frame), bounds)) continue;
      const std::size_t at = into.visible.size();
      into.visible.emplace_back(&object, *frame);
      const bool is_ink = std::holds_alternative<model::Ink>(object.content);
      into.ink.push_back(is_ink ? 1 : 0);
      if (is_ink) {
        if (last_level == nullptr || !ink_tiles::in_layer(object, *last_key)) {
          ink_tiles::LayerKey key = ink_tiles::layer_key(object);
          last_level = &into.tops[key];
          last_key = std::move(key);
        }
        *last_level = at;
      } else if (std::holds_alternative<model::Pdf>(object.content)) {
        into.pdfs.push_back(at);
      }
    }
  });
  walk.visible.reserve(std::accumulate(walked.begin(), walked.end(), std::size_t{0},
                                       [](std::size_t sum, const Walked& slice) { return sum + slice.visible.size(); }));
  walk.inner_ink.reserve(walk.visible.capacity());
  for (const Walked& slice : walked) {
    const std::size_t offset = walk.visible.size();
    walk.visible.insert(walk.visible.end(), slice.visible.begin(), slice.visible.end());
    walk.inner_ink.insert(walk.inner_ink.end(), slice.ink.begin(), slice.ink.end());
    for (const std::size_t at : slice.pdfs) walk.pdfs.push_back(offset + at);
    // A later slice's last stroke of a layer lies above an earlier one's.
    for (const auto& [key, at] : slice.tops) walk.layer_levels[key] = offset + at;
  }
  for (const auto& [key, level] : walk.layer_levels) walk.inner_ink[level] = 0;
  walk.found_from(model, bounds, std::move(views));
  ++walks;
  return walk;
}

bool Board::walked(std::span<const std::pair<const model::BoardObject*, model::Frame>> objects) const {
  return walk_ && walk_->found && objects.data() == walk_->visible.data() && objects.size() == walk_->visible.size();
}

void Board::request_pages(const FrameWalk& walk, toolkit::Context<Board>& cx) {
  // One request per visible PDF page, as a copy showing that page.
  for (const std::size_t level : walk.pdfs) {
    const model::BoardObject& object = *walk.visible[level].first;
    for (const auto& [page, page_frame] : model.doc.pdf_frames(object)) {
      model::BoardObject wanted = object;
      std::get<model::Pdf>(wanted.content).page = page;
      request(wanted, cx);
    }
  }
}

Board::LiveSlots Board::live_slots(const FrameWalk& walk) const {
  LiveSlots slots;
  const auto* live_stroke = std::get_if<gesture::Stroke>(&model.gesture());
  if (remote_inks.empty() && live_stroke == nullptr && remote_texts.empty()) return slots;
  std::vector<const model::BoardObject*> listed;
  listed.reserve(walk.visible.size());
  for (const auto& entry : walk.visible) listed.push_back(entry.first);
  const IdSet pictures = model.doc.board_pictures();
  for (const auto& remote : remote_inks) {
    slots.previews.push_back(ink_tiles::layer_slot(listed, pictures, remote.preview.parent));
  }
  if (live_stroke != nullptr) {
    std::optional<Uuid> parent;
    if (live_stroke->attachment) parent = live_stroke->attachment->parent;
    slots.gesture = ink_tiles::layer_slot(listed, pictures, parent);
  }
  for (const auto& remote : remote_texts) {
    std::optional<Uuid> parent;
    if (remote.object.attachment) parent = remote.object.attachment->parent;
    slots.texts.push_back(ink_tiles::layer_slot(listed, pictures, parent));
  }
  return slots;
}

void Board::paint_levels(const FrameWalk& walk, const LiveSlots& slots, toolkit::Window& window, toolkit::Context<Board>& cx) {
  auto& tiles = ink.ink_tiles;
  tiles.tiled.clear();
  tiles.tiled_layers = 0;
  tiles.path_layers = 0;
  tiles.patched_layers = 0;

  toolkit::Painter& painter = window.painter();
  painter.push_clip(bounds);
  // Shown native pages lie beneath the interface: nothing is painted over
  // them unless it stands above them in z-order.
  for (const auto& piece : subtract(bounds, pages_from(0))) paint_fill(painter, piece, kBackground);
  const std::size_t n = walk.visible.size();
  // The levels at which live content is painted: at the others an inner
  // stroke of a layer has nothing to paint.
  std::vector<std::uint8_t> slotted(n + 1, 0);
  for (const std::size_t slot : slots.previews) slotted[std::min(slot, n)] = 1;
  for (const std::size_t slot : slots.texts) slotted[std::min(slot, n)] = 1;
  if (slots.gesture) slotted[std::min(*slots.gesture, n)] = 1;
  for (std::size_t level = 0; level <= n; ++level) {
    if (level < n && walk.inner_ink[level] != 0 && slotted[level] == 0 && model.target() != walk.visible[level].first->id) continue;
    const std::size_t index =
        level < n ? static_cast<std::size_t>(walk.visible[level].first - model.doc.objects.data()) : model.doc.objects.size();
    const std::vector<toolkit::Bounds> cuts = web_cuts.empty() ? std::vector<toolkit::Bounds>{} : pages_from(index);
    paint_previews(slots.previews, level, cuts, bounds, window, cx);
    if (slots.gesture == level) paint_gesture(cuts, bounds, window, cx);
    paint_remote_texts(slots.texts, level, cuts, bounds, window, cx);
    if (level == n) break;
    // A layer's ink is painted at its topmost stroke; the other strokes draw
    // nothing at their own level unless they carry the focus decoration.
    if (walk.inner_ink[level] != 0 && model.target() != walk.visible[level].first->id) continue;
    paint_level(walk, level, index, window, cx);
  }
  paint_selection(window);
  painter.pop_clip();
}

void Board::paint_level(const FrameWalk& walk, std::size_t level, std::size_t index, toolkit::Window& window,
                        toolkit::Context<Board>& cx) {
  const model::BoardObject& object = *walk.visible[level].first;
  const model::Frame& frame = walk.visible[level].second;
  toolkit::Bounds clip = bounds;
  if (const auto parent_clip = model.doc.clip(object)) clip = paint_intersection(screen_rect(*parent_clip), bounds);
  if (clip.empty()) return;
  toolkit::Painter& painter = window.painter();
  const toolkit::Bounds o = screen_rect(frame);
  painter.push_clip(clip);
  const bool under_page = clip_under_pages(index, clip, painter);
  std::visit(
      [&](const auto& content) {
        using Kind = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<Kind, model::Text>) {
          const bool remote = std::any_of(remote_texts.begin(), remote_texts.end(),
                                          [&](const text::RemoteText& typed) { return typed.object.id == object.id; });
          const bool editing = editor && editor->object.id == object.id;
          if (!remote && !editing) (void)paint_text_lines(object, frame, std::nullopt, window);
        } else if constexpr (std::is_same_v<Kind, model::Pdf>) {
          paint_pdf_pages(object, content, o, painter);
        } else if constexpr (std::is_same_v<Kind, model::Image>) {
          paint_fill(painter, o, kBackground);
          if (auto found = images.find(content.asset); found != images.end() && found->second) {
            paint_copy(image_scaled[content.asset], found->second,
                       paint_fitted(o, found->second->width, found->second->height), painter);
          } else if (shared_layout.contains(object.id)) {
            paint_fill(painter, o, kLoadingImage);
            label("正在加载…", window, o.origin.x + 12, o.origin.y + 20);
          }
        } else if constexpr (std::is_same_v<Kind, model::Ink>) {
          const ink_tiles::LayerKey key = ink_tiles::layer_key(object);
          if (auto found = walk.layer_levels.find(key); found != walk.layer_levels.end() && found->second == level) {
            const ink_tiles::Layer layer = ink_layer(key, walk.visible, clip, window, cx);
            paint_ink_layer(layer, walk.visible, window, cx);
          }
        } else if constexpr (std::is_same_v<Kind, model::Video>) {
          paint_video(object, o, window);
        } else if constexpr (std::is_same_v<Kind, model::Web>) {
          paint_web(object, index, o, window);
        }
      },
      object.content);
  if (under_page) cairo_restore(painter.native());
  paint_focus(object, frame, o, painter);
  painter.pop_clip();
}

void Board::paint_pdf_pages(const model::BoardObject& object, const model::Pdf& content, toolkit::Bounds o,
                            toolkit::Painter& painter) {
  painter.push_clip(paint_intersection(o, bounds));
  paint_fill(painter, o, kBackground);
  for (const auto& [page, page_frame] : model.doc.pdf_frames(object)) {
    const toolkit::Bounds page_rect = screen_rect(page_frame);
    paint_fill(painter, page_rect, 0xFFFFFF);
    auto raster = pdf_rasters.find(CacheKey{content.asset, page});
    if (raster == pdf_rasters.end()) continue;
    ++pdf_images_painted;
    if (!raster->second.first || !raster->second.first->valid()) {
      std::fprintf(stderr, "PDF_IMAGE_ERROR %s\n", "page raster missing");
      continue;
    }
    paint_copy(pdf_scaled[raster->first], raster->second.first, page_rect, painter);
  }
  painter.pop_clip();
}

void Board::paint_focus(const model::BoardObject& object, const model::Frame& frame, toolkit::Bounds o,
                        toolkit::Painter& painter) {
  // The focus decoration of a selected mark, with its handles while it can
  // be moved.
  if (model.target() != object.id || !model::is_mark(object)) return;
  paint_outline(painter, o, 0, 2, toolkit::rgb(kFocus));
  if (model.tool() != Tool::Select || object_locked(object.id)) return;
  const int steps[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  for (const auto& step : steps) {
    const model::XY point{frame.position.x + static_cast<float>(step[0]) / 2 * frame.size.x,
                          frame.position.y + static_cast<float>(step[1]) / 2 * frame.size.y};
    const toolkit::Bounds at = screen_rect({point, {0, 0}});
    painter.paint_quad({{{at.origin.x - 4, at.origin.y - 4}, {8, 8}}, {2, 2, 2, 2}, toolkit::rgb(kHandleFill), {1, 1, 1, 1},
                        toolkit::rgb(kHandleBorder)});
  }
}

void Board::prune_caches(Instant painted_from, toolkit::Context<Board>& cx) {
  auto& tiles = ink.ink_tiles;
  const bool same_objects = pruned_.revision == model.doc.revision() && pruned_.storage == model.doc.objects.data() &&
                            pruned_.count == model.doc.objects.size();
  if (!ink.meshes.empty() || !ink.paths.empty()) {
    // The caches hold a few strokes (the selected, the newest) of a board
    // of many: the document is searched for those, not copied into a set,
    // and most of its ids are told apart from them by a few bits. Strokes
    // found there at the document's revision are still there while it
    // holds: then only the ones cached since are searched for, and the
    // caches, which keep the paths of every page's strokes once drawn, are
    // not read through each frame.
    IdSet absent;
    if (same_objects) {
      for (const Uuid& id : pruned_.cached_since) {
        if (!pruned_.present.contains(id)) absent.insert(id);
      }
    } else {
      pruned_.present.clear();
      for (const auto& entry : ink.meshes) absent.insert(entry.first);
      for (const auto& entry : ink.paths) absent.insert(entry.first);
    }
    if (!absent.empty()) {
      const IdSet asked = absent;
      std::bitset<ink_paint::kIdBits> absent_bits;
      for (const Uuid& id : absent) absent_bits.set(ink_paint::id_bits(id));
      for (const auto& object : model.doc.objects) {
        if (absent_bits.test(ink_paint::id_bits(object.id)) && absent.erase(object.id) != 0 && absent.empty()) break;
      }
      for (const Uuid& id : asked) {
        if (!absent.contains(id)) pruned_.present.insert(id);
      }
      for (const Uuid& id : absent) {
        ink.meshes.erase(id);
        ink.paths.erase(id);
      }
    }
    pruned_.revision = model.doc.revision();
    pruned_.storage = model.doc.objects.data();
    pruned_.count = model.doc.objects.size();
  }
  pruned_.cached_since.clear();
  // Pictures of cut strokes and copies of pages and pictures go once a frame has not
  // shown them.
  std::erase_if(ink.cut_pictures, [&](const auto& entry) { return entry.second.used != paint_count + 1; });
  std::erase_if(pdf_scaled, [&](const auto& entry) { return entry.second.used != paint_count + 1; });
  std::erase_if(image_scaled, [&](const auto& entry) { return entry.second.used != paint_count + 1; });
  forget_tiles(cx.app().clock().now(), painted_from);
  // A layer goes with the last ink object of its key. The objects are asked
  // once a revision: a lesson's board holds a layer for each page written
  // on, and asking them for each layer every frame cost the layers times
  // the objects. A layer made at the same revision was made for objects
  // of its key that the frame showed. What each layer keeps beside it goes
  // with it then too: looking every kept entry up in the layers each frame
  // grew with the pages written on, to a third of the board's paint by a
  // lesson's seventieth minute. A frame at the same revision can leave an
  // entry of a key it made no layer for; the next revision takes it away.
  if (pruned_.layers_revision != model.doc.revision() || pruned_.layers_storage != model.doc.objects.data() ||
      pruned_.layers_count != model.doc.objects.size()) {
    std::erase_if(tiles.layers, [&](const auto& entry) {
      return std::none_of(model.doc.objects.begin(), model.doc.objects.end(), [&](const model::BoardObject& object) {
        return std::holds_alternative<model::Ink>(object.content) && ink_tiles::in_layer(object, entry.first);
      });
    });
    std::erase_if(tiles.hashes, [&](const auto& entry) { return !tiles.layers.contains(entry.first); });
    std::erase_if(tiles.sorted, [&](const auto& entry) { return !tiles.layers.contains(entry.first); });
    std::erase_if(tiles.sharp, [&](const auto& entry) { return !tiles.layers.contains(entry.first); });
    pruned_.layers_revision = model.doc.revision();
    pruned_.layers_storage = model.doc.objects.data();
    pruned_.layers_count = model.doc.objects.size();
  }
}

void Board::paint_selection(toolkit::Window& window) {
  toolkit::Painter& painter = window.painter();
  const float zoom = model.zoom();
  if (const auto* box = std::get_if<gesture::SelectBox>(&model.gesture())) {
    const toolkit::Bounds rect{{bounds.origin.x + std::min(box->press.x, box->corner.x) * zoom + model.pan().x,
                                bounds.origin.y + std::min(box->press.y, box->corner.y) * zoom + model.pan().y},
                               {std::fabs(box->corner.x - box->press.x) * zoom, std::fabs(box->corner.y - box->press.y) * zoom}};
    painter.paint_quad({rect, {2, 2, 2, 2}, toolkit::rgb(kFocus).with_alpha(0x26 / 255.0f), {}, {}});
    paint_dashed(painter, rect, 2, 1, toolkit::rgb(kFocus));
  }
  // Each selected object is found once, for its outline and the union.
  const std::vector<model::Frame> frames = model.selection_frames();
  if (const auto frame = model::BoardModel::united(frames)) {
    for (const model::Frame& shown : frames) {
      paint_outline(painter, screen_rect(shown), 2, 1, toolkit::rgb(kFocus).with_alpha(0x80 / 255.0f));
    }
    const toolkit::Bounds rect = screen_rect(*frame);
    paint_dashed(painter, {{rect.origin.x - 4, rect.origin.y - 4}, {rect.size.width + 8, rect.size.height + 8}}, 3, 1.5f,
                 toolkit::rgb(kFocus));
  }
}

// The clip of a live stroke: the bounds, narrowed to its parent and its own
// frame when it is attached to a page of an object on the board.
static toolkit::Bounds live_clip(const Board& board, const std::optional<Uuid>& parent, const model::Frame& frame,
                                 toolkit::Bounds bounds) {
  if (!parent) return bounds;
  const model::BoardObject* object = board.model.doc.get(*parent);
  if (object == nullptr) return bounds;
  toolkit::Bounds clip = bounds;
  if (const auto shown = board.model.doc.frame(*object)) clip = paint_intersection(clip, board.screen_rect(*shown));
  return paint_intersection(clip, board.screen_rect(frame));
}

void Board::paint_gesture(std::span<const toolkit::Bounds> cuts, toolkit::Bounds area, toolkit::Window& window,
                          toolkit::Context<Board>&) {
  const auto* stroke = std::get_if<gesture::Stroke>(&model.gesture());
  if (stroke == nullptr) return;
  model::Frame frame{{0, 0}, {1, 1}};
  model::XY size{1, 1};
  std::optional<Uuid> parent;
  if (stroke->attachment && stroke->parent_frame) {
    parent = stroke->attachment->parent;
    frame = *stroke->parent_frame;
    size = stroke->base;
  }
  const toolkit::Bounds clip = live_clip(*this, parent, frame, area);
  for (const auto& piece : subtract(clip, cuts)) {
    window.painter().push_clip(piece);
    paint_stroke(stroke->points, stroke->color, frame, window, stroke->width, size);
    window.painter().pop_clip();
  }
}

void Board::paint_previews(std::span<const std::size_t> slots, std::size_t level, std::span<const toolkit::Bounds> cuts,
                           toolkit::Bounds area, toolkit::Window& window, toolkit::Context<Board>&) {
  for (std::size_t i = 0; i < remote_inks.size() && i < slots.size(); ++i) {
    if (slots[i] != level) continue;
    const auto& remote = remote_inks[i];
    if (model.doc.get(remote.preview.stroke) != nullptr) continue;
    ++previews_painted;
    const model::XY size = remote.preview.parent ? remote.preview.base_size : model::XY{1, 1};
    const toolkit::Bounds clip = live_clip(*this, remote.preview.parent, remote.frame, area);
    for (const auto& piece : subtract(clip, cuts)) {
      window.painter().push_clip(piece);
      paint_stroke(remote.preview.points, remote.preview.color, remote.frame, window, remote.preview.width, size);
      window.painter().pop_clip();
    }
  }
}

}  // namespace scene
