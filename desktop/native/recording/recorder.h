// The class recorder: one MP4 file with an H.264 picture track (the class
// window's area, letterboxed into 1280×720 … 3840×2160, at most 15 pictures
// a second) and an AAC sound track (48 kHz stereo, 128 kbit/s) mixed 20 ms
// at a time from the program's own sound, page sound and the microphone.
// The file is written in fragments of 2 s, so a crash leaves every whole
// fragment playable. The recorder only ever writes a file it created
// itself: it refuses a path where something already exists.
//
// Pictures are handed in as BGRA rasters from any thread; sound through
// the mixers; a thread of the recorder paces the sound blocks on the wall
// clock and repeats a still picture once a second.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kit/result.h"
#include "native/recording/record_audio.h"

namespace native {

inline constexpr const char* kRecordCannotCreate = "无法创建录像文件";
inline constexpr const char* kRecordNoEncoder = "无法创建录像编码器";
inline constexpr const char* kRecordCannotWrite = "无法开始写入录像";
inline constexpr const char* kRecordNoWindow = "找不到要录制的窗口";
inline constexpr const char* kRecordCannotCapture = "无法开始录制画面";
inline constexpr const char* kRecordCannotStart = "无法开始录制";
inline constexpr const char* kRecordWriteFailed = "写入录像失败";

// Whether the microphone handed to the recorder is already cleaned of echo
// (the program's own capture runs the system's voice processing); the
// recorder's canceller then stays out of the path.
bool clean_mic();
void set_clean_mic(bool clean);

struct RecordRung {
  std::int32_t lines = 0;
  std::int32_t bitrate = 0;  // bit/s
};
// The size and bit rate for a wish of `lines`: the largest rung not above
// it (2160, 1440, 1080, 720); none below 720.
bool record_rung_for(std::int32_t lines, RecordRung& rung);

struct RecordArea {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const RecordArea&) const = default;
};

class Recorder {
 public:
  // Creates the file (exclusively) and starts writing; fails with the
  // user's text.
  static quro_core::Result<std::unique_ptr<Recorder>> start(const std::string& path, std::int32_t lines);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // One picture: `width` × `height` BGRA pixels, rows `stride` bytes apart.
  // At most 15 a second on average: dropped when it comes more than 1/30 s
  // before the next one is due (due times step by 1/15 s), and while the
  // encoder is behind by more than a few pictures.
  void picture(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t stride);

  RecordAudio& mix() { return mix_; }
  RecordAudio& pages() { return pages_; }
  std::int32_t lines() const { return rung_.lines; }

  // A capture source that stopped by itself is tried again: each attempt
  // counts in the status's "restarts".
  void count_restart() { ++restarts_; }

  // The recording ends now, though its file is finished later: the sound
  // is padded only up to this instant and later pictures are dropped, so
  // the file lasts as long as the recording did however long the
  // finishing waits (for the captures to stop, on a loaded machine).
  void end_input(std::chrono::steady_clock::time_point at);
  // Ends the tracks and finishes the file (waits up to 10 s).
  void finish();
  // After `finish`: whether the file was written whole (no write failed,
  // and the finish did not give up waiting for the encoder).
  bool finished_whole() const { return !failed_; }
  // The status snapshot as compact JSON.
  std::string status();

  struct Pipeline;

 private:
  Recorder();
  quro_core::Result<void> open(int fd, RecordRung rung);
  void run_clock(std::stop_token stop);
  void tick(std::chrono::steady_clock::time_point now);

  RecordRung rung_;
  std::unique_ptr<Pipeline> pipeline_;
  RecordAudio mix_;
  RecordAudio pages_;
  void* echo_ = nullptr;
  std::chrono::steady_clock::time_point start_;
  std::mutex write_;  // the write queue: everything appended to the file goes under it
  std::uint64_t written_ = 0;  // sound frames written
  std::chrono::steady_clock::time_point last_at_;
  std::chrono::steady_clock::time_point next_due_;  // when the next picture is due
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<std::uint64_t> restarts_{0};
  std::optional<std::chrono::steady_clock::time_point> input_end_;  // under write_
  std::atomic<bool> finishing_{false};
  std::atomic<bool> failed_{false};
  std::jthread clock_;
};

}  // namespace native
