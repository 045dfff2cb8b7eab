#include "native/recording/probe.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "kit/log.h"
#include "native/gst_kit.h"
#include "native/media/engine.h"

namespace native {
namespace {

using Clock = std::chrono::steady_clock;

// What the streaming threads gather while the file is read through.
struct ProbeTally {
  std::mutex m;
  bool has_video = false;
  bool has_audio = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t video_frames = 0;
  std::uint64_t audio_frames = 0;
  double second_sum = 0;
  std::uint32_t second_frames = 0;
  std::vector<double> loudness;
  GstClockTime end = 0;  // latest buffer end seen, for files whose header gives no duration
  std::atomic<std::uint64_t> progress{0};
};

void probe_note_end(ProbeTally& tally, GstBuffer* buffer) {
  if (!GST_BUFFER_PTS_IS_VALID(buffer)) return;
  GstClockTime end = GST_BUFFER_PTS(buffer);
  if (GST_BUFFER_DURATION_IS_VALID(buffer)) end += GST_BUFFER_DURATION(buffer);
  tally.end = std::max(tally.end, end);
}

GstPadProbeReturn probe_count_picture(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto& tally = *static_cast<ProbeTally*>(data);
  std::lock_guard lock(tally.m);
  ++tally.video_frames;
  probe_note_end(tally, GST_PAD_PROBE_INFO_BUFFER(info));
  tally.progress.fetch_add(1);
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn probe_measure_sound(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto& tally = *static_cast<ProbeTally*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  std::lock_guard lock(tally.m);
  const std::size_t floats = map.size / sizeof(float);
  for (std::size_t i = 0; i + 1 < floats; i += 2) {
    float left = 0;
    float right = 0;
    std::memcpy(&left, map.data + i * sizeof(float), sizeof(float));
    std::memcpy(&right, map.data + (i + 1) * sizeof(float), sizeof(float));
    tally.second_sum += (static_cast<double>(left) * left + static_cast<double>(right) * right) * 0.5;
    ++tally.second_frames;
    ++tally.audio_frames;
    if (tally.second_frames == 48000) {
      tally.loudness.push_back(loudness_of(tally.second_sum / 48000.0));
      tally.second_sum = 0;
      tally.second_frames = 0;
    }
  }
  gst_buffer_unmap(buffer, &map);
  probe_note_end(tally, buffer);
  tally.progress.fetch_add(1);
  return GST_PAD_PROBE_OK;
}

// Adds `elements` to `bin`, links them in order and starts them.
GstElement* probe_chain(GstBin* bin, std::initializer_list<GstElement*> elements) {
  for (GstElement* element : elements) {
    if (element == nullptr) {
      for (GstElement* other : elements)
        if (other != nullptr) gst_object_unref(gst_object_ref_sink(other));
      return nullptr;
    }
  }
  GstElement* previous = nullptr;
  for (GstElement* element : elements) {
    gst_bin_add(bin, element);
    if (previous != nullptr) gst_element_link(previous, element);
    previous = element;
  }
  for (GstElement* element : elements) gst_element_sync_state_with_parent(element);
  return *elements.begin();
}

void probe_link_to(GstElement* head, GstPad* pad) {
  if (head == nullptr) return;
  gst::ObjectPtr<GstPad> sink(gst_element_get_static_pad(head, "sink"));
  gst_pad_link(pad, sink.get());
}

struct ProbeGraph {
  GstBin* bin;
  ProbeTally* tally;
};

void probe_on_pad(GstElement*, GstPad* pad, gpointer data) {
  auto& graph = *static_cast<ProbeGraph*>(data);
  auto& tally = *graph.tally;
  gst::CapsPtr caps = gst::pad_caps(pad);
  const std::string type = gst::media_type(caps.get());
  bool first_video = false;
  bool first_audio = false;
  {
    std::lock_guard lock(tally.m);
    if (type.starts_with("video/") && !tally.has_video) {
      first_video = tally.has_video = true;
      GstVideoInfo info;
      if (gst_video_info_from_caps(&info, caps.get())) {
        tally.width = GST_VIDEO_INFO_WIDTH(&info);
        tally.height = GST_VIDEO_INFO_HEIGHT(&info);
      }
    } else if (type.starts_with("audio/") && !tally.has_audio) {
      first_audio = tally.has_audio = true;
    }
  }
  GstElement* sink = gst::make("fakesink");
  if (sink != nullptr) g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  if (first_audio) {
    GstElement* convert = gst::make("audioconvert");
    GstElement* resample = gst::make("audioresample");
    GstElement* filter = gst::make("capsfilter");
    if (filter != nullptr) {
      gst::CapsPtr wanted(gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2"));
      g_object_set(filter, "caps", wanted.get(), nullptr);
    }
    probe_link_to(probe_chain(graph.bin, {convert, resample, filter, sink}), pad);
    if (sink != nullptr && gst_object_has_as_parent(GST_OBJECT(sink), GST_OBJECT(graph.bin))) {
      gst::ObjectPtr<GstPad> sink_pad(gst_element_get_static_pad(sink, "sink"));
      gst_pad_add_probe(sink_pad.get(), GST_PAD_PROBE_TYPE_BUFFER, probe_measure_sound, &tally, nullptr);
    }
    return;
  }
  probe_link_to(probe_chain(graph.bin, {sink}), pad);
  if (first_video && sink != nullptr) {
    gst::ObjectPtr<GstPad> sink_pad(gst_element_get_static_pad(sink, "sink"));
    gst_pad_add_probe(sink_pad.get(), GST_PAD_PROBE_TYPE_BUFFER, probe_count_picture, &tally, nullptr);
  }
}

// The queue drops a serialized query that waits behind data when the
// demuxer ends the stream before the file does (padding after the index),
// and the file reader that asked then waits for the answer for ever and
// never sends the end of the stream. The reader needs nothing negotiated
// (its allocation query finds no taker anyway), so such queries fail at
// its own pad and never enter the queue.
GstPadProbeReturn probe_refuse_serialized_query(GstPad*, GstPadProbeInfo* info, gpointer) {
  return GST_QUERY_IS_SERIALIZED(GST_PAD_PROBE_INFO_QUERY(info)) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// filesrc ! decodebin, its pads handled by `on_pad`; none when the file
// cannot be opened or GStreamer lacks a piece. With `pushed` a queue feeds
// the decoder, so the demuxer reads in the queue's thread rather than in a
// task of its own: decodebin drops an error its demuxer posts while being
// started, which a demuxer with its own task can do for a file it gives up
// on at once, leaving the pipeline waiting for ever.
gst::Pipeline probe_pipeline(const std::string& path, GCallback on_pad, gpointer data, bool pushed) {
  if (!gst::start() || path.empty()) return {};
  GstElement* pipeline = gst_pipeline_new(nullptr);
  gst::Pipeline owner(pipeline);
  GstElement* source = gst::make("filesrc");
  GstElement* queue = pushed ? gst::make("queue") : nullptr;
  GstElement* decode = gst::make("decodebin");
  if (source == nullptr || decode == nullptr || (pushed && queue == nullptr)) {
    for (GstElement* element : {source, queue, decode})
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    return {};
  }
  g_object_set(source, "location", path.c_str(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, decode, nullptr);
  if (pushed) {
    gst_bin_add(GST_BIN(pipeline), queue);
    if (!gst_element_link_many(source, queue, decode, nullptr)) return {};
    gst::ObjectPtr<GstPad> read(gst_element_get_static_pad(source, "src"));
    gst_pad_add_probe(read.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, probe_refuse_serialized_query, nullptr, nullptr);
  } else if (!gst_element_link(source, decode)) {
    return {};
  }
  g_signal_connect(decode, "pad-added", on_pad, data);
  return owner;
}

}  // namespace

double loudness_of(double mean_square) {
  return std::round(100.0 * std::log10(std::max(mean_square, 1e-10))) / 10.0;
}

quro_core::Result<RecordMeasures> measure_recording(const std::string& path, std::chrono::milliseconds limit) {
  const auto refuse = quro_core::fail(std::string(kRecordProbeError));
  ProbeTally tally;
  gst::Pipeline pipeline;
  ProbeGraph graph{nullptr, &tally};
  pipeline = probe_pipeline(path, G_CALLBACK(probe_on_pad), &graph, true);
  if (!pipeline) return refuse;
  graph.bin = pipeline.bin();
  if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return refuse;
  // The whole read has a deadline, and so has any stretch without progress,
  // should a damaged file leave a decoder waiting. Whether the file has
  // streams is judged when the decoder has shown them all, which ends the
  // pipeline's start, never by a clock: a busy machine opens a good file
  // slowly.
  // Progress is any message of the pipeline as well as any decoded buffer:
  // on a loaded machine the start (finding the type, loading and starting
  // the decoders) can go for seconds before the first buffer, and only a
  // pipeline that does nothing at all is stalled.
  const auto deadline = Clock::now() + limit;
  const auto stall_limit = std::min<Clock::duration>(limit, std::chrono::seconds(10));
  auto last_progress_at = Clock::now();
  std::uint64_t last_progress = 0;
  bool finished = false;
  while (!finished) {
    const auto now = Clock::now();
    if (now > deadline || now - last_progress_at > stall_limit) {
      std::string line = now > deadline ? "recording probe: out of time on " : "recording probe: stalled on ";
      line += path;
      quro_core::kit::log::warn(line);
      return refuse;
    }
    gst::MessagePtr message = pipeline.pop(GST_MESSAGE_ANY, std::chrono::milliseconds(100));
    if (message) tally.progress.fetch_add(1);
    const GstMessageType type = message ? GST_MESSAGE_TYPE(message.get()) : GST_MESSAGE_UNKNOWN;
    if (type == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message.get(), &error, nullptr);
      std::string line = "recording probe: ";
      line += path;
      line += ": ";
      line += error != nullptr ? error->message : "error";
      quro_core::kit::log::warn(line);
      if (error != nullptr) g_error_free(error);
      return refuse;
    }
    if (type == GST_MESSAGE_ASYNC_DONE) {
      std::lock_guard lock(tally.m);
      if (!tally.has_video && !tally.has_audio) return refuse;
    }
    if (type == GST_MESSAGE_EOS) finished = true;
    if (const std::uint64_t progress = tally.progress.load(); progress != last_progress) {
      last_progress = progress;
      last_progress_at = Clock::now();
    }
  }
  gint64 duration = -1;
  if (!gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &duration)) duration = -1;
  pipeline.stop();
  std::lock_guard lock(tally.m);
  if (!tally.has_video || !tally.has_audio) return refuse;
  RecordMeasures measures;
  measures.duration_ms = duration > 0 ? duration / GST_MSECOND : static_cast<std::int64_t>(tally.end / GST_MSECOND);
  measures.width = tally.width;
  measures.height = tally.height;
  measures.video_frames = tally.video_frames;
  measures.audio_ms = static_cast<std::int64_t>(tally.audio_frames * 1000 / 48000);
  measures.loudness = std::move(tally.loudness);
  return measures;
}

std::string measures_json(const RecordMeasures& measures) {
  std::string text = "{\"durationMs\":" + std::to_string(measures.duration_ms) +
                     ",\"width\":" + std::to_string(measures.width) + ",\"height\":" + std::to_string(measures.height) +
                     ",\"videoFrames\":" + std::to_string(measures.video_frames) +
                     ",\"audioMs\":" + std::to_string(measures.audio_ms) + ",\"loudness\":[";
  for (std::size_t i = 0; i < measures.loudness.size(); ++i) {
    if (i > 0) text += ',';
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", measures.loudness[i]);
    text += number;
  }
  return text + "]}";
}

namespace {

struct FrameGraph {
  GstBin* bin = nullptr;
  GstElement* sink = nullptr;  // the appsink of the first picture stream
  bool linked = false;
};

void frame_on_pad(GstElement*, GstPad* pad, gpointer data) {
  auto& graph = *static_cast<FrameGraph*>(data);
  gst::CapsPtr caps = gst::pad_caps(pad);
  const std::string type = gst::media_type(caps.get());
  if (type.starts_with("video/") && !graph.linked) {
    graph.linked = true;
    GstElement* convert = gst::make("videoconvert");
    GstElement* filter = gst::make("capsfilter");
    if (filter != nullptr) {
      gst::CapsPtr wanted(gst_caps_from_string("video/x-raw,format=BGRA"));
      g_object_set(filter, "caps", wanted.get(), nullptr);
    }
    if (graph.sink != nullptr) {
      probe_link_to(probe_chain(graph.bin, {convert, filter}), pad);
      gst_element_link(filter, graph.sink);
    }
    return;
  }
  GstElement* sink = gst::make("fakesink");
  if (sink != nullptr) g_object_set(sink, "sync", FALSE, nullptr);
  probe_link_to(probe_chain(graph.bin, {sink}), pad);
}

// Waits for the pipeline to settle after a state change or a seek.
bool frame_settle(const gst::Pipeline& pipeline, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    gst::MessagePtr message = pipeline.pop(
        static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS),
        std::chrono::milliseconds(100));
    if (!message) continue;
    return GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ASYNC_DONE;
  }
  return false;
}

}  // namespace

namespace {

// Copies the picture of `sample` as tight BGRA rows.
quro_core::Result<RecordPicture> frame_copy(GstSample* sample) {
  const auto none = quro_core::fail(std::string("录像在这一时刻没有画面"));
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  if (buffer == nullptr || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return none;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return none;
  RecordPicture picture;
  picture.width = GST_VIDEO_FRAME_WIDTH(&frame);
  picture.height = GST_VIDEO_FRAME_HEIGHT(&frame);
  const std::size_t row = static_cast<std::size_t>(picture.width) * 4;
  picture.bgra.resize(row * static_cast<std::size_t>(picture.height));
  const auto* pixels = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  for (std::int32_t y = 0; y < picture.height; ++y)
    std::memcpy(picture.bgra.data() + row * static_cast<std::size_t>(y), pixels + static_cast<std::ptrdiff_t>(stride) * y,
                row);
  gst_video_frame_unmap(&frame);
  return picture;
}

GstClockTime frame_end(GstBuffer* buffer) {
  return GST_BUFFER_PTS(buffer) + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
}

constexpr GstClockTime kFrameTolerance = GST_SECOND / 15;

// Opens the file with its first picture stream into an appsink.
gst::Pipeline frame_pipeline(const std::string& path, FrameGraph& graph) {
  gst::Pipeline pipeline = probe_pipeline(path, G_CALLBACK(frame_on_pad), &graph, false);
  if (!pipeline) return {};
  graph.bin = pipeline.bin();
  graph.sink = gst::make("appsink");
  if (graph.sink == nullptr) return {};
  gst_bin_add(graph.bin, graph.sink);
  return pipeline;
}

// The picture at `at` by seeking to it.
quro_core::Result<RecordPicture> frame_by_seeking(const std::string& path, GstClockTime at, Clock::time_point deadline,
                                                  bool& unreadable) {
  const auto none = quro_core::fail(std::string("录像在这一时刻没有画面"));
  FrameGraph graph;
  gst::Pipeline pipeline = frame_pipeline(path, graph);
  if (!pipeline) return none;
  g_object_set(graph.sink, "sync", FALSE, "max-buffers", 1u, nullptr);
  if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    unreadable = true;  // nothing to decode either
    return none;
  }
  if (!frame_settle(pipeline, deadline) || !graph.linked) {
    unreadable = true;
    return none;
  }
  // A finished file knows its duration; one cut short may name only its
  // first fragment's, so a time past it is looked for by decoding.
  gint64 duration = -1;
  if (!gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &duration) || duration <= 0 ||
      at > static_cast<GstClockTime>(duration) + kFrameTolerance)
    return none;
  if (!gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME,
                               static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                               static_cast<gint64>(at)))
    return none;
  if (!frame_settle(pipeline, deadline)) return none;
  GstSample* raw = nullptr;
  g_signal_emit_by_name(graph.sink, "pull-preroll", &raw);
  gst::SamplePtr sample(raw);
  if (!sample) return none;
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  // A picture that ends well before the asked time is not shown then.
  if (buffer == nullptr || (GST_BUFFER_PTS_IS_VALID(buffer) && frame_end(buffer) + kFrameTolerance < at)) return none;
  return frame_copy(sample.get());
}

