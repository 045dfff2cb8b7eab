// The whiteboard view: one entity that owns a board model and everything the
// desktop needs to show and edit it: input, the element tree, painting in
// z-order, ink tiles and paths, other participants' pens, eraser trails and
// typing, and the shared-content bookkeeping that decides what this
// participant may edit.
//
// A board point p shows at bounds.origin + p × zoom + pan (the model's pan
// is the view's scroll); every pointer position is taken relative to the
// origin of `bounds`, the canvas rectangle of the last paint.
//
// Operations never fail towards their callers: unknown ids and locked
// objects are ignored, refusals become `notice` in Chinese, painting problems
// print one marker line to standard error and painting goes on.
//
// The board works alone (a board that is not shared) or under a cloud
// scene, which subscribes to its events and sets the policies and the shared
// layout. Everything runs on the UI thread; background tile renders come
// back through weak handles and are dropped once the board is gone.
//
// Parts split over files: board.cpp (state, editing operations, shared
// content), board_input.cpp (pointer and keys), board_view.cpp (element
// tree, cursors, remote pens), board_paint.cpp (painting), board_ink.cpp
// (ink layers, tiles, paths, projection, policy, remote trails),
// board_pdf.cpp (PDF items), board_pictures.cpp (pictures).
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/clock.h"
#include "pdf/source.h"
#include "scene/board/pdf_items.h"
#include "scene/board/ink_paint.h"
#include "scene/board/ink_tiles.h"
#include "scene/board/text.h"
#include "scene/live/ink_preview.h"
#include "scene/live/pen_preview.h"
#include "scene/model/board_model.h"
#include "scene/video/runtime.h"
#include "scene/video/source.h"
#include "scene/web/access.h"
#include "scene/web/message.h"
#include "scene/web/occluder.h"
#include "scene/web/runtime.h"
#include "toolkit/toolkit.h"
#include "widgets/icons.h"

namespace scene {

// The names of shared materials on the board: a material's until its
// content is known, then the PDF's or the video's.
inline constexpr std::string_view kSharedMaterialName = "课堂素材";
inline constexpr std::string_view kSharedPdfName = "课堂 PDF";
inline constexpr std::string_view kSharedVideoName = "课堂视频";

namespace model = quro_core::scene::model;
using Uuid = quro_core::kit::Uuid;
using IdSet = model::IdSet;
using Tool = quro_core::model::Tool;

// --- Events -------------------------------------------------------------------

// Any change of the document or the view state.
struct Changed {};
// Undo or redo belongs to the shared layout / shared ink history.
struct LayoutUndo {
  bool redo = false;
};
struct InkUndo {
  bool redo = false;
};
// A video player's or web view's state changed.
struct VideoProgress {};
// The local reading position of a PDF changed.
struct PdfRead {
  std::size_t page = 0;
  model::XY point;
  model::XY viewport;
  float zoom = 1;
  Uuid object;
};
// The painted size of the board changed.
struct Resized {};

// Tri-state policies: unset while the board is not part of a shared room.
enum class Policy : std::uint8_t { Unset, Refused, Allowed };

// One item of the shared layout, as the cloud scene projects it.
struct SharedItem {
  Uuid id;
  // A file (the asset version id) or, when `live`, the id of a live source.
  Uuid resource;
  bool live = false;
  model::Frame placement;
  std::string label;
};

// One eraser trail heard from another participant.
struct HeardTrail {
  Uuid id;
  float radius = 0;
  std::vector<model::XY> points;
  bool finished = false;
  IdSet erasable;
};

// A live stroke another participant is drawing, with its effective frame.
struct RemoteInk {
  quro_core::scene::ink_preview::Preview preview;
  model::Frame frame;
};

// The tri-state pointer override: unset, none, or a board point.
struct PointerOverride {
  bool set = false;
  std::optional<model::XY> point;
};

class Board {
 public:
  using Instant = quro_core::kit::MonotonicTime;

  // The board over an empty document: starts the 33 ms poll, registers the
  // release of every cached image.
  static Board create(toolkit::Context<Board>& cx);

