// The board's web pages and courseware: one native view per web object,
// created, placed and masked while painting; the material controls'
// actions; courseware pages, turns, reloads, sound and access; the shared
// web materials; and the web half of the 33 ms poll with the page messages.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "control/courseware/document.h"
#include "kit/url.h"
#include "scene/board/board.h"
#include "scene/web/sound.h"
#include "scene/web_address.h"

namespace scene {

namespace {

namespace web_address = quro_core::scene::web_address;

constexpr char kWholePageFirst[] = "请先将网页完整移入画布视野，再点击操作网页";
constexpr std::chrono::milliseconds kWebRepaintPace{250};
// Web objects beyond this number stay in the document without a view, and paint_web shows a
// message in their place. When a view is dropped, the next place_webs gives the free slot to the
// first web object that lacks one.
constexpr std::size_t kMaxWebViews = 4;

// False for courseware and also for objects that are not web pages at all, so callers need no
// separate type test.
bool web_is_plain(const model::BoardObject& object) {
  const auto* web = std::get_if<model::Web>(&object.content);
  return web != nullptr && web->kind.type == model::WebKind::Type::Plain;
}

bool web_minimized(const model::BoardModel& model, const Uuid& id) {
  return std::find(model.doc.minimized.begin(), model.doc.minimized.end(), id) != model.doc.minimized.end();
}

// Shared edges count as inside, so a page lying flush with the board's edge may still be operated.
bool web_inside(const toolkit::Bounds& r, const toolkit::Bounds& area) {
  return r.left() >= area.left() && r.top() >= area.top() && r.right() <= area.right() && r.bottom() <= area.bottom();
}

// Strict, unlike web_inside: a neighbour that only touches a page cuts no hole into it.
bool web_overlaps(const toolkit::Bounds& a, const toolkit::Bounds& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

// Rectangles that do not meet give a size of 0 instead of a negative one, which lets place_webs
// recognise a page out of view by its clip size alone.
toolkit::Bounds web_intersection(const toolkit::Bounds& a, const toolkit::Bounds& b) {
  const float left = std::max(a.left(), b.left());
  const float top = std::max(a.top(), b.top());
  const float right = std::min(a.right(), b.right());
  const float bottom = std::min(a.bottom(), b.bottom());
  return {{left, top}, {std::max(0.0f, right - left), std::max(0.0f, bottom - top)}};
}

// The kinds of object that cut holes into pages below them. Other content above a page, such as
// ink, does not.
bool web_is_material(const model::Content& content) {
  return std::holds_alternative<model::Pdf>(content) || std::holds_alternative<model::Image>(content) ||
         std::holds_alternative<model::Video>(content) || std::holds_alternative<model::Web>(content);
}

// FNV-1a over the floats' bits and their number.
std::uint64_t web_hole_digest(const std::vector<float>& values) {
  std::uint64_t hash = 1469598103934665603ULL;
  auto mix = [&](std::uint64_t word) {
    for (int i = 0; i < 8; ++i) {
      hash ^= (word >> (i * 8)) & 0xFF;
      hash *= 1099511628211ULL;
    }
  };
  // Hashes the exact bits, so a hole that moves by a fraction of a point counts as a change. The
  // number of values goes in last.
  for (float value : values) mix(std::bit_cast<std::uint32_t>(value));
  mix(values.size());
  return hash;
}

// Tells a page its sound unless it is the default (full volume, on, shown).
void web_restore_sound(const web::Runtime& runtime) {
  // A page starts at full volume by itself, so the default needs no message. Minimizing counts as
  // muting here but leaves runtime.muted alone, so the user's own choice survives it.
  if (!runtime.muted && runtime.percent == 100 && !runtime.minimized) return;
  runtime.view.call(web::Sound{runtime.percent, runtime.muted || runtime.minimized}.message());
}

}  // namespace

// Returns positions in the object list from the bottom of the board to the top; they hold only
// until that list changes. Minimized plain pages are left out and so lose their view in
// reconcile_webs, while minimized courseware stays listed and keeps its page.
std::vector<std::size_t> Board::web_places() const {
  std::vector<std::size_t> found;
  for (std::size_t index = 0; index < model.doc.objects.size(); ++index) {
    const model::BoardObject& object = model.doc.objects[index];
    if (!std::holds_alternative<model::Web>(object.content)) continue;
    if (web_is_plain(object) && web_minimized(model, object.id)) continue;
    found.push_back(index);
  }
  return found;
}

std::vector<const model::BoardObject*> Board::web_objects() const {
  std::vector<const model::BoardObject*> found;
  for (const std::size_t index : web_places()) found.push_back(&model.doc.objects[index]);
  return found;
}

void Board::reconcile_webs() { reconcile_webs(web_places()); }

// Drops the views of web objects no longer listed and ends the interaction if its page is among
// them. It creates nothing: a view needs a window, so that is left to place_webs.
void Board::reconcile_webs(std::span<const std::size_t> places) {
  IdSet present;
  for (const std::size_t index : places) present.insert(model.doc.objects[index].id);
  std::erase_if(webs, [&](const auto& entry) { return !present.contains(entry.first); });
  if (interactive && !present.contains(*interactive)) interactive.reset();
}

namespace {

// The native page lies in whole points (rounded half away from zero, as the
// web layer lays it out), so what the board leaves open for it is exactly
// those points: edges at fractions of a point would leave the pieces drawn
// around the page meeting in seams the window's background shows through.
toolkit::Bounds page_points(const toolkit::Bounds& r) {
  // The edges are rounded, not the size. A page from 10.4 to 20.6 becomes 10 to 21, 11 wide,
  // whereas rounding its width of 10.2 would give 10 and leave a gap on the right.
  const float left = std::round(r.left());
  const float top = std::round(r.top());
  return {{left, top}, {std::round(r.right()) - left, std::round(r.bottom()) - top}};
}

}  // namespace

std::vector<std::pair<std::size_t, toolkit::Bounds>> Board::place_webs(toolkit::Window& window, toolkit::Context<Board>& cx) {
  return place_webs(web_places(), window, cx);
}

// Creates missing views and gives each one its mask, position, input mode and, for courseware, its
// sound when minimizing changes. It returns the object index and rectangle of the pages the board
// must leave open. paint_web and clip_under_pages work from such a list in web_cuts.
std::vector<std::pair<std::size_t, toolkit::Bounds>> Board::place_webs(std::span<const std::size_t> places, toolkit::Window& window,
                                                                       toolkit::Context<Board>&) {
  std::vector<std::pair<std::size_t, toolkit::Bounds>> cuts;
  const auto& objects = model.doc.objects;
  const bool idle = std::holds_alternative<model::gesture::Idle>(model.gesture());
  for (const std::size_t index : places) {
    const model::BoardObject& object = objects[index];
    const auto* web = std::get_if<model::Web>(&object.content);
    auto found = webs.find(object.id);
    if (found == webs.end() && webs.size() < kMaxWebViews) {
      auto view = web::View::create(web->url, web->kind, false, window, *web_native);
      if (view) {
        web::Runtime runtime{.state = {}, .address = web->url, .kind = web->kind, .view = std::move(*view), .snapshot = nullptr};
        found = webs.emplace(object.id, std::move(runtime)).first;
      } else {
        // Nothing is stored after a failed creation, so the object counts as having no view and
        // the next pass tries again.
        notice = view.error();
      }
    }
    // A minimized object has no frame: it is placed hidden.
    const auto frame = model.doc.frame(object);
    // The empty rectangle leads to an empty clip, and so to shown being false. The object still
    // goes through the rest of the loop, because its native view has to be told to hide.
    const toolkit::Bounds r = frame ? screen_rect(*frame) : toolkit::Bounds{};
    const toolkit::Bounds clip = web_intersection(r, bounds);
    const bool minimized = web_minimized(model, object.id);
    bool shown = false;
    bool taking = false;
    // A page that failed to load has nothing to show but white: the board
    // draws its error in its place until the next navigation clears it.
    const bool failed = found != webs.end() && !found->second.state.error.empty() && !found->second.snapshot;
    if (clip.size.width > 1 && clip.size.height > 1 && !model.erasing(object.id)) {
      shown = !minimized && !failed;
      if (shown && model.tool() == Tool::Select) {
        // A plain page takes input only after web_action made it interactive and while it lies
        // wholly inside the board. Courseware takes it with Operate access, and only while no
        // gesture is running, so a drag across the page stays with the board.
        if (web->kind.type == model::WebKind::Type::Plain) {
          taking = interactive == object.id && web_inside(r, bounds);
        } else if (auto access = web_access.find(object.id); access != web_access.end()) {
          taking = access->second == web::Access::Operate && idle;
        }
      }
    }
    // Pages are laid out 1024 wide and scaled to fit. An object of 512 by 300 with a page height
    // of 768 has ratios 0.5 and 0.39, so the page becomes 400 by 300 with 56 free on either side.
    const float height = found != webs.end() ? static_cast<float>(found->second.view.page_height()) : 768.0f;
    const float by_height = r.size.height / height;
    float s = std::isnan(by_height) ? r.size.width / 1024 : std::min(r.size.width / 1024, by_height);
    // Written as a negated test so that NaN also becomes 0; a plain s <= 0 would let it through.
    if (!(s > 0)) s = 0;
    const toolkit::Bounds c{{r.origin.x + (r.size.width - 1024 * s) / 2, r.origin.y + (r.size.height - height * s) / 2},
                            {1024 * s, height * s}};
    std::vector<float> holes;
    if (shown && s > 0) {
      // Converts a covered rectangle to the page's own units and widens it by one unit on every
      // side, so no sliver of page shows at its edge. At scale 0.5, an area starting 100 points
      // into the page and 50 wide becomes x 199, width 102. Each hole adds five floats.
      auto hole = [&](const toolkit::Bounds& h) {
        holes.insert(holes.end(), {0.0f, (h.origin.x - c.origin.x) / s - 1, (h.origin.y - c.origin.y) / s - 1,
                                   h.size.width / s + 2, h.size.height / s + 2});
      };
      for (const auto& covered : occluders->rects()) {
        if (web_overlaps(covered, c)) hole(covered);
      }
      // Later objects are drawn on top, so only those after this one can cover it. Pages above
      // count as well, which keeps overlapping pages in the board's order.
      for (std::size_t above = index + 1; above < objects.size(); ++above) {
        const model::BoardObject& other = objects[above];
        if (!web_is_material(other.content) || model.erasing(other.id)) continue;
        const auto other_frame = model.doc.frame(other);
        if (!other_frame) continue;
        const toolkit::Bounds rect = screen_rect(*other_frame);
        if (web_overlaps(rect, c)) hole(rect);
      }
    }
    if (found == webs.end()) continue;
    web::Runtime& runtime = found->second;
    const std::uint64_t digest = web_hole_digest(holes);
    // The mask is sent only when the holes differ from the last ones sent, while the position
    // below is sent on every pass.
    if (digest != runtime.mask_digest) {
      runtime.mask_digest = digest;
      web_native->mask(runtime.view.handle(), holes.data(), static_cast<std::int32_t>(holes.size()));
    }
    runtime.shown = shown;
    // 0 hides the page, 1 shows it without input, and 3 shows it and lets it take the input.
    const std::uint32_t mode = !shown ? 0 : (taking ? 3 : 1);
    web_native->place(runtime.view.handle(), mode, r.origin.x, r.origin.y, r.size.width, r.size.height, clip.origin.x,
                      clip.origin.y, clip.size.width, clip.size.height);
    // Comparing with the stored flag sends one message per change instead of one per paint.
    // Restoring the page goes back to the user's own mute setting.
    if (runtime.courseware() && minimized != runtime.minimized) {
      runtime.minimized = minimized;
      runtime.view.call(web::Sound{runtime.percent, minimized || runtime.muted}.message());
    }
    // The board leaves an opening only once the page reports itself shown. Until then paint_web
    // covers the place with a snapshot or a message, because an opening would show nothing but the
    // window behind it.
    if (shown && runtime.state.shown && !runtime.stalled) cuts.emplace_back(index, page_points(web_intersection(c, clip)));
  }
  return cuts;
}

// Code 4 starts operating a plain page, 0 ends it, and 1 reloads. For courseware a reload takes
// the path through courseware_reload, which also marks it as loading. Remaining codes go straight
// to the native view, if there is one.
void Board::web_action(const Uuid& id, std::uint32_t code, toolkit::Context<Board>& cx) {
  auto found = webs.find(id);
  const bool courseware = found != webs.end() && found->second.courseware();
  if (code == 4) {
    const model::BoardObject* object = model.doc.get(id);
    if (courseware || object == nullptr) return;
    const auto frame = model.doc.frame(*object);
    // place_webs gives input only to a page wholly inside the board. Without this test the user
    // would enter the mode and find the page not responding.
    if (!frame || !web_inside(screen_rect(*frame), bounds)) {
      show_notice(kWholePageFirst, cx);
      return;
    }
    interactive.reset();
    // Selecting the tool is part of starting: place_webs lets a page take input only under
    // Tool::Select.
    model.set_tool(Tool::Select);
    model.set_target(id);
    if (raise(id)) cx.emit(Changed{});
    interactive = id;
  } else if (code == 1 && courseware) {
    courseware_reload(id, cx);
  } else {
    if (code == 0) interactive.reset();
    if (found != webs.end() && code != 0) {
      if (code == 1) {
        // A reload asked for by the user gives a page that was given up after crashes a fresh set
        // of attempts.
        found->second.crashes_unanswered = 0;
        found->second.stalled = false;
      }
      web_native->action(found->second.view.handle(), code);
    }
  }
  cx.notify();
  cx.emit(VideoProgress{});
}

std::unordered_map<Uuid, web::State, model::UuidHash> Board::web_states() const {
  std::unordered_map<Uuid, web::State, model::UuidHash> states;
  for (const auto& [id, runtime] : webs) states.emplace(id, runtime.state);
  return states;
}

// Opens another page of courseware that already has a view. An unacceptable path, or one that
// cannot be resolved, returns before any flag is set and leaves the current page alone. Kinds
// other than Courseware receive the path as given.
void Board::courseware_open(const Uuid& id, std::string_view path) {
  auto found = webs.find(id);
  if (found == webs.end() || !found->second.courseware() || !quro_core::control::courseware::valid_path(path)) return;
  web::Runtime& runtime = found->second;
  std::string target;
  if (runtime.kind.type == model::WebKind::Type::Courseware) {
    // If the address is a folder, its index page is opened by that address itself, so the start
    // page does not end up with two different addresses.
    if (path == "index.html" && runtime.address.ends_with('/')) {
      target = runtime.address;
    } else {
      auto base = quro_core::kit::parse(web_address::scope(runtime.address));
      if (!base) return;
      auto resolved = quro_core::kit::parse(path, *base);
      if (!resolved) return;
      target = resolved->serialize();
    }
  } else {
    target = std::string(path);
  }
  // Stays set until the page connects. poll_webs then copies it into the Connect message, which
  // tells a load requested by the board from a page that connected by itself.
  runtime.loading = true;
  runtime.crashes_unanswered = 0;
  runtime.stalled = false;
  web_native->open(runtime.view.handle(), target.c_str());
}

void Board::courseware_turn(const Uuid& id, std::int32_t direction) {
  // deck has a value only if the page has a runtime and has reported its pages, so the webs.at
  // below cannot throw.
  if (!deck(id)) return;
  const web::Runtime& runtime = webs.at(id);
  if (!runtime.courseware()) return;
  nlohmann::ordered_json message = nlohmann::ordered_json::object();
  message["type"] = "turn";
  message["dir"] = direction;
  runtime.view.call(message);
}

void Board::web_check(const Uuid& id, std::uint32_t index) {
  auto found = webs.find(id);
  if (found == webs.end() || found->second.view.handle() == nullptr) return;
  web_native->check(found->second.view.handle(), index);
}

// Both flags are written by place_webs, so the answer describes the last placement. A page
// minimized since then is not hushed yet.
bool Board::courseware_hushed(const Uuid& id) const {
  auto found = webs.find(id);
  return found != webs.end() && found->second.minimized && !found->second.shown;
}

// Clears the crash count, unlike the automatic reload in poll_webs, which must keep it to ever
// reach its limit.
void Board::courseware_reload(const Uuid& id, toolkit::Context<Board>& cx) {
  auto found = webs.find(id);
  if (found == webs.end() || !found->second.courseware()) return;
  found->second.loading = true;
  found->second.crashes_unanswered = 0;
  found->second.stalled = false;
  web_native->action(found->second.view.handle(), 1);
  cx.notify();
}

void Board::install_shared_web(const Uuid& asset, std::string address, model::WebKind kind, toolkit::Context<Board>& cx) {
  // The address is copied here, not moved, because the loop below still needs it for the matching
  // objects.
  web_sources.insert_or_assign(asset, std::pair{address, kind});
  for (auto& object : model.doc.objects) {
    const auto* image = std::get_if<model::Image>(&object.content);
    // A shared page sits in the layout as an image with the same asset until its address arrives.
    // Replacing the content keeps the object's id; the view itself is made by place_webs at a
    // later paint.
    if (image != nullptr && image->asset == asset) object.content = model::Web{asset, address, kind};
  }
  model.doc.rewrote_objects();
  cx.notify();
}

void Board::retain_shared_webs(const IdSet& keep, toolkit::Context<Board>&) {
  std::erase_if(web_sources, [&](const auto& entry) { return !keep.contains(entry.first); });
  reconcile_webs();
}

// Keeps the user's setting apart from what the page is told. Setting 60 percent with sound on
// while minimized sends 60 and muted; restoring the page sends 60 with sound on, without the user
// doing anything.
void Board::set_courseware_sound(const Uuid& id, bool muted, std::uint8_t percent, toolkit::Context<Board>& cx) {
  auto found = webs.find(id);
  if (found == webs.end() || !found->second.courseware()) return;
  web::Runtime& runtime = found->second;
  runtime.muted = muted;
  runtime.percent = std::min<std::uint8_t>(percent, 100);
  runtime.view.call(web::Sound{runtime.percent, muted || runtime.minimized}.message());
  cx.notify();
}

void Board::set_courseware_access(std::unordered_map<Uuid, web::Access, model::UuidHash> table, toolkit::Context<Board>& cx) {
  // An unchanged table costs no redraw, so the caller may pass it repeatedly.
  if (table == web_access) return;
  if (interactive) {
    auto entry = table.find(*interactive);
    // A page the new table does not list is treated like one that may only be watched: the
    // interaction ends.
    if (entry == table.end() || entry->second == web::Access::Watch) interactive.reset();
  }
  web_access = std::move(table);
  cx.notify();
}

// Nothing is returned until the courseware has connected and reported at least one page. The
// current page comes from the document, the number of pages from the runtime. Without an access
// entry the deck is not operable.
std::optional<web::Deck> Board::deck(const Uuid& id) const {
  auto found = webs.find(id);
  if (found == webs.end() || found->second.pages == 0) return std::nullopt;
  web::Deck deck;
  if (auto page = model.doc.web_pages.find(id); page != model.doc.web_pages.end()) deck.page = page->second;
  deck.pages = found->second.pages;
  auto access = web_access.find(id);
  deck.operable = access != web_access.end() && access->second == web::Access::Operate;
  return deck;
}

std::optional<web::State> Board::plain_web(const Uuid& id) const {
  auto found = webs.find(id);
  if (found == webs.end() || found->second.courseware()) return std::nullopt;
  return found->second.state;
}

// True on a board without web pages. Otherwise every listed page needs a view, no error and a
// snapshot, so a page left without a view by the limit keeps this false.
bool Board::web_ready() const {
  const auto objects = web_objects();
  return std::all_of(objects.begin(), objects.end(), [&](const model::BoardObject* object) {
    auto found = webs.find(object->id);
    return found != webs.end() && found->second.state.ready && found->second.state.error.empty() && found->second.snapshot;
  });
}

// Reads the state, snapshot and messages of each view. Selecting the touched page and emitting the
// messages wait until after the loop, so that nothing they set off can change webs while it is
// being walked.
void Board::poll_webs(toolkit::Context<Board>& cx) {
  if (webs.empty()) return;
  bool changed_any = false;
  std::optional<Uuid> pointed;
  std::vector<web::CoursewareMessage> collected;
  for (auto& [id, runtime] : webs) {
    web::State fresh = runtime.view.state();
    const web::State& old = runtime.state;
    if (fresh.error != old.error || fresh.ready != old.ready || fresh.interactive != old.interactive ||
        fresh.shown != old.shown || fresh.frames != old.frames || fresh.crashes != old.crashes) {
      changed_any = true;
    }
    if (fresh.crashes != old.crashes && !runtime.stalled) {
      // Once per crash; a page that keeps crashing before it ever connects
      // is left showing its error until it is opened again.
      ++runtime.crashes_unanswered;
      // Below the limit the page is reloaded at once and the count kept. At the limit it is marked
      // stalled, which ends the automatic reloads and makes paint_web show the error instead of an
      // old picture.
      if (runtime.crashes_unanswered >= web::kCrashLimit) {
        runtime.stalled = true;
      } else {
        runtime.loading = true;
        web_native->action(runtime.view.handle(), 1);
      }
    }
    // These two must be worked out before the state is replaced: old refers to runtime.state, so
    // afterwards the new state would be compared with itself.
    const bool became_ready = fresh.ready && !old.ready;
    const bool new_frames = fresh.frames != old.frames;
    runtime.state = std::move(fresh);
    if (became_ready && runtime.courseware()) web_restore_sound(runtime);
    if (new_frames) {
      const std::int32_t height = runtime.view.page_height();
      if (height > 0) {
        // 4096 bytes are one row of 1024 pixels at 4 bytes each, so a page 768 high needs
        // 3,145,728 bytes.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(height) * 4096);
        const std::int32_t copied = web_native->frame(runtime.view.handle(), pixels.data(), static_cast<std::uint32_t>(pixels.size()));
        // If nothing was copied or the picture cannot be built, the previous snapshot stays, and
        // paint_web still has something to draw.
        if (copied >= 1) {
          if (auto raster = pdf::raster_from_bgra(1024, static_cast<std::uint32_t>(height), std::move(pixels))) {
            runtime.snapshot = pdf::into_image(std::move(*raster));
            changed_any = true;
          }
        }
      }
    }
    if (!runtime.courseware()) continue;
    // Empties the queue on each poll. A message that cannot be decoded is skipped without holding
    // up those behind it.
    while (auto text = runtime.view.poll()) {
      auto posted = web::decode(*text, runtime.kind, runtime.address);
      if (!posted) continue;
      if (posted->pointer) pointed = id;
      if (posted->connect) {
        // A page that connects has started afresh and lost its sound setting, so it is sent again.
        // Having connected, it also starts with a clean crash count.
        web_restore_sound(runtime);
        runtime.pages = posted->pages;
        // The flag has to be copied into the message before the next statement clears it.
        if (auto* connect = std::get_if<web::message::Connect>(&*posted->message)) connect->loaded = runtime.loading;
        runtime.loading = false;
        runtime.crashes_unanswered = 0;
        changed_any = true;
      }
      if (posted->message) collected.push_back({std::move(*posted->message), id});
    }
  }
  if (pointed) {
    ++web_pointers;
    cx.emit(web::WebPointer{});
    if (model.tool() == Tool::Select && model.target() != pointed) {
      // Open text and a running gesture belong to the object selected so far, so they are finished
      // before the target moves to the touched page.
      commit_text(cx);
      finish_gesture();
      model.set_target(pointed);
      if (raise(*pointed)) cx.emit(Changed{});
      changed_any = true;
    }
  }
  for (auto& message : collected) cx.emit(std::move(message));
  if (changed_any) {
    cx.emit(VideoProgress{});
    cx.notify();
  }
  const Instant now = cx.app().clock().now();
  const bool any_shown = std::any_of(webs.begin(), webs.end(), [](const auto& entry) { return entry.second.state.shown; });
  // A page being operated is redrawn on every poll. Other visible pages only cause a redraw once
  // 250 ms have passed since the last one made here.
  if (interactive || (any_shown && now - web_painted_at >= kWebRepaintPace)) {
    web_painted_at = now;
    cx.notify();
  }
}

}  // namespace scene

namespace scene {

namespace {

constexpr std::uint32_t kWebLetterbox = 0x24282D;

// Must give the same rectangle as the fitting in place_webs, or the bars painted around a page
// would not meet its edges. A scale that is not positive, NaN included, becomes 0 and gives an
// empty rectangle.
toolkit::Bounds web_fitted(const toolkit::Bounds& o, float width, float height) {
  const float sx = o.size.width / width;
  const float sy = o.size.height / height;
  float scale = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
  if (!(scale > 0)) scale = 0;
  const toolkit::Size size{width * scale, height * scale};
  return {{o.origin.x + (o.size.width - size.width) / 2, o.origin.y + (o.size.height - size.height) / 2}, size};
}

}  // namespace

// The openings left for pages at or above the given position, taken from web_cuts and so as recent
// as the last placement.
std::vector<toolkit::Bounds> Board::pages_from(std::size_t from) const {
  std::vector<toolkit::Bounds> found;
  for (const auto& [index, rect] : web_cuts) {
    if (index >= from) found.push_back(rect);
  }
  return found;
}

// Restricts drawing to the parts of clip not covered by pages above the object. True means that
// the Cairo state was saved and the caller has to restore it after drawing; false means nothing
// was touched.
bool Board::clip_under_pages(std::size_t index, const toolkit::Bounds& clip, toolkit::Painter& painter) const {
  const std::vector<toolkit::Bounds> above = pages_from(index + 1);
  if (above.empty()) return false;
  cairo_t* cr = painter.native();
  cairo_save(cr);
  // cairo_clip uses the current path, so leftovers from earlier drawing must go first. If pages
  // cover the whole area no rectangle is added, and the empty clip then suppresses all drawing.
  cairo_new_path(cr);
  // Disjoint pieces, so the winding rule keeps each one whole.
  for (const auto& piece : subtract(clip, above)) cairo_rectangle(cr, piece.origin.x, piece.origin.y, piece.size.width, piece.size.height);
  cairo_clip(cr);
  return true;
}

// Draws one of three things: only the bars around a live native page, the last snapshot, or a text
// on white saying why there is no picture.
void Board::paint_web(const model::BoardObject& object, std::size_t index, const toolkit::Bounds& o, toolkit::Window& window) {
  toolkit::Painter& painter = window.painter();
  auto found = webs.find(object.id);
  // Asks web_cuts and not runtime.shown, because a page may already be meant to show without
  // having appeared yet.
  const bool shown = std::any_of(web_cuts.begin(), web_cuts.end(), [&](const auto& cut) { return cut.first == index; });
  if (found != webs.end() && shown) {
    const auto height = static_cast<float>(found->second.view.page_height());
    const toolkit::Bounds c = web_fitted(o, 1024, height);
    const std::array<toolkit::Bounds, 1> content{page_points(c)};
    // Nothing is painted where the page lies, since the native view shows through there. Cutting
    // out the rounded rectangle makes the bars meet the page without a seam.
    for (const auto& piece : subtract(o, content)) painter.paint_quad({piece, {}, toolkit::rgb(kWebLetterbox), {}, {}});
    return;
  }
  painter.paint_quad({o, {}, toolkit::rgb(0xFFFFFF), {}, {}});
  if (found == webs.end()) {
    label("最多同时打开 4 个网页", window, o.origin.x + 12, o.origin.y + 24, kLabelOnWhite);
    return;
  }
  const web::Runtime& runtime = found->second;
  // A stalled page skips its snapshot, so its error becomes visible instead of a picture that
  // looks as if the page still worked.
  if (runtime.snapshot && !runtime.stalled) {
    painter.paint_raster(*runtime.snapshot,
                         web_fitted(o, static_cast<float>(runtime.snapshot->width), static_cast<float>(runtime.snapshot->height)),
                         toolkit::ObjectFit::Fill);
    return;
  }
  label(runtime.state.error.empty() ? std::string("正在打开网页…") : runtime.state.error, window, o.origin.x + 12, o.origin.y + 24,
        kLabelOnWhite);
}

}  // namespace scene