// The picture at `at` by decoding from the start: for files whose index
// does not allow seeking, such as a recording cut short by a crash. The
// read goes on as long as pictures come, and gives up after `quiet` without
// one: a read cut short knows only the pictures before the asked time, and
// its last one is not what the file shows then.
quro_core::Result<RecordPicture> frame_by_decoding(const std::string& path, GstClockTime at,
                                                   std::chrono::milliseconds quiet) {
  const auto none = quro_core::fail(std::string("录像在这一时刻没有画面"));
  FrameGraph graph;
  gst::Pipeline pipeline = frame_pipeline(path, graph);
  if (!pipeline) return none;
  g_object_set(graph.sink, "sync", FALSE, "max-buffers", 2u, nullptr);
  if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return none;
  // The picture shown at `at` is the last one that began by then.
  gst::SamplePtr shown;
  auto last_picture_at = Clock::now();
  for (;;) {
    if (Clock::now() - last_picture_at > quiet) return none;
    GstSample* raw = gst_app_sink_try_pull_sample(GST_APP_SINK(graph.sink), 200 * GST_MSECOND);
    gst::SamplePtr sample(raw);
    if (!sample) {
      if (gst_app_sink_is_eos(GST_APP_SINK(graph.sink))) break;
      if (gst::MessagePtr failure = pipeline.pop(GST_MESSAGE_ERROR, std::chrono::milliseconds(0))) return none;
      continue;
    }
    last_picture_at = Clock::now();
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) continue;
    if (GST_BUFFER_PTS(buffer) > at) break;
    shown = std::move(sample);
  }
  if (!shown) return none;
  // Past the last picture's end the file shows nothing.
  GstBuffer* last = gst_sample_get_buffer(shown.get());
  if (GST_BUFFER_DURATION_IS_VALID(last) && frame_end(last) + kFrameTolerance < at && gst_app_sink_is_eos(GST_APP_SINK(graph.sink)))
    return none;
  return frame_copy(shown.get());
}