  // The place the media session connects: its frames-changed event calls
  // this, which only repaints the live pictures (live-video windows show
  // the newest frames).
  void frames_changed(toolkit::Context<Board>& cx) { cx.notify_live(); }

  // --- editing operations -----------------------------------------------------
  void changed(toolkit::Context<Board>& cx);
  void finish(toolkit::Context<Board>& cx);
  void undo(bool redo, toolkit::Context<Board>& cx);
  void page(const Uuid& id, std::int64_t delta, toolkit::Context<Board>& cx);
  bool raise(const Uuid& id);
  Uuid insert(model::Content content, std::string name, std::optional<model::XY> position, float width, float height,
              toolkit::Context<Board>& cx);
  void remove(toolkit::Context<Board>& cx);
  void remove_object(const Uuid& id, toolkit::Context<Board>& cx);
  void resize(float factor, toolkit::Context<Board>& cx);
  void bring_front(toolkit::Context<Board>& cx);
  void set_tools(bool enabled, toolkit::Context<Board>& cx);
  Uuid insert_live(model::LiveSource source, std::optional<model::Frame> rect, toolkit::Context<Board>& cx);
  void remove_window(const Uuid& id, toolkit::Context<Board>& cx);
  void set_minimized(std::vector<Uuid> ids, toolkit::Context<Board>& cx);
  void minimize(const Uuid& id, bool minimized, toolkit::Context<Board>& cx);
  void fit_content(toolkit::Context<Board>& cx);
  void keep_selection();
  void poll(toolkit::Context<Board>& cx);
  // Starts the 33 ms poll when there are players or web views to poll and
  // it is not running; it ends by itself once there are none, so a board
  // without them wakes nobody.
  void keep_polling(toolkit::Context<Board>& cx);

  // --- shared content -----------------------------------------------------------
  void apply_shared(std::span<const SharedItem> items, bool layout_editable,
                    const std::unordered_map<Uuid, model::LiveSource, model::UuidHash>& live_sources,
                    toolkit::Context<Board>& cx);
  [[nodiscard]] bool object_locked(const Uuid& id) const;
  [[nodiscard]] std::vector<std::pair<Uuid, Uuid>> visible_shared_assets() const;
  [[nodiscard]] std::unordered_map<Uuid, std::pair<model::Frame, std::size_t>, model::UuidHash> shared_frames() const;
  [[nodiscard]] std::optional<float> content_aspect(const Uuid& id) const;

  // --- input ------------------------------------------------------------------------
  void mouse_down(const toolkit::MouseDownEvent& event, toolkit::Window& window, toolkit::Context<Board>& cx);
  void begin_press(std::optional<Uuid> hit, model::XY point, toolkit::Context<Board>& cx);
  void begin_move(const Uuid& id, std::optional<model::ResizeHandle> handle, model::XY window_point,
                  toolkit::Context<Board>& cx);
  void erase(model::XY point);
  void wheel(const toolkit::ScrollWheelEvent& event, toolkit::Context<Board>& cx);
  void key_down(const toolkit::KeyDownEvent& event, toolkit::Window& window, toolkit::Context<Board>& cx);
  void drag_continue(const toolkit::MouseMoveEvent& event, toolkit::Context<Board>& cx);
  void release(const toolkit::MouseUpEvent& event, toolkit::Context<Board>& cx);
  void show_notice(std::string text, toolkit::Context<Board>& cx);

  // Reads inside a PDF object (board_pdf.cpp); false when paging is off or
  // the object cannot be read.
  bool read_pdf(const Uuid& id, std::optional<model::PdfZoom> zoom, float dx, float dy, toolkit::Context<Board>& cx);

