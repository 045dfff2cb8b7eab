// The recorder and the board video player against plain GStreamer.
//
// RecorderCpu: CPU seconds per recorded second at 1080p15, our recorder fed
// 15 pictures a second, against gst-launch-1.0 running the same encode
// pipeline on the same pictures (a raw file) in real time in the same run.
// The counter "ratio" is ours ÷ reference (goal: at most 1.2).
//
// PlayerDecode: a 1080p file played through our player with the board's
// 33 ms frame hand-off, against the same playbin pipeline whose sink only
// counts pictures; frames a second and CPU seconds per played second.
//
// WindowPictures (needs an X display, e.g. xvfb-run -s "-screen 0
// 1920x1080x24"): the ways to take a 1280×720 toolkit window's pictures at
// 15 a second, each for 3 s after 3 s of idle: the toolkit's own read-back
// on the UI thread (what the recorder uses without an X window),
// `ximagesrc` on the same screen area on a thread of its own, and the
// recorder's class-window capture (`native::WindowCapture`: `ximagesrc` on
// the window's X id, cropped to the area); CPU milliseconds per picture
// above idle, and the UI thread's milliseconds per read-back.
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "native/media/screen_capture.h"
#include "native/media/screen_sources.h"
#include "native/player/video_player.h"
#include "native/recording/recorder.h"
#include "native/recording/window_capture.h"
#include "native/window_xid.h"
#include "toolkit/toolkit.h"
#include "drawn_window.h"

// Passed to posix_spawnp so the child process inherits this one's environment, including the
// GST_REGISTRY value that bench_start_gstreamer sets.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Adds user and system time of `who`. With RUSAGE_SELF that covers all threads of the process, so
// encoder and decoder threads count as well as the caller. The total runs from process start, so
// callers take a reading before and after and subtract. Example: 1 s + 250000 µs user and 0 s +
// 500000 µs system give 1.75.
double bench_cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process id keeps parallel runs apart. Within one process each call gives the same path, and
// an existing folder is no error, so a benchmark can recreate it after an earlier one removed it.
std::filesystem::path bench_folder() {
  const auto folder = std::filesystem::temp_directory_path() / ("quro-recording-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

// The variable must be set before gst_init, which reads the registry. The last argument 0 keeps a
// GST_REGISTRY the caller already exported. Each benchmark calls this for itself, because any one
// of them may be run alone; repeated gst_init calls do nothing.
void bench_start_gstreamer() {
  setenv("GST_REGISTRY", (std::filesystem::temp_directory_path() / "quro-bench-gst-registry.bin").c_str(), 0);
  gst_init(nullptr, nullptr);
}

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 15;  // one second of distinct pictures, shown in a loop

// A moving picture: bands that shift with the index.
std::vector<std::uint8_t> bench_picture(int index) {
  // Rows are packed without padding, so the stride is kWidth * 4 = 7680 bytes and a picture takes
  // 8294400 bytes. RecorderCpu passes that stride to the recorder, and rawvideoparse relies on the
  // same layout.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
      // Bytes are in B, G, R, A order. The casts wrap modulo 256, which makes the bands repeat: at
      // x = 1919 and index = 14, (1919 + 518) / 8 = 304 is stored as 48. The index term changes
      // each channel from picture to picture, so the encoder has motion to code.
      p[0] = static_cast<std::uint8_t>((x + index * 37) / 8);
      p[1] = static_cast<std::uint8_t>((y + index * 11) / 5);
      p[2] = static_cast<std::uint8_t>((x ^ y) + index * 3);
      p[3] = 0xff;
    }
  }
  return pixels;
}