quro_core::Result<RecordPicture> read_frame(const std::string& path, std::uint64_t ms, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const GstClockTime at = static_cast<GstClockTime>(std::min<std::uint64_t>(ms, 1ULL << 40)) * GST_MSECOND;
  bool unreadable = false;
  auto picture = frame_by_seeking(path, at, deadline, unreadable);
  if (picture || unreadable) return picture;
  return frame_by_decoding(path, at, limit);
}

}  // namespace

}  // namespace native

namespace {

std::mutex probed_lock;
std::string probed;  // the text of the last probe, as the probe function hands it out

const char* record_probe(const char* path) {
  auto measured = native::measure_recording(path == nullptr ? std::string() : std::string(path));
  std::lock_guard lock(probed_lock);
  probed = measured ? native::measures_json(*measured) : std::string(native::kRecordProbeError);
  return probed.c_str();
}

std::int64_t record_frame(const char* path, std::uint64_t ms, std::uint8_t* buffer, std::int32_t capacity,
                          std::uint32_t* width, std::uint32_t* height) {
  if (buffer == nullptr) return 0;
  auto picture = native::read_recording_frame(path == nullptr ? std::string() : std::string(path), ms);
  if (!picture) return 0;
  const std::int64_t size = static_cast<std::int64_t>(picture->bgra.size());
  if (capacity < 0 || size > capacity) return 0;
  std::memcpy(buffer, picture->bgra.data(), picture->bgra.size());
  if (width != nullptr) *width = static_cast<std::uint32_t>(picture->width);
  if (height != nullptr) *height = static_cast<std::uint32_t>(picture->height);
  return size;
}

}  // namespace

namespace kelu_media {

const ProbeCalls& probe_calls() {
  static constexpr ProbeCalls calls{.probe = record_probe, .frame = record_frame, .read_frame = native::read_frame};
  return calls;
}

}  // namespace kelu_media
