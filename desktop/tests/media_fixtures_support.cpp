#include "media_fixtures_support.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace media_fixtures {

void start_gstreamer() {
  static bool started = [] {
    const auto registry = std::filesystem::current_path() / "gst-registry.bin";
    setenv("GST_REGISTRY", registry.c_str(), 0);
    return gst_init_check(nullptr, nullptr, nullptr) != FALSE;
  }();
  ASSERT_TRUE(started);
}

std::filesystem::path scratch(const std::string& name) {
  const auto folder = std::filesystem::current_path() / "media-scratch" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

namespace {

// Turns the first track's matrix by a quarter (the picture is shown turned
// 90° clockwise), as phones write portrait videos. The muxer writes no
// orientation of its own.
void turn_first_track(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string_view view(bytes.data(), bytes.size());
  const auto at = view.find("tkhd");
  ASSERT_NE(at, std::string_view::npos);
  const std::size_t matrix = at - 4 + 48;  // version 0 box: the matrix follows 48 bytes of header
  ASSERT_LE(matrix + 20, bytes.size());
  const std::uint32_t values[5] = {0, 0x10000, 0, 0xffff0000u, 0};
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 4; ++b)
      bytes[matrix + static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(b)] =
          static_cast<char>((values[i] >> (24 - 8 * b)) & 0xff);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void make_clip(const std::filesystem::path& path, const Clip& clip) {
  start_gstreamer();
  const bool mp4 = clip.container == "mp4";
  std::string video = "videotestsrc num-buffers=" + std::to_string(clip.frames);
  if (clip.pattern == "solid") {
    video += " pattern=solid-color foreground-color=" + std::to_string(clip.colour);
  } else {
    video += " pattern=ball";
  }
  video += " ! video/x-raw,format=I420,width=" + std::to_string(clip.width) + ",height=" + std::to_string(clip.height) +
           ",framerate=" + std::to_string(clip.fps) + "/1";
  video += mp4 ? " ! x264enc key-int-max=15 bframes=0 speed-preset=ultrafast ! video/x-h264,profile=high ! h264parse"
               : " ! vp8enc deadline=1 keyframe-max-dist=15";
  video += " ! mux.";
  std::string sound;
  if (clip.sound) {
    const double seconds = clip.sound_seconds >= 0 ? clip.sound_seconds : static_cast<double>(clip.frames) / clip.fps;
    const int blocks = static_cast<int>(seconds * 48000 / 960 + 0.5);
    sound = " audiotestsrc samplesperbuffer=960 num-buffers=" + std::to_string(blocks);
    sound += clip.tone_hz > 0 ? " wave=sine freq=" + std::to_string(clip.tone_hz) + " volume=" + std::to_string(clip.tone_volume)
                              : " wave=silence";
    sound += " ! audio/x-raw,format=F32LE,rate=48000,channels=2 ! audioconvert";
    sound += mp4 ? " ! voaacenc bitrate=128000 ! aacparse" : " ! vorbisenc";
    sound += " ! mux.";
  }
  const std::string mux = !mp4 ? "webmmux name=mux" : clip.fragmented ? "mp4mux name=mux fragment-duration=1000" : "mp4mux name=mux";
  const std::string description = video + sound + " " + mux + " ! filesink location=\"" + path.string() + "\"";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  ASSERT_NE(pipeline, nullptr) << (error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ended = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  std::string why;
  if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* failure = nullptr;
    gst_message_parse_error(message, &failure, nullptr);
    why = failure != nullptr ? failure->message : "";
    if (failure != nullptr) g_error_free(failure);
  }
  if (message != nullptr) gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  ASSERT_TRUE(ended) << description << ": " << why;
  if (clip.quarter_turns == 1 && mp4) turn_first_track(path);
}

void truncate_copy(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t bytes) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(to, std::min(bytes, std::filesystem::file_size(from)));
}

}  // namespace media_fixtures
