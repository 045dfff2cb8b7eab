/*
 * Implements the platform seam in memory: a window is little more than its size, origin,
 * visibility and waiting path prompt. The platform passes its own display options to each window
 * it opens. The window reports resizes to its delegate and fetches frames from it, but only when
 * asked. The loop has no events to wait for, so it steps the driver until that has nothing left to
 * do or quit() is called.
 */
#include <algorithm>
#include <cstring>

#include "toolkit/platform/platform.h"

namespace toolkit {

namespace {

class HeadlessWindow final : public PlatformWindow {
 public:
  HeadlessWindow(const PlatformWindowOptions& options, const HeadlessOptions& headless, PlatformWindowDelegate& delegate)
      : delegate_(delegate), scale_(headless.scale_factor), visible_(options.visible) {
    size_ = options.maximized ? headless.display : options.size;
    if (options.min_size) {
      // The minimum applies to a maximized window too, and is settled before the origin because
      // centring needs the final size.
      size_.width = std::max(size_.width, options.min_size->width);
      size_.height = std::max(size_.height, options.min_size->height);
    }
    if (options.maximized) {
      origin_ = {};
    } else if (options.centered) {
      // A default 800 × 600 window on the default 1920 × 1080 display lands at (560, 240). A
      // window larger than the display gets a negative origin.
      origin_ = {(headless.display.width - size_.width) / 2, (headless.display.height - size_.height) / 2};
    } else {
      origin_ = options.origin.value_or(Point{});
    }
  }

  Size content_size() const override { return size_; }
  float scale_factor() const override { return scale_; }
  Bounds screen_bounds() const override { return {origin_, size_}; }
  void set_title(std::string_view) override {}
  void set_min_size(Size) override {}
  void set_size(Size size) override {
    // Stored before the delegate hears of it, so content_size() already agrees inside on_resize.
    size_ = size;
    delegate_.on_resize(size_, scale_);
  }
  void show() override { visible_ = true; }
  void hide() override { visible_ = false; }
  bool visible() const override { return visible_; }
  void activate() override {}
  bool request_frame() override { return false; }
  void set_cursor(CursorStyle) override {}
  bool coalesces_pointer_motion() const override { return false; }
  // There is no system picker without a display; the window counts the requests.
  void show_character_palette() override {}
  quro_core::Result<Raster> capture() override {
    if (closed_) return quro_core::fail("window not found");
    // The delegate draws here if it needs to, so a capture can cause a frame as well as read one.
    auto frame = delegate_.on_draw();
    if (!frame || frame->pixels == nullptr) return quro_core::fail("the window has not drawn a frame yet");
    Raster raster;
    raster.width = frame->width;
    raster.height = frame->height;
    raster.stride = frame->stride;
    // Copied because the frame's pixels last only until the next draw. The cast widens the
    // product, so a large frame's byte count is not computed in int.
    raster.pixels.assign(frame->pixels, frame->pixels + static_cast<std::size_t>(frame->stride) * frame->height);
    return raster;
  }
  // There is no panel to show: the prompt waits, readable, for a test to
  // answer it through the window.
  void show_path_prompt(const PathPrompt& prompt, std::function<void(PathAnswer)>) override { prompt_ = prompt; }
  std::optional<PathPrompt> path_prompt() const override { return prompt_; }
  void close_path_prompt() override { prompt_.reset(); }
  void close() override {
    closed_ = true;
    prompt_.reset();
  }

 private:
  // Kept by reference: the delegate must still exist whenever set_size or capture is called.
  PlatformWindowDelegate& delegate_;
  Size size_;
  Point origin_;
  float scale_;
  bool visible_;
  bool closed_ = false;
  std::optional<PathPrompt> prompt_;
};

class HeadlessPlatform final : public Platform {
 public:
  explicit HeadlessPlatform(HeadlessOptions options) : options_(options) {}

  std::string_view name() const override { return "headless"; }
  quro_core::Result<std::unique_ptr<PlatformWindow>> open_window(const PlatformWindowOptions& options,
                                                                 PlatformWindowDelegate& delegate) override {
    return std::unique_ptr<PlatformWindow>(std::make_unique<HeadlessWindow>(options, options_, delegate));
  }
  std::optional<Bounds> primary_display() const override { return Bounds{{0, 0}, options_.display}; }
  std::optional<Bounds> work_area() const override { return options_.work_area; }
  void run(LoopDriver& driver) override {
    // Cleared so that a quit from an earlier run does not end this one at once.
    quit_ = false;
    driver.launch();
    while (!quit_) {
      // quit_ is tested between steps, so a quit() made during a step lets that step finish.
      if (!driver.step_without_events()) break;
    }
  }
  void quit() override { quit_ = true; }
  void wake() override {}
  void activate() override {}
  void write_to_clipboard(const ClipboardItem& item) override { clipboard_ = item; }
  void open_url(const std::string&, std::function<void(std::string)> failed) override {
    // The refusal is reported before open_url returns, on the caller's thread.
    if (options_.open_refusal && failed) failed(*options_.open_refusal);
  }
  std::optional<ClipboardItem> read_from_clipboard() override {
    if (!clipboard_ || clipboard_->empty()) return std::nullopt;
    return clipboard_;
  }

 private:
  HeadlessOptions options_;
  std::optional<ClipboardItem> clipboard_;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<Platform> headless_platform(HeadlessOptions options) { return std::make_unique<HeadlessPlatform>(options); }

}  // namespace toolkit