  // --- text editing (board_text.cpp) -------------------------------------------------
  void begin_text(std::optional<Uuid> target, model::XY point, toolkit::Window& window, toolkit::Context<Board>& cx);
  void commit_text(toolkit::Context<Board>& cx);
  void press_text(bool on_control, text::TextAction action, toolkit::Point point, toolkit::Context<Board>& cx);
  bool drag_text(const toolkit::MouseMoveEvent& event, toolkit::Context<Board>& cx);
  bool release_text(const toolkit::MouseUpEvent& event, toolkit::Context<Board>& cx);
  void text_style(text::TextAction action, toolkit::Context<Board>& cx);
  void set_text_policy(bool allowed, IdSet editable, IdSet policy, toolkit::Context<Board>& cx);
  // The box being typed here, for the room's live text follower: the
  // working object with the input's current text, and its composition.
  [[nodiscard]] std::optional<std::pair<model::BoardObject, std::optional<std::pair<std::size_t, std::size_t>>>> live_text(
      const toolkit::App& app) const;
  float paint_text_lines(const model::BoardObject& object, const model::Frame& frame,
                         std::optional<std::pair<std::size_t, std::size_t>> marked, toolkit::Window& window);
  void paint_remote_texts(std::span<const std::size_t> slots, std::size_t slot, std::span<const toolkit::Bounds> occluders,
                          toolkit::Bounds viewport, toolkit::Window& window, toolkit::Context<Board>& cx);
  void paint_remote_text(const text::RemoteText& remote, toolkit::Window& window);
  std::optional<toolkit::AnyElement> text_overlay(toolkit::Window& window, toolkit::Context<Board>& cx);
  toolkit::AnyElement text_button(text::TextAction action, workspace::ui::Icon icon, std::string tooltip, bool selected, bool disabled,
                                  toolkit::Context<Board>& cx);
  // The room view's live text follower replaces the list here (sorted by
  // object id); an equal list changes nothing.
  void set_remote_texts(std::vector<text::RemoteText> texts, toolkit::Context<Board>& cx);

  // --- element tree and painting -------------------------------------------------
  toolkit::AnyElement render(toolkit::Window& window, toolkit::Context<Board>& cx);
  void paint(toolkit::Bounds bounds, toolkit::Window& window, toolkit::Context<Board>& cx);
  // The board's light label colour, and the dark one of text on a page's
  // white ground.
  static constexpr std::uint32_t kLabelColour = 0xC5D3CA;
  static constexpr std::uint32_t kLabelOnWhite = 0x4F5D6B;
  void label(std::string text, toolkit::Window& window, float x, float y, std::uint32_t colour = kLabelColour);
  void paint_selection(toolkit::Window& window);
  struct ScaledPage;
  // A page's or a picture's raster into `rect`, through its resampled copy
  // in `entry` (marked used by this paint).
  void paint_copy(ScaledPage& entry, const std::shared_ptr<const toolkit::Raster>& raster, toolkit::Bounds rect,
                  toolkit::Painter& painter);
  void paint_gesture(std::span<const toolkit::Bounds> cuts, toolkit::Bounds bounds, toolkit::Window& window,
                     toolkit::Context<Board>& cx);
  void paint_previews(std::span<const std::size_t> slots, std::size_t level, std::span<const toolkit::Bounds> cuts,
                      toolkit::Bounds bounds, toolkit::Window& window, toolkit::Context<Board>& cx);
  [[nodiscard]] std::optional<toolkit::Bounds> covered(std::size_t skip, const toolkit::Bounds& rect) const;
  // The screen rectangle of a board frame.
  [[nodiscard]] toolkit::Bounds screen_rect(const model::Frame& frame) const;

