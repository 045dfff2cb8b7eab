#include "native/media/screen_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <mutex>
#include <optional>
#include <thread>

#include "native/gst_kit.h"
#include "native/media/screen_sources.h"
#include "native/media/window_watch.h"

// Last: Xlib's macros (None, Status…) would break the headers above.
#include <X11/Xlib.h>

namespace kelu_media {

struct ScreenCapture::State {
  native::gst::Pipeline pipeline;
  PictureHandler on_picture;
  EndHandler on_end;
  // Held while a picture is handed over and while the capture ends, so no
  // picture follows the end.
  std::mutex mutex;
  bool ended = false;
  std::jthread watcher;

  void end() {
    {
      std::lock_guard guard(mutex);
      if (ended) return;
      ended = true;
    }
    if (on_end) on_end();
  }
};

namespace {

// A shared window can close at any moment; ximagesrc then asks X about a
// window that is gone. Those answers end the capture (its bus reports
// them); they must not end the process, as Xlib's default handler would.
XErrorHandler previous_x_handler = nullptr;

int tolerate_vanished_windows(Display* display, XErrorEvent* event) {
  if (event->error_code == BadWindow || event->error_code == BadDrawable || event->error_code == BadMatch) return 0;
  // ximagesrc's damage and shared-memory requests about the gone window.
  if (event->request_code >= 128) return 0;
  return previous_x_handler != nullptr ? previous_x_handler(display, event) : 0;
}

GstFlowReturn on_screen_sample(GstAppSink* sink, gpointer data) {
  auto* state = static_cast<ScreenCapture::State*>(data);
  native::gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
  std::lock_guard guard(state->mutex);
  if (!sample || state->ended) return GST_FLOW_OK;
  const GstStructure* shape = gst_caps_get_structure(gst_sample_get_caps(sample.get()), 0);
  int width = 0, height = 0;
  gst_structure_get_int(shape, "width", &width);
  gst_structure_get_int(shape, "height", &height);
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  GstMapInfo map;
  if (width <= 0 || height <= 0 || buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_OK;
  const std::size_t stride = map.size / static_cast<std::size_t>(height);
  if (stride >= static_cast<std::size_t>(width) * 4) {
    state->on_picture(CapturedPicture{.pixels = {map.data, map.size},
                                      .stride = stride,
                                      .width = static_cast<std::uint32_t>(width),
                                      .height = static_cast<std::uint32_t>(height)});
  }
  gst_buffer_unmap(buffer, &map);
  return GST_FLOW_OK;
}

}  // namespace

std::unique_ptr<ScreenCapture> ScreenCapture::start(const std::string& display, const ScreenSource& source, int fps,
                                                    PictureHandler on_picture, EndHandler on_end) {
  if (!native::gst::start() || fps <= 0) return nullptr;
  static std::once_flag handler_once;
  std::call_once(handler_once, [] { previous_x_handler = XSetErrorHandler(tolerate_vanished_windows); });
  GstElement* pipeline = gst_pipeline_new("screen-share");
  GstElement* grab = native::gst::make("ximagesrc");
  GstElement* convert = native::gst::make("videoconvert");
  GstElement* scale = native::gst::make("videoscale");
  GstElement* rate = native::gst::make("videorate");
  GstElement* shape = native::gst::make("capsfilter");
  GstElement* sink = native::gst::make("appsink");
  auto state = std::make_shared<State>();
  state->pipeline = native::gst::Pipeline(pipeline);
  state->on_picture = std::move(on_picture);
  state->on_end = std::move(on_end);
  GstElement* all[] = {grab, convert, scale, rate, shape, sink};
  for (GstElement* element : all) {
    if (element == nullptr) {
      for (GstElement* other : all) {
        if (other != nullptr) gst_object_unref(gst_object_ref_sink(other));
      }
      return nullptr;
    }
  }
  gst_bin_add_many(GST_BIN(pipeline), grab, convert, scale, rate, shape, sink, nullptr);
  if (!display.empty()) g_object_set(grab, "display-name", display.c_str(), nullptr);
  g_object_set(grab, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
  if (source.type == kSourceWindow) {
    g_object_set(grab, "xid", static_cast<guint64>(source.window), nullptr);
  } else if (source.width > 0 && source.height > 0) {
    g_object_set(grab, "startx", static_cast<guint>(source.x), "starty", static_cast<guint>(source.y), "endx",
                 static_cast<guint>(source.x + static_cast<std::int32_t>(source.width) - 1), "endy",
                 static_cast<guint>(source.y + static_cast<std::int32_t>(source.height) - 1), nullptr);
  }
  // A screen larger than the share's picture (1920 x 1080) is scaled down
  // to fit, keeping its shape; smaller ones pass as they are.
  native::gst::CapsPtr caps(gst_caps_new_simple(
      "video/x-raw", "format", G_TYPE_STRING, "BGRA", "framerate", GST_TYPE_FRACTION, fps, 1, "width",
      GST_TYPE_INT_RANGE, 1, kShareLargestWidth, "height", GST_TYPE_INT_RANGE, 1, kShareLargestHeight,
      "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
  g_object_set(shape, "caps", caps.get(), nullptr);
  g_object_set(sink, "sync", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
  if (!gst_element_link_many(grab, convert, scale, rate, shape, sink, nullptr)) return nullptr;
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &on_screen_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, state.get(), nullptr);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return nullptr;
  // The bus tells of a source that went away (an error) or ran out.
  // ximagesrc goes on after its window closed, so the watcher also asks X
  // whether the window still exists, on an xcb connection of its own: no
  // Xlib on this thread (see window_watch.h).
  const std::uint64_t window = source.type == kSourceWindow ? source.window : 0;
  state->watcher = std::jthread([raw = state.get(), display, window](std::stop_token stop) {
    std::optional<WindowWatch> watch;
    if (window != 0) watch.emplace(display);
    while (!stop.stop_requested()) {
      if (watch && watch->ask(window) == WindowAnswer::Gone) {
        raw->end();
        return;
      }
      if (auto message = raw->pipeline.pop(
              static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION),
              std::chrono::milliseconds(100))) {
        // The stop's wake-up only ends the wait.
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_APPLICATION) continue;
        raw->end();
        return;
      }
    }
  });
  return std::unique_ptr<ScreenCapture>(new ScreenCapture(std::move(state)));
}

ScreenCapture::~ScreenCapture() {
  {
    std::lock_guard guard(state_->mutex);
    state_->ended = true;  // a stop on purpose is no loss of the source
  }
  state_->watcher.request_stop();
  // The watcher waits on the bus; a message wakes it at once, so a stop
  // (on the UI thread, when a recording or a share ends) does not wait
  // out its period.
  if (GstElement* pipeline = state_->pipeline.get()) {
    native::gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline));
    if (bus) gst_bus_post(bus.get(), gst_message_new_application(GST_OBJECT(pipeline), gst_structure_new_empty("wake")));
  }
  if (state_->watcher.joinable()) state_->watcher.join();
  state_->pipeline.stop();
}

}  // namespace kelu_media
