#include "native/media/screen_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <thread>

#include "native/media/screen_sources.h"
#include "native/recording/gst_kit.h"

namespace kelu_media {

struct ScreenCapture::State {
  native::gst::Pipeline pipeline;
  PictureHandler on_picture;
  EndHandler on_end;
  std::atomic<bool> ended{false};
  std::jthread watcher;

  void end() {
    if (!ended.exchange(true) && on_end) on_end();
  }
};

namespace {

GstFlowReturn on_screen_sample(GstAppSink* sink, gpointer data) {
  auto* state = static_cast<ScreenCapture::State*>(data);
  native::gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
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
  GstElement* pipeline = gst_pipeline_new("screen-share");
  GstElement* grab = native::gst::make("ximagesrc");
  GstElement* convert = native::gst::make("videoconvert");
  GstElement* rate = native::gst::make("videorate");
  GstElement* shape = native::gst::make("capsfilter");
  GstElement* sink = native::gst::make("appsink");
  auto state = std::make_shared<State>();
  state->pipeline = native::gst::Pipeline(pipeline);
  state->on_picture = std::move(on_picture);
  state->on_end = std::move(on_end);
  GstElement* all[] = {grab, convert, rate, shape, sink};
  for (GstElement* element : all) {
    if (element == nullptr) {
      for (GstElement* other : all) {
        if (other != nullptr) gst_object_unref(gst_object_ref_sink(other));
      }
      return nullptr;
    }
  }
  gst_bin_add_many(GST_BIN(pipeline), grab, convert, rate, shape, sink, nullptr);
  if (!display.empty()) g_object_set(grab, "display-name", display.c_str(), nullptr);
  g_object_set(grab, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
  if (source.type == kSourceWindow) {
    g_object_set(grab, "xid", static_cast<guint64>(source.window), nullptr);
  } else if (source.width > 0 && source.height > 0) {
    g_object_set(grab, "startx", static_cast<guint>(source.x), "starty", static_cast<guint>(source.y), "endx",
                 static_cast<guint>(source.x + static_cast<std::int32_t>(source.width) - 1), "endy",
                 static_cast<guint>(source.y + static_cast<std::int32_t>(source.height) - 1), nullptr);
  }
  native::gst::CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "framerate",
                                                GST_TYPE_FRACTION, fps, 1, nullptr));
  g_object_set(shape, "caps", caps.get(), nullptr);
  g_object_set(sink, "sync", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
  if (!gst_element_link_many(grab, convert, rate, shape, sink, nullptr)) return nullptr;
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &on_screen_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, state.get(), nullptr);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return nullptr;
  // The bus tells of a source that went away (an error) or ran out.
  state->watcher = std::jthread([raw = state.get()](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (auto message = raw->pipeline.pop(static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS),
                                           std::chrono::milliseconds(100))) {
        raw->end();
        return;
      }
    }
  });
  return std::unique_ptr<ScreenCapture>(new ScreenCapture(std::move(state)));
}

ScreenCapture::~ScreenCapture() {
  state_->ended = true;  // a stop on purpose is no loss of the source
  state_->watcher.request_stop();
  if (state_->watcher.joinable()) state_->watcher.join();
  state_->pipeline.stop();
}

}  // namespace kelu_media