  // --- ink -----------------------------------------------------------------------------
  ink_tiles::Layer ink_layer(const ink_tiles::LayerKey& key,
                             std::span<const std::pair<const model::BoardObject*, model::Frame>> objects,
                             toolkit::Bounds area, toolkit::Window& window, toolkit::Context<Board>& cx);
  void paint_ink_layer(const ink_tiles::Layer& layer,
                       std::span<const std::pair<const model::BoardObject*, model::Frame>> objects,
                       toolkit::Window& window, toolkit::Context<Board>& cx);
  void paint_ink(const model::BoardObject& object, const model::Frame& frame, toolkit::Window& window);
  void paint_cut(const model::BoardObject& object, std::vector<std::vector<model::XY>> pieces, const model::Frame& frame,
                 toolkit::Window& window);
  void paint_stroke(std::span<const model::XY> points, std::uint32_t color, const model::Frame& frame,
                    toolkit::Window& window, float width, model::XY size);
  // `painted_from`: when the frame just painted began.
  void forget_tiles(Instant now, Instant painted_from);
  [[nodiscard]] bool ink_placed(const Uuid& id) const;
  void project_ink(std::vector<model::BoardObject> objects, IdSet ids, toolkit::Context<Board>& cx);
  void set_ink_policy(bool allowed, IdSet editable, toolkit::Context<Board>& cx);
  void set_remote_trails(std::span<const HeardTrail> trails, toolkit::Context<Board>& cx);
  [[nodiscard]] std::vector<Uuid> settled_trails() const;

  // --- frames of the board's changes alone --------------------------------------
  // A change confined to the board's own pixels (a peer's pointer or live
  // ink, strokes that arrived, tiles that finished) redraws only the areas
  // it touches (window logical pixels), or the whole board, over the last
  // frame, when nothing else in the window changed (`Context::notify_live`).
  struct Damage {
    bool whole = false;
    std::vector<toolkit::Bounds> areas;
  };
  // `pixels_only`: the change lies in what the canvas paints from the
  // board's state alone (live ink, the own stroke under way), not in the
  // elements over it, so a frame for pictures alone paints it without
  // building the window's view again.
  void redraw_areas(std::span<const toolkit::Bounds> areas, toolkit::Context<Board>& cx, bool pixels_only = false);
  void redraw_board(toolkit::Context<Board>& cx, bool pixels_only = false);
  // What changed since the last frame took it, for a frame for pictures
  // alone (the board's area as last shown when it all did), and forgets it.
  [[nodiscard]] std::vector<toolkit::Bounds> take_damage();
  // The canvas's prepaint: reports the board to the window as a live part
  // with what changed since the last frame, and forgets it.
  void report_damage(toolkit::Bounds area, toolkit::Window& window);
  // Where a peer's pointer with its label, a peer's live ink or an ink
  // object can paint (window logical pixels).
  [[nodiscard]] toolkit::Bounds pen_reach(const quro_core::scene::pen_preview::RemotePen& pen) const;
  [[nodiscard]] std::optional<toolkit::Bounds> ink_reach(const RemoteInk& remote) const;
  [[nodiscard]] std::optional<toolkit::Bounds> object_reach(const model::BoardObject& object) const;
  // Where the own stroke under way and the pen cursor at `cursor` (window
  // logical pixels) can paint.
  [[nodiscard]] std::optional<toolkit::Bounds> gesture_reach() const;
  [[nodiscard]] static toolkit::Bounds pen_cursor_reach(toolkit::Point cursor);
  // The own stroke under way grew (the pointer, if any, now at `cursor`):
  // it, the pen cursor where it was and where it is now redraw alone, as a
  // peer's live ink does, instead of the whole window at every motion.
  // False when no stroke is under way (nothing reported).
  bool stroke_grew(std::optional<toolkit::Point> cursor, toolkit::Context<Board>& cx);
  // Whether the own stroke is under way with the left button held: its
  // motions redraw through `stroke_grew` alone.
  [[nodiscard]] bool stroke_under_way() const;
  // What a projection of the shared strokes changes: the document's order
  // before it, and the areas of the strokes that come, go or change (none
  // when one cannot be placed).
  struct InkChange {
    std::vector<Uuid> order;
    std::optional<std::vector<toolkit::Bounds>> areas;
  };
  [[nodiscard]] InkChange ink_change(std::span<const model::BoardObject> objects, const IdSet& given,
                                     const IdSet& managed) const;
  [[nodiscard]] static bool same_order(std::span<const Uuid> before, std::span<const model::BoardObject> now);
  [[nodiscard]] static bool same_ink(const model::BoardObject& a, const model::BoardObject& b);

