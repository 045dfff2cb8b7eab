// The seam between the toolkit and a windowing system. Two platforms stand
// behind it: GTK 3 (real windows on a display or Xvfb, the GLib main loop)
// and a headless one with no display at all. Nothing here names a GTK type.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/clock.h"
#include "kit/result.h"
#include "toolkit/clipboard.h"
#include "toolkit/external_paths.h"
#include "toolkit/geometry.h"
#include "toolkit/input.h"
#include "toolkit/path_prompt.h"
#include "toolkit/raster.h"
#include "toolkit/style.h"

namespace toolkit {

// A finished frame: premultiplied BGRA in device pixels, `scale` device
// pixels per logical pixel. Valid until the next frame is drawn.
struct FrameImage {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  float scale = 1;
  // Drawn in this call rather than before it (`draw_changes`): what it
  // changed was not asked for on the screen.
  bool drawn = false;
};

struct PlatformWindowOptions {
  std::string title;
  Size size{800, 600};
  std::optional<Size> min_size;
  bool centered = true;
  std::optional<Point> origin;  // used when not centred
  bool maximized = false;
  bool visible = true;
  bool focus = true;
};

// A range of UTF-16 code units of an editable text: what input methods
// speak in. An offset inside a surrogate pair means the offset after it.
struct Utf16Range {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

// A selection: its range, and whether the caret is at its start.
struct Utf16Selection {
  Utf16Range range;
  bool reversed = false;
  friend bool operator==(const Utf16Selection&, const Utf16Selection&) = default;
};

// The focused text input of a window, as the platform's input method sees
// it: it asks about the text and applies typed and composed text. Ranges
// are UTF-16; positions and rectangles are in window pixels. Every call
// runs as one update of the application.
class PlatformInputHandler {
 public:
  virtual ~PlatformInputHandler() = default;
  // The text in `range`; `adjusted` receives the range actually covered.
  virtual std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted) = 0;
  virtual std::optional<Utf16Selection> selected_text_range() = 0;
  // The range of the unfinished composition, if one is open.
  virtual std::optional<Utf16Range> marked_text_range() = 0;
  // Ends the composition, keeping its text.
  virtual void unmark_text() = 0;
  // Inserts committed text over `range` (the composition or the selection
  // when absent).
  virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) = 0;
  // One step of a composition: `text` becomes the marked text;
  // `selection` is counted within `text`.
  virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                              std::optional<Utf16Range> selection) = 0;
  virtual std::optional<Bounds> bounds_for_range(Utf16Range range) = 0;
  virtual std::optional<std::size_t> character_index_for_point(Point point) = 0;
};

// Where an input method puts its candidate window: the handler's bounds of
// the open composition, or of the selection when nothing is composed.
std::optional<Bounds> candidate_window_bounds(PlatformInputHandler& handler);

// What a platform window reports to the toolkit. Called on the UI thread.
class PlatformWindowDelegate {
 public:
  virtual ~PlatformWindowDelegate() = default;
  virtual void on_input(const PlatformInput& input) = 0;
  // The platform is about to show the window's content: draw if needed and
  // return the frame to show.
  virtual std::optional<FrameImage> on_draw() = 0;
  // Draws now if the window needs a frame, ahead of showing it, and says
  // what of the image changed: the areas in logical pixels (none when
  // nothing was drawn), or nullopt for all of it.
  virtual std::optional<std::vector<Bounds>> draw_changes() = 0;
  virtual void on_resize(Size content_size, float scale_factor) = 0;
  // The user asked to close the window (its close button).
  virtual void on_close_requested() = 0;
  virtual void on_active_changed(bool active) = 0;
  // The focused text input, or null when keyboard focus is on no element
  // that takes text. Valid until the next call into the toolkit.
  virtual PlatformInputHandler* input_handler() = 0;
  // Files from another program are dragged over the content at `position`:
  // whether an element there takes them (the source is told copy or refuse).
  virtual bool on_external_drag_motion(Point position) = 0;
  // The drag left the content, or ended.
  virtual void on_external_drag_leave() = 0;
  // Files from another program are dropped at `position`: whether an
  // element took them (never a drop without paths).
  virtual bool on_external_drop(Point position, ExternalPaths paths) = 0;
};