// Runs the two encodes one after the other and divides each one's CPU time by the same `seconds`.
// Ours is measured as the growth of this process's own usage, the reference as the whole usage of
// a child process, so neither reading contains the other.
void RecorderCpu(benchmark::State& state) {
  bench_start_gstreamer();
  const int seconds = static_cast<int>(state.range(0));
  const auto folder = bench_folder();
  // All pictures are made before the first CPU reading, so drawing them isn't charged to the
  // recorder.
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 0; i < kPictures; ++i) pictures.push_back(bench_picture(i));
  const auto raw = folder / "pictures.bgra";
  {
    // The inner scope closes and flushes the stream before gst-launch-1.0 reads the file. With 8
    // seconds it holds 120 pictures, about 995 MB, in the same order in which the recorder gets
    // them.
    std::ofstream out(raw, std::ios::binary);
    for (int s = 0; s < seconds; ++s)
      for (const auto& picture : pictures)
        out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
  }
  double ours = 0;
  double reference = 0;
  for (auto _ : state) {
    // Ours: 15 pictures a second from this thread, sound paced by the recorder.
    const auto ours_file = folder / "ours.mp4";
    std::filesystem::remove(ours_file);
    // Read before start() and again after finish() and reset(), so setting up, draining and
    // destroying the recorder count as part of its cost.
    const double before = bench_cpu_seconds(RUSAGE_SELF);
    auto recorder = native::Recorder::start(ours_file.string(), 1080);
    if (!recorder) {
      state.SkipWithError(recorder.error().c_str());
      return;
    }
    const auto began = Clock::now();
    // Each deadline is computed from `began` and not from the previous picture, so delays don't
    // add up: picture 1 is due at 66666 µs, picture 15 at exactly 1 s. The product i * 1000000 is
    // an int and fits up to i = 2147, about 143 s of recording.
    for (int i = 0; i < seconds * 15; ++i) {
      std::this_thread::sleep_until(began + std::chrono::microseconds(i * 1000000 / 15));
      (*recorder)->picture(pictures[static_cast<std::size_t>(i % kPictures)].data(), kWidth, kHeight, kWidth * 4);
    }
    (*recorder)->finish();
    recorder->reset();
    ours = (bench_cpu_seconds(RUSAGE_SELF) - before) / seconds;

    // The same encode in gst-launch-1.0, fed from the raw file in real time.
    const auto reference_file = folder / "reference.mp4";
    const std::string caps = "video/x-raw,format=BGRA,width=" + std::to_string(kWidth) + ",height=" +
                             std::to_string(kHeight) + ",framerate=15/1";
    // Each entry is one argv element, so no shell quoting applies. A raw file has no header, hence
    // rawvideoparse is told format, size and rate. `identity sync=true` holds the pictures to the
    // clock; without it the file would be encoded as fast as the machine allows.
    std::vector<std::string> arguments = {
        "gst-launch-1.0", "-q", "-e", "filesrc", "location=" + raw.string(), "!", "rawvideoparse", "format=bgra",
        "width=" + std::to_string(kWidth), "height=" + std::to_string(kHeight), "framerate=15/1", "!", "identity",
        "sync=true", "!", "videoconvert", "!", "videoscale", "add-borders=true", "!",
        "video/x-raw,format=I420,width=1920,height=1080,pixel-aspect-ratio=1/1", "!", "x264enc", "bitrate=1200",
        "key-int-max=30", "bframes=0", "speed-preset=veryfast", "tune=zerolatency", "!", "video/x-h264,profile=high",
        "!", "h264parse", "!", "mux.video_0", "audiotestsrc", "wave=silence", "is-live=true", "samplesperbuffer=960",
        "!", "audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2", "!", "audioconvert", "!",
        "voaacenc", "bitrate=128000", "!", "aacparse", "!", "mux.audio_0", "mp4mux", "name=mux",
        "fragment-duration=2000", "!", "filesink", "location=" + reference_file.string()};
    (void)caps;
    // The pointers refer into the strings of `arguments`, which must stay alive and unchanged
    // until the spawn. The list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number directly, 0 meaning success, and looks the program up
    // in PATH.
    if (posix_spawnp(&pid, "gst-launch-1.0", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("gst-launch-1.0 missing (gstreamer1.0-tools)");
      return;
    }
    // The file ends after `seconds`; the live sound source would run on, so
    // the encode is ended (EOS by SIGINT with -e) once the pictures ran out.
    std::this_thread::sleep_for(std::chrono::seconds(seconds) + std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
    // wait4 reaps the child and reports the usage of just that child, where RUSAGE_CHILDREN would
    // add up all children waited for so far.
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    reference = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6) /
                seconds;
  }
  state.counters["ours_cpu_per_s"] = ours;
  state.counters["reference_cpu_per_s"] = reference;
  // A reference of 0 gives a ratio of 0 instead of a division by zero.
  state.counters["ratio"] = reference > 0 ? ours / reference : 0;
  std::filesystem::remove_all(folder);
}
// The argument is the seconds to record. One iteration is enough, since each runs in real time
// twice over. Real time is used because most of the work happens off the benchmark's thread.
BENCHMARK(RecorderCpu)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A 1080p clip of `seconds` at 30 pictures a second.
std::filesystem::path bench_clip(const std::filesystem::path& folder, int seconds) {
  const auto path = folder / "clip-1080p.mp4";
  // Both sources have a buffer limit, so both branches end and the muxer can finish. For 6 seconds
  // that is 180 pictures and 300 sound buffers of 960 samples.
  const std::string description =
      "videotestsrc num-buffers=" + std::to_string(seconds * 30) +
      " pattern=ball ! video/x-raw,format=I420,width=1920,height=1080,framerate=30/1 ! x264enc speed-preset=ultrafast "
      "key-int-max=30 ! h264parse ! mp4mux name=mux ! filesink location=" + path.string() +
      " audiotestsrc num-buffers=" + std::to_string(seconds * 50) +
      " samplesperbuffer=960 ! audioconvert ! voaacenc ! aacparse ! mux.";
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // Blocks until the end of the stream or an error. mp4mux writes the file's index at the end of
  // the stream, so stopping the pipeline earlier would leave a clip that can't be played.
  gst_message_unref(gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
  gst_object_unref(bus);
  // A pipeline must be back in the NULL state before its last reference is dropped.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return path;
}

// Called by appsink on a streaming thread for each new picture. Pulling the sample takes it off
// the sink's queue, and the unref releases the picture's memory. `data` points to the caller's int
// counter, which has to outlive the running pipeline.
GstFlowReturn bench_count_sample(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (sample != nullptr) gst_sample_unref(sample);
  ++*static_cast<int*>(data);
  return GST_FLOW_OK;
}

void PlayerDecode(benchmark::State& state) {
  bench_start_gstreamer();
  const int seconds = static_cast<int>(state.range(0));
  const auto folder = bench_folder();
  const auto clip = bench_clip(folder, seconds);
  double ours_fps = 0, ours_cpu = 0, reference_fps = 0, reference_cpu = 0;
  for (auto _ : state) {
    {
      auto player = native::VideoPlayer::open(clip.string(), 0);
      // Polls up to 2000 times at 5 ms, so about 10 s at most, until the status text reports the
      // player ready. Opening the clip therefore falls outside the measured time.
      for (int i = 0; i < 2000 && player->status().find("\"ready\":true") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Room for a BGRA picture of up to 1280 on either side, 6553600 bytes; a 1280×720 picture
      // needs 3686400.
      std::vector<std::uint8_t> buffer(1280 * 1280 * 4);
      const double before = bench_cpu_seconds(RUSAGE_SELF);
      const auto began = Clock::now();
      player->action(native::VideoPlayer::Play, 0);
      int frames = 0;
      // The one-second minimum keeps the loop from ending before the status first says playing.
      // After that it runs until playback stops, or at the latest until `seconds` + 10.
      while (player->status().find("\"playing\":true") != std::string::npos || Clock::now() - began < std::chrono::seconds(1)) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        // Counts polls that return a positive value. With a 33 ms sleep per pass the count can't
        // exceed about 30 a second.
        if (player->frame(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &width, &height) > 0) ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
        if (Clock::now() - began > std::chrono::seconds(seconds + 10)) break;
      }
      const double wall = std::chrono::duration<double>(Clock::now() - began).count();
      ours_fps = frames / wall;
      ours_cpu = (bench_cpu_seconds(RUSAGE_SELF) - before) / wall;
    }
    {
      // The same playbin and picture chain, the sink only counting.
      const std::string uri = "file://" + clip.string();
      GstElement* playbin = gst_element_factory_make("playbin", nullptr);
      // TRUE exposes the unlinked input of the chain as a pad of the bin, which playbin needs to
      // use it as a video sink. appsink emits no signals by default, so emit-signals is switched
      // on for the counter, and sync=true keeps playback at normal speed.
      GstElement* sink_bin = gst_parse_bin_from_description(
          "videoflip video-direction=auto ! videoconvert ! videoscale ! "
          "video/x-raw,format=BGRA,width=1280,height=720,pixel-aspect-ratio=1/1 ! appsink name=count sync=true "
          "emit-signals=true",
          TRUE, nullptr);
      // This returns a reference of its own, released separately below.
      GstElement* count = gst_bin_get_by_name(GST_BIN(sink_bin), "count");
      int frames = 0;
      g_signal_connect(count, "new-sample", G_CALLBACK(bench_count_sample), &frames);
      // fakesink ignores the clock by default; with sync on, the sound is consumed in real time
      // like the pictures.
      GstElement* audio = gst_element_factory_make("fakesink", nullptr);
      g_object_set(audio, "sync", TRUE, nullptr);
      g_object_set(playbin, "uri", uri.c_str(), "video-sink", sink_bin, "audio-sink", audio, nullptr);
      const double before = bench_cpu_seconds(RUSAGE_SELF);
      const auto began = Clock::now();
      gst_element_set_state(playbin, GST_STATE_PLAYING);
      GstBus* bus = gst_element_get_bus(playbin);
      // The end-of-stream message reaches the bus once both sinks have finished, so `wall` spans
      // the whole clip and `frames` is read after the last picture.
      gst_message_unref(gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(seconds + 20) * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
      const double wall = std::chrono::duration<double>(Clock::now() - began).count();
      reference_fps = frames / wall;
      reference_cpu = (bench_cpu_seconds(RUSAGE_SELF) - before) / wall;
      gst_object_unref(bus);
      gst_object_unref(count);
      // Going to NULL stops the streaming threads, which write to `frames` on this stack frame,
      // before that variable goes out of scope.
      gst_element_set_state(playbin, GST_STATE_NULL);
      gst_object_unref(playbin);
    }
  }
  state.counters["ours_fps"] = ours_fps;
  state.counters["reference_fps"] = reference_fps;
  state.counters["fps_ratio"] = reference_fps > 0 ? ours_fps / reference_fps : 0;
  state.counters["ours_cpu_per_s"] = ours_cpu;
  state.counters["reference_cpu_per_s"] = reference_cpu;
  std::filesystem::remove_all(folder);
}
BENCHMARK(PlayerDecode)->Arg(6)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Draws an empty element over the full window, so the view adds next to no drawing cost to the
// figures.
struct BenchWindowRoot {
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<BenchWindowRoot>&) {
    return toolkit::div().size_full();
  }
};

// Runs its phases in one coroutine on the toolkit's loop: idle first, then the three ways of
// capturing. Each co_await on a timer hands the thread back to the loop, so the window stays alive
// while CPU time is gathered. Idle cost is subtracted from each later phase.
void WindowPictures(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X display");
    return;
  }
  bench_start_gstreamer();
  double idle_cpu_per_s = 0, toolkit_cpu_ms = 0, toolkit_ui_ms = 0, ximagesrc_cpu_ms = 0, window_cpu_ms = 0;
  int toolkit_pictures = 0;
  // The two ximagesrc counters are raised from capture callbacks off the UI thread, hence atomic;
  // toolkit_pictures is touched on the UI thread alone.
  std::atomic<int> ximagesrc_pictures{0};
  std::atomic<int> window_pictures{0};
  for (auto _ : state) {
    auto platform = toolkit::gtk_platform();
    if (!platform) {
      state.SkipWithError(platform.error().c_str());
      return;
    }
    auto app = toolkit::App::create(std::move(*platform));
    app->run([&](toolkit::App& cx) {
      toolkit::WindowOptions options;
      options.title = "recording bench";
      options.size = {1280, 720};
      auto window = cx.open_window<BenchWindowRoot>(
          options, [](toolkit::Window&, toolkit::App& c) { return c.make_entity<BenchWindowRoot>(BenchWindowRoot{}); });
      if (!window) {
        cx.quit();
        return;
      }
      // The handle is copied because `window` is a local of the run callback, which returns while
      // the coroutine is still waiting. The results are captured by reference and belong to the
      // benchmark function, which stays in run() until quit.
      cx.spawn([&, handle = *window](toolkit::App& c) -> toolkit::Task<> {
        toolkit::Window* shown = co_await drawn_window::wait(c, handle);
        if (shown == nullptr) {
          c.quit();
          co_return;
        }
        shown->set_background(toolkit::rgb(0x3070c0));
        shown->refresh();
        // Lets the repaint with the new background settle, so it doesn't count as idle cost.
        co_await c.timer(std::chrono::milliseconds(500));
        // Idle: what the loop costs by itself.
        double before = bench_cpu_seconds(RUSAGE_SELF);
        co_await c.timer(std::chrono::seconds(3));
        // Stored per second and multiplied by 3 again in each phase, matching the 3 s that a phase
        // lasts.
        idle_cpu_per_s = (bench_cpu_seconds(RUSAGE_SELF) - before) / 3;
        // The toolkit's read-back, cropped as the recorder crops it.
        before = bench_cpu_seconds(RUSAGE_SELF);
        double ui_seconds = 0;
        std::vector<std::uint8_t> crop;
        // 45 read-backs are 3 s at 15 pictures a second.
        for (int i = 0; i < 45; ++i) {
          const auto began = Clock::now();
          // Looked up again on each pass, since the window may have closed while the coroutine was
          // suspended.
          if (toolkit::Window* now = c.window(handle.id())) {
            if (auto raster = now->capture()) {
              // Copies the pixels into `crop`, as the callbacks of the other two ways do, so each
              // way pays for one copy per picture.
              crop.assign(raster->pixels.begin(), raster->pixels.end());
              ++toolkit_pictures;
            }
          }
          ui_seconds += std::chrono::duration<double>(Clock::now() - began).count();
          co_await c.timer(std::chrono::microseconds(1000000 / 15));
        }
        // Example: 1.41 s used with an idle cost of 0.02 s per second leaves 1.35 s, which over 45
        // pictures is 30 ms each. The max guards the division when no picture arrived.
        toolkit_cpu_ms = ((bench_cpu_seconds(RUSAGE_SELF) - before) - idle_cpu_per_s * 3) * 1000 /
                         std::max(1, toolkit_pictures);
        toolkit_ui_ms = ui_seconds * 1000 / std::max(1, toolkit_pictures);
        // ximagesrc on the same area of the screen, on its own thread.
        kelu_media::ScreenSource area;
        area.type = kelu_media::kSourceScreen;
        area.width = 1280;
        area.height = 720;
        const char* display = std::getenv("DISPLAY");
        before = bench_cpu_seconds(RUSAGE_SELF);
        {
          // The capture is a local of this block, so it lives across the wait and is destroyed
          // before the CPU reading below and before the next phase uses `crop`.
          auto capture = kelu_media::ScreenCapture::start(
              display, area, 15,
              [&](const kelu_media::CapturedPicture& picture) {
                crop.assign(picture.pixels.begin(), picture.pixels.end());
                ++ximagesrc_pictures;
              },
              [] {});
          co_await c.timer(std::chrono::seconds(3));
        }
        ximagesrc_cpu_ms = ((bench_cpu_seconds(RUSAGE_SELF) - before) - idle_cpu_per_s * 3) * 1000 /
                           std::max(1, ximagesrc_pictures.load());
        // The recorder's capture of the class window by its X id.
        native::WindowCapture::Place place;
        place.area = {0, 0, 1280, 720};
        toolkit::Window* shown_now = c.window(handle.id());
        // Fills in the origin and scale of `place` through the pointers, so it has to run before
        // `place` is handed to start(). A window that has gone yields the id 0.
        const std::uint64_t xid =
            shown_now != nullptr ? kelu_window_xid(shown_now, &place.origin_x, &place.origin_y, &place.scale) : 0;
        before = bench_cpu_seconds(RUSAGE_SELF);
        {
          auto capture = native::WindowCapture::start(
              display, xid, place,
              [&](const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t stride) {
                // Packs the picture row by row, because `stride` may be larger than width * 4. At
                // a width of 1280 each row copies 5120 bytes, and row y lands at y * 5120.
                crop.resize(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
                for (std::int32_t y = 0; y < height; ++y)
                  std::copy_n(bgra + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4,
                              crop.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4);
                ++window_pictures;
              },
              [] {});
          co_await c.timer(std::chrono::seconds(3));
        }
        window_cpu_ms = ((bench_cpu_seconds(RUSAGE_SELF) - before) - idle_cpu_per_s * 3) * 1000 /
                        std::max(1, window_pictures.load());
        // Ends the loop, so run() returns and the counters below read finished values.
        c.quit();
      }).detach();
    });
  }
  state.counters["idle_cpu_per_s"] = idle_cpu_per_s;
  state.counters["toolkit_pictures"] = toolkit_pictures;
  state.counters["toolkit_cpu_ms_per_picture"] = toolkit_cpu_ms;
  state.counters["toolkit_ui_ms_per_picture"] = toolkit_ui_ms;
  state.counters["ximagesrc_pictures"] = ximagesrc_pictures.load();
  state.counters["ximagesrc_cpu_ms_per_picture"] = ximagesrc_cpu_ms;
  state.counters["window_pictures"] = window_pictures.load();
  state.counters["window_cpu_ms_per_picture"] = window_cpu_ms;
}
BENCHMARK(WindowPictures)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