  // --- the room view's live followers connect here -----------------------------
  // The live-ink follower replaces the remote strokes and pens through these
  // (each repaints).
  void set_remote_inks(std::vector<RemoteInk> inks, toolkit::Context<Board>& cx);
  void set_remote_pens(std::vector<quro_core::scene::pen_preview::RemotePen> pens, toolkit::Context<Board>& cx);

  // --- state --------------------------------------------------------------------------
  model::BoardModel model;
  std::optional<text::Editor> editor;
  std::vector<text::RemoteText> remote_texts;
  std::vector<RemoteInk> remote_inks;
  std::vector<quro_core::scene::pen_preview::RemotePen> remote_pens;
  // Grows with every change of `remote_pens`: a peer's pointer resting on
  // its board is kept shown, and the room follows it at frame rate only
  // while it moves.
  std::uint64_t remote_pen_changes = 0;
  std::string notice;
  std::optional<Instant> notice_at;
  toolkit::FocusHandle focus;
  ink_paint::InkCache ink;
  Instant polled_at{};
  bool polling = false;
  web::Occluders occluders = std::make_shared<web::OccluderList>();
  IdSet editable_texts;
  IdSet policy_texts;
  IdSet shared_layout;
  IdSet known_images;
  IdSet shared_inks;
  IdSet editable_inks;
  std::unordered_map<Uuid, std::shared_ptr<const toolkit::Raster>, model::UuidHash> images;
  toolkit::Bounds bounds;
  Damage damage;
  // The board as the last frame's prepaint placed it.
  struct ShownBoard {
    std::uint64_t frame = 0;
    toolkit::Bounds bounds;
    float zoom = 0;
    model::XY pan;
  };
  ShownBoard shown_board;
  std::uint64_t paint_count = 0;
  std::uint64_t pdf_images_painted = 0;
  std::uint64_t video_frames_painted = 0;
  std::uint64_t previews_painted = 0;
  // Peers' live text boxes alone (`previews_painted` also counts live ink).
  std::uint64_t remote_texts_painted = 0;
  // The text `commit_text` saved last; a blank box that saves nothing
  // leaves it.
  std::optional<Uuid> committed_text;
  std::uint64_t ink_paints = 0;
  // Grows with each frame that read every object to find what it shows;
  // the frames after reuse that while the document and the view stand
  // still (for tests and benchmarks).
  std::uint64_t walks = 0;
  std::uint64_t web_pointers = 0;
  std::uint64_t resized_events = 0;  // grows with each `Resized`; for checks
  std::optional<model::XY> pointer;
  // Where the last motion of the own stroke left the pen cursor (window
  // logical pixels), for the next motion to clear it.
  std::optional<toolkit::Point> stroke_cursor;
  // The pointer is over the board itself, not over a panel or control that
  // lies on top of it (the chat, the tools): only then is it shown to the
  // others.
  bool pointer_over = false;
  // Grows with every move, press, wheel turn and entry or exit of the
  // pointer that the board takes: the room follows the pointer at frame rate
  // while it moves, not while it rests on the board.
  std::uint64_t pointer_moves = 0;
  PointerOverride pointer_override;
  float left_inset = 0;
  bool text_undo = false;
  bool pdf_paging = true;
  std::optional<Uuid> interactive;
  bool layout_editable = false;
  bool ink_touched = false;
  bool materials_editable = false;
  bool loading = false;
  bool tools_enabled = true;
  Policy text_allowed = Policy::Unset;
  Policy ink_allowed = Policy::Unset;
  model::TextFont last_font = model::TextFont::Sans;

