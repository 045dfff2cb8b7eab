// The native media lab's window view: the media room, the lab's message
// line, the host's latest status, the lab board and which material view is
// on show. It polls the host every 250 ms and re-renders only when the
// snapshot changed; commands and the media check read the host afresh.
// Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lab/board.h"
#include "lab/host_calls.h"
#include "toolkit/toolkit.h"

namespace lab {

inline constexpr std::string_view kBadRoom = "房间名格式无效";
inline constexpr std::string_view kRoomRefused = "房间名仅支持 1–32 位字母、数字、下划线和短横线";
inline constexpr std::string_view kVideoPrompt = "选择 MP4 / MOV 视频";
inline constexpr std::string_view kPdfPrompt = "选择本地 PDF";
// The address the web prompt offers and the embed check loads last:
// KELU_RTC_EMBED_PAGE when set and not empty (tests point it at a local
// page), else a public page titled "Example Domain".
std::string example_page();

struct Studio {
  using Context = toolkit::Context<Studio>;
  using MediaAction = std::function<void(Studio&, toolkit::Window&, Context&)>;
  using BoardAction = std::function<void(Board&, toolkit::Context<Board>&)>;

  std::string room;
  std::string notice;
  nlohmann::json status;
  Host host;
  toolkit::Entity<Board> board;
  Summary summary;
  // 0 the board, 1 the video player, 2 the web page; always the scene last
  // sent to the host.
  std::uint32_t scene = 0;

  // Preloads the test video and page, starts the poll and reads the room.
  static Studio create(Host host, Context& cx);

  // Checks the room and the credentials (failures land in `notice`), then
  // asks the host to enter the room with microphone and camera.
  void join(bool synthetic);
  // Stores `scene`, then shows it on the host.
  void show(std::uint32_t next);

  toolkit::AnyElement render(toolkit::Window& window, Context& cx);

  // A control acting on the studio, re-rendered after the action.
  static toolkit::Div media_button(std::string id, std::string label, bool highlighted, MediaAction action,
                                   Context& cx);
  // A control acting on the board: the action, then focus back on the
  // board, its summary and a redraw, then the studio re-rendered.
  static toolkit::Div button(std::string id, std::string label, bool highlighted, BoardAction action, Context& cx);
};

// The test video the lab preloads (its fixture beside the program; not
// tested for existence: the player reports a missing file).
std::filesystem::path test_video_path();

// The file prompts of the "open-video" and "open-pdf" controls; only the
// first chosen file is taken, a cancelled or failed prompt does nothing.
void pick_video(toolkit::Window& window, Studio::Context& cx);
void pick_pdf(toolkit::Window& window, toolkit::Entity<Board> board, toolkit::App& app);

// The lines of the layout that hold numbers.
std::string zoom_label(float zoom);
std::string page_label(std::size_t index, std::size_t pages);
std::string counts_line(const Summary& summary);
std::string build_line(const Summary& summary);
std::string statistics_line(const nlohmann::json& snapshot);
// "静音" while the host's microphone is on, else "开麦"; "关摄像头" while
// its camera is on, else "开摄像头".
std::string mic_label(const nlohmann::json& snapshot);
std::string camera_label(const nlohmann::json& snapshot);

}  // namespace lab