// The native layers of a platform window that the desktop's platform layer
// puts its own views into (GTK widgets on GTK, absent headless). Opaque here.
enum class NativePart {
  Toplevel,  // the window itself
  Stage,     // a free-placement layer beneath the toolkit's content
  Content,   // the toolkit's own drawing surface
  Top,       // a free-placement layer above the content that only its children take input in
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
  // The native object of `part`, or null where the platform has none.
  virtual void* native_part(NativePart) const { return nullptr; }
  virtual Size content_size() const = 0;
  virtual float scale_factor() const = 0;
  // The window's rectangle on the screen, in screen points.
  virtual Bounds screen_bounds() const = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual void set_min_size(Size size) = 0;
  // Asks for a content size of `size` (at least the minimum size and 1 × 1,
  // which the caller has already ensured). The new size arrives through
  // `PlatformWindowDelegate::on_resize`, as a person's resize does: at once
  // headless, once the window system has applied it on GTK.
  virtual void set_size(Size size) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  virtual void activate() = 0;
  // Asks for `PlatformWindowDelegate::on_draw` soon (true when the platform
  // draws by itself; false when the caller must draw, as headless).
  virtual bool request_frame() = 0;
  virtual void set_cursor(CursorStyle cursor) = 0;
  // Whether the platform merges pointer motion events (it must not: every
  // position of a drag reaches the toolkit).
  virtual bool coalesces_pointer_motion() const = 0;
  // Opens the system's character picker, where there is one.
  virtual void show_character_palette() = 0;
  // What the display shows of the window's content (a read back of the
  // screen on a real display; the last frame headless).
  virtual quro_core::Result<Raster> capture() = 0;
  // Shows the system's prompt for paths over the window, without a nested
  // loop. `on_answer` runs once on the UI thread with the person's answer,
  // unless `close_path_prompt` or `close` comes first. Any prompt already
  // shown is closed unanswered first.
  virtual void show_path_prompt(const PathPrompt& prompt, std::function<void(PathAnswer)> on_answer) = 0;
  // The options of the prompt on show, if one is.
  virtual std::optional<PathPrompt> path_prompt() const = 0;
  // Closes the prompt on show without an answer.
  virtual void close_path_prompt() = 0;
  // Destroys the native window and its prompt; no delegate calls follow.
  virtual void close() = 0;
};

// How a platform drives the application's loop.
class LoopDriver {
 public:
  virtual ~LoopDriver() = default;
  // Runs once, first, on the UI thread.
  virtual void launch() = 0;
  // Runs everything ready now (tasks, due timers, effects, frames).
  virtual void tick() = 0;
  // Whether something posted waits; due timers alone wait for `wake_at`.
  virtual bool has_posted() const = 0;
  // When the loop next runs for its timers (Scheduler::wake_at): a little
  // after the earliest deadline when others follow closely.
  virtual std::optional<quro_core::kit::MonotonicTime> wake_at() const = 0;
  // Headless only: one turn of a loop with no outside events; false when
  // nothing can ever happen again.
  virtual bool step_without_events() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::string_view name() const = 0;
  virtual quro_core::Result<std::unique_ptr<PlatformWindow>> open_window(const PlatformWindowOptions& options,
                                                                         PlatformWindowDelegate& delegate) = 0;
  // The primary display's rectangle, when one is known.
  virtual std::optional<Bounds> primary_display() const = 0;
  // The part of the primary display that windows may take (without the
  // desktop's panels), in the same logical pixels as window sizes; none
  // when the platform does not know it.
  virtual std::optional<Bounds> work_area() const { return std::nullopt; }
  // Runs the loop on this thread until `quit`.
  virtual void run(LoopDriver& driver) = 0;
  virtual void quit() = 0;
  // Wakes the loop from any thread (something was posted).
  virtual void wake() = 0;
  // Brings the application to the front.
  virtual void activate() = 0;
  // The system clipboard (an in-memory one headless). Reading waits for the
  // owner's answer; an empty clipboard reads as nothing.
  virtual void write_to_clipboard(const ClipboardItem& item) = 0;
  virtual std::optional<ClipboardItem> read_from_clipboard() = 0;
  // Hands an address to the system's default handler without waiting for
  // it; `failed` gets the system's reason, from any thread, when no handler
  // could take it. Headless (the default here) opens nothing and never
  // fails.
  virtual void open_url(const std::string& url, std::function<void(std::string)> failed) {
    (void)url;
    (void)failed;
  }
};

// A platform with no display: windows are images in memory.
struct HeadlessOptions {
  Size display{1920, 1080};
  float scale_factor = 1;
  // Every address asked to open is refused with this reason, as on a
  // machine without a browser or player; none: nothing opens, silently.
  std::optional<std::string> open_refusal;
  // What `work_area` answers: none unless a test gives one.
  std::optional<Bounds> work_area;
};
std::unique_ptr<Platform> headless_platform(HeadlessOptions options = {});

// Held while platform code outside the toolkit waits in a nested loop of
// GTK's (a clipboard read): the toolkit's loop and drawing pause, and the
// windows are drawn again when it ends. Does nothing headless.
class NestedWaitGuard {
 public:
  NestedWaitGuard();
  NestedWaitGuard(const NestedWaitGuard&) = delete;
  NestedWaitGuard& operator=(const NestedWaitGuard&) = delete;
  ~NestedWaitGuard();

 private:
  bool previous_;
};

// The variables GTK must find when it starts (see gtk_platform.cpp).
// Writing the environment while another thread reads it (fontconfig and
// GStreamer both do) can crash that reader, so a program that starts
// threads before the platform calls this first; `gtk_platform` calls it
// too, and a second call changes nothing.
void set_gtk_environment();

// GTK 3 on the display named by $DISPLAY; fails when no display can be opened.
quro_core::Result<std::unique_ptr<Platform>> gtk_platform();

}  // namespace toolkit