  // --- PDF and picture items (board_pdf.cpp, board_pictures.cpp) ---------------
  // A local PDF (the built-in document without a path), opened in the
  // background; a second insertion of the same file is immediate.
  void insert_pdf(std::optional<std::filesystem::path> path, std::optional<model::XY> position, toolkit::Context<Board>& cx);
  // Asks for the raster of `object`'s current page (the painting passes a
  // copy per visible page); nothing for other content.
  void request(const model::BoardObject& object, toolkit::Context<Board>& cx);
  // (current page, page count) of a PDF object.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> pdf_page(const Uuid& id) const;
  [[nodiscard]] bool pdf_reading() const;
  void reset_pdf_reading(toolkit::Context<Board>& cx);
  void apply_pdf_view(const Uuid& id, const quro_core::scene::pdf_view::Anchor& anchor, toolkit::Context<Board>& cx);
  void install_shared_pdf(const Uuid& asset, pdf::Source source, toolkit::Context<Board>& cx);
  // What a new shared object of `asset` shows: its loaded web page, video
  // or PDF, else a picture waiting for its pixels.
  [[nodiscard]] model::Content shared_content(const Uuid& asset) const;
  void retain_shared_pdfs(const IdSet& keep, toolkit::Context<Board>& cx);
  [[nodiscard]] std::unordered_map<Uuid, std::pair<Uuid, std::size_t>, model::UuidHash> shared_pdf_pages() const;
  void apply_shared_pages(const std::unordered_map<Uuid, std::size_t, model::UuidHash>& pages, toolkit::Context<Board>& cx);
  // A local picture file, decoded in the background.
  void insert_image(std::filesystem::path path, toolkit::Context<Board>& cx);
  // The pictures the cloud scene loaded for shared image materials.
  void shared_images(const std::unordered_map<Uuid, std::shared_ptr<const toolkit::Raster>, model::UuidHash>& loaded,
                     toolkit::Context<Board>& cx);
  // Drops the local pictures that neither the document nor its undo and
  // redo history refers to any more.
  void release_pictures();
  // Bytes held by `images` (width × height × 4 each).
  [[nodiscard]] std::size_t picture_bytes() const;

  std::unordered_map<Uuid, pdf::Source, model::UuidHash> pdf_sources;
  std::unordered_map<std::string, Uuid> pdf_paths;
  IdSet loaded_pdfs;
  std::unordered_map<CacheKey, std::pair<std::shared_ptr<const toolkit::Raster>, std::size_t>, CacheKeyHash> pdf_rasters;
  std::deque<CacheKey> raster_queue;
  // Each shown page's raster resampled to the device size it is painted
  // at: at one zoom a repaint only copies it. Tied to the raster it came
  // from, so a page rendered anew or dropped is never shown stale. Only the
  // pages of the last paint keep theirs (`used`): a page turned away from
  // keeps its raster, and its copy is made again when it comes back.
  struct ScaledPage {
    std::weak_ptr<const toolkit::Raster> from;
    std::shared_ptr<const toolkit::Raster> scaled;
    std::uint64_t used = 0;
  };
  std::unordered_map<CacheKey, ScaledPage, CacheKeyHash> pdf_scaled;
  // The same for the shown pictures, by asset: a pasted screenshot is many
  // times its shown size, and resampling it at each repaint of the board
  // under it (a stroke, a page turn, the peer's pen) cost more than all the
  // rest of the board's drawing.
  std::unordered_map<Uuid, ScaledPage, model::UuidHash> image_scaled;
  std::unordered_set<CacheKey, CacheKeyHash> raster_pending;
  std::unordered_set<CacheKey, CacheKeyHash> raster_failed;
  IdSet local_images;  // pictures inserted here (shared ones come through shared_images)
  // --- videos (board_video.cpp) and web pages and courseware (board_web.cpp) ---------
  void insert_video(const std::string& path, toolkit::Context<Board>& cx);
  // Whether a player was opened or dropped, or a shared file forgotten.
  bool reconcile_videos();
  // One poll of web views, then video players; every 33 ms.
  void poll_videos(toolkit::Context<Board>& cx);
  [[nodiscard]] std::optional<video::State> video_state(const Uuid& object) const;
  void pause_videos(toolkit::Context<Board>& cx);
  void video_action(const Uuid& object, std::uint32_t action, double value, toolkit::Context<Board>& cx);
  void set_video_sound(const Uuid& object, bool muted, std::uint8_t volume, toolkit::Context<Board>& cx);
  void apply_video_clock(const Uuid& object, bool playing, double position, toolkit::Context<Board>& cx);
  [[nodiscard]] std::unordered_map<Uuid, video::State, model::UuidHash> shared_video_states() const;
  void install_shared_video(const Uuid& asset, video::Source source, toolkit::Context<Board>& cx);
  void retain_shared_videos(const IdSet& keep, toolkit::Context<Board>& cx);

  void reconcile_webs();
  // The same for the web objects at `places` (as `web_places` finds them).
  void reconcile_webs(std::span<const std::size_t> places);
  // The web step of painting: creates, places and masks the native views;
  // answers the content rectangles of the shown pages with their z-levels
  // (document index) for cutting what is painted beneath them.
  std::vector<std::pair<std::size_t, toolkit::Bounds>> place_webs(toolkit::Window& window, toolkit::Context<Board>& cx);
  // The same for the web objects at `places`, found once for a frame.
  std::vector<std::pair<std::size_t, toolkit::Bounds>> place_webs(std::span<const std::size_t> places, toolkit::Window& window,
                                                                  toolkit::Context<Board>& cx);
  void poll_webs(toolkit::Context<Board>& cx);
  void web_action(const Uuid& id, std::uint32_t code, toolkit::Context<Board>& cx);
  [[nodiscard]] std::unordered_map<Uuid, web::State, model::UuidHash> web_states() const;
  void courseware_open(const Uuid& id, std::string_view path);
  void courseware_turn(const Uuid& id, std::int32_t direction);
  // Runs click test `index` in the object's web view (the built-in checks);
  // nothing without a view.
  void web_check(const Uuid& id, std::uint32_t index);
  [[nodiscard]] bool courseware_hushed(const Uuid& id) const;
  void courseware_reload(const Uuid& id, toolkit::Context<Board>& cx);
  void install_shared_web(const Uuid& asset, std::string address, model::WebKind kind, toolkit::Context<Board>& cx);
  void retain_shared_webs(const IdSet& keep, toolkit::Context<Board>& cx);
  void set_courseware_sound(const Uuid& id, bool muted, std::uint8_t percent, toolkit::Context<Board>& cx);
  void set_courseware_access(std::unordered_map<Uuid, web::Access, model::UuidHash> table, toolkit::Context<Board>& cx);
  [[nodiscard]] std::optional<web::Deck> deck(const Uuid& id) const;
  [[nodiscard]] std::optional<web::State> plain_web(const Uuid& id) const;
  [[nodiscard]] bool web_ready() const;
  // The web objects that keep or get a view: web content, minimized plain
  // pages left out, in document order.
  [[nodiscard]] std::vector<const model::BoardObject*> web_objects() const;
  // Their positions in the document.
  [[nodiscard]] std::vector<std::size_t> web_places() const;
  // Width over height of a video's frames or a web page, once known.
  [[nodiscard]] std::optional<float> media_aspect(const model::BoardObject& object) const;
  void paint_video(const model::BoardObject& object, const toolkit::Bounds& o, toolkit::Window& window);
  void paint_web(const model::BoardObject& object, std::size_t index, const toolkit::Bounds& o, toolkit::Window& window);
  // The content rectangles of shown pages at document index `from` or above.
  [[nodiscard]] std::vector<toolkit::Bounds> pages_from(std::size_t from) const;
  // Clips out the shown pages above document index `index` (a cairo save
  // the caller restores when true).
  bool clip_under_pages(std::size_t index, const toolkit::Bounds& clip, toolkit::Painter& painter) const;

  std::unordered_map<Uuid, video::Runtime, model::UuidHash> videos;
  std::unordered_map<Uuid, std::string, model::UuidHash> video_paths;
  std::unordered_map<Uuid, video::Source, model::UuidHash> video_sources;
  std::vector<std::uint8_t> frame_buffer;
  const video::Native* video_native = &video::system_native();
  std::unordered_map<Uuid, web::Runtime, model::UuidHash> webs;
  std::unordered_map<Uuid, std::pair<std::string, model::WebKind>, model::UuidHash> web_sources;
  std::unordered_map<Uuid, web::Access, model::UuidHash> web_access;
  Instant web_painted_at{};
  const web::Native* web_native = &web::system_native();
  std::uint64_t video_frames_dropped = 0;  // frames of a size that cannot be shown
  // Content rectangles of the pages the last placement showed.
  std::vector<std::pair<std::size_t, toolkit::Bounds>> web_cuts;

 private:
  // What a frame found among the objects, and where live content goes in
  // z-order (board_paint.cpp).
  struct FrameWalk;
  struct LiveSlots;
  // The steps of `paint`, in order: the canvas rectangle and viewport; the
  // visible objects (found again only after a change); the native web
  // pages placed; the PDF page rasters asked for; the levels of live
  // content; the objects painted level by level, bottom first, with the
  // selection on top; the caches pruned.
  void begin_frame(toolkit::Bounds area, toolkit::Context<Board>& cx);
  const FrameWalk& walk_objects(toolkit::Context<Board>& cx);
  void place_pages(const FrameWalk& walk, toolkit::Window& window, toolkit::Context<Board>& cx);
  void request_pages(const FrameWalk& walk, toolkit::Context<Board>& cx);
  [[nodiscard]] LiveSlots live_slots(const FrameWalk& walk) const;
  void paint_levels(const FrameWalk& walk, const LiveSlots& slots, toolkit::Window& window, toolkit::Context<Board>& cx);
  // One visible object at `level` (document index `index`) in its clip.
  void paint_level(const FrameWalk& walk, std::size_t level, std::size_t index, toolkit::Window& window,
                   toolkit::Context<Board>& cx);
  void paint_pdf_pages(const model::BoardObject& object, const model::Pdf& content, toolkit::Bounds o, toolkit::Painter& painter);
  void paint_focus(const model::BoardObject& object, const model::Frame& frame, toolkit::Bounds o, toolkit::Painter& painter);
  void prune_caches(Instant painted_from, toolkit::Context<Board>& cx);
  // Whether `objects` is this frame's walk's visible list (then `walks`
  // tells it apart from another walk's).
  [[nodiscard]] bool walked(std::span<const std::pair<const model::BoardObject*, model::Frame>> objects) const;
  // The layer's strokes sorted among `objects` (board_ink.cpp), the ones
  // whose cut may have changed since the last frame given in `suspects`
  // when the sort was kept.
  std::vector<const ink_tiles::Spans*> sort_layer(const ink_tiles::LayerKey& key,
                                                  std::span<const std::pair<const model::BoardObject*, model::Frame>> objects,
                                                  ink_tiles::Layer& layer, std::optional<std::vector<std::size_t>>& suspects,
                                                  toolkit::Context<Board>& cx);

  // The last frame's walk (a pointer: only board_paint.cpp knows its type).
  std::shared_ptr<FrameWalk> walk_;
  // The cached strokes last found among the objects, and at which of the
  // document's revisions (the list's storage and length beside it); the
  // strokes cached since, the only ones a frame at the same revision asks
  // about; the revision at which the ink layers were last asked for.
  struct Pruned {
    std::uint64_t revision = 0;
    const model::BoardObject* storage = nullptr;
    std::size_t count = 0;
    IdSet present;
    std::vector<Uuid> cached_since;
    std::optional<std::uint64_t> layers_revision;
    const model::BoardObject* layers_storage = nullptr;
    std::size_t layers_count = 0;
  };
  Pruned pruned_;

  Board() = default;
  [[nodiscard]] bool writing_allowed() const { return ink_allowed != Policy::Refused; }
  [[nodiscard]] model::XY canvas_point(toolkit::Point window_point) const;
  void report(toolkit::Context<Board>& cx) { changed(cx); }
  void finish_gesture();
};

// The overlay element of one remote pointer at (x, y) relative to the board.
toolkit::AnyElement remote_pen(const quro_core::scene::pen_preview::RemotePen& pen, float x, float y);

}  // namespace scene

namespace scene::ink_paint {
toolkit::AnyElement remote_eraser(std::string label, float x, float y);
}
