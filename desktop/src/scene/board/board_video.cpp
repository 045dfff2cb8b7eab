// The board's video items: inserting local files, one native player per
// video object, the video half of the 33 ms poll, the user's actions with
// their permission rule, the shared playback clock and the installed files
// of shared videos.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "kit/text.h"
#include "scene/board/board.h"

namespace scene {

namespace {

// Only insert_video applies this limit. It counts the Video objects already in the document, so a
// fourth insert passes with a count of 3 and a fifth is refused with kTooManyVideos.
constexpr std::size_t kMaxVideos = 4;
constexpr char kTooManyVideos[] = "本轮每张白板最多 4 个视频素材，请先删除一个";
constexpr char kNotAVideo[] = "请选择可读取的 MP4 / MOV / M4V 视频文件";
constexpr char kVideoInserted[] = "视频素材已插入，点击播放；声音只在本机播放";
constexpr char kAskTeacher[] = "请老师允许课件操作，音量可单独调整";
constexpr std::chrono::milliseconds kProgressPace{250};
// Pressing play this close to the end counts as a replay: with a duration of 10, a position of
// 9.97 lies past 9.96, so the position reported to the others becomes 0.
constexpr double kAtEnd = 0.04;
// How far a shared video may drift from the shared clock before apply_video_clock seeks. The
// allowance is wider while playing: a drift of 0.3 is left alone in a running video but corrected
// in a paused one.
constexpr double kPlayingTolerance = 0.35;
constexpr double kPausedTolerance = 0.08;

// Judges the name alone and opens nothing. path.extension() keeps the dot, so the length test
// rejects both "clip" and "clip.", while "clip.MP4" gives ".MP4", then "mp4", and passes.
bool video_extension_ok(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension.size() < 2 || !quro_core::kit::is_valid_utf8(extension)) return false;
  std::string lower = extension.substr(1);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, and the
  // bytes of a non-ASCII extension are negative where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "mp4" || lower == "mov" || lower == "m4v";
}

}  // namespace

// Refuses with a notice when the board is full or the file unsuitable, and leaves the document
// unchanged in both cases. Otherwise the path is stored under a new asset before the object is
// inserted, because reconcile_videos makes no player for an object whose asset has no path.
void Board::insert_video(const std::string& path, toolkit::Context<Board>& cx) {
  const auto count = std::count_if(model.doc.objects.begin(), model.doc.objects.end(), [](const model::BoardObject& object) {
    return std::holds_alternative<model::Video>(object.content);
  });
  if (static_cast<std::size_t>(count) >= kMaxVideos) {
    notice = kTooManyVideos;
    changed(cx);
    return;
  }
  const std::filesystem::path file(path);
  std::error_code error;
  // With the error_code overload, a path that cannot be examined makes is_regular_file return
  // false instead of throwing, so it ends in the same notice as a wrong extension.
  if (!video_extension_ok(file) || !std::filesystem::is_regular_file(file, error)) {
    notice = kNotAVideo;
    changed(cx);
    return;
  }
  std::string label = quro_core::kit::replace_invalid_utf8(file.filename().string());
  const Uuid asset = Uuid::v4(model.doc.random());
  video_paths[asset] = path;
  (void)insert(model::Video{asset, 0}, std::move(label), std::nullopt, 480, 270, cx);
  notice = kVideoInserted;
}

// Brings the players in line with the document's Video objects: drops the runtimes of removed
// objects, opens players for new ones, then forgets paths nobody needs. Returns true if any of the
// three changed something, which retain_shared_videos uses to decide on a redraw.
bool Board::reconcile_videos() {
  struct Listed {
    Uuid id;
    Uuid asset;
    double position;
  };
  std::vector<Listed> listed;
  for (const auto& object : model.doc.objects) {
    if (const auto* video = std::get_if<model::Video>(&object.content)) listed.push_back({object.id, video->asset, video->position});
  }
  bool changed = std::erase_if(videos, [&](const auto& entry) {
    return std::none_of(listed.begin(), listed.end(), [&](const Listed& item) { return item.id == entry.first; });
  }) > 0;
  for (const Listed& item : listed) {
    if (videos.contains(item.id)) continue;
    auto path = video_paths.find(item.asset);
    // Without a known path no runtime is stored, so paint_video shows the video as unavailable and
    // the next reconcile tries again.
    if (path == video_paths.end()) continue;
    video::Runtime runtime;
    auto player = video::Player::open(path->second, item.position, *video_native);
    if (player) {
      runtime.player.emplace(std::move(*player));
    } else {
      // A failed open is stored too, with an error and no player. The contains test above then
      // keeps later calls from opening the same file again, and code that drives playback has to
      // check runtime.player first.
      runtime.state.error = player.error();
    }
    // The runtime gets its own copy of the source, which stays with the player even after
    // retain_shared_videos erases the map entry.
    if (auto source = video_sources.find(item.asset); source != video_sources.end()) runtime.source = source->second;
    videos.emplace(item.id, std::move(runtime));
    changed = true;
  }
  // With no paths left there is nothing to prune, and collecting the retained assets is spared.
  // Below, the erase stands to the left of || so that it runs even when changed is already true.
  if (video_paths.empty()) return changed;
  const IdSet retained = model.doc.retained_assets();
  // An installed shared file stays known until its material is dropped,
  // also before the shared layout places it.
  return std::erase_if(video_paths, [&](const auto& entry) {
           return !retained.contains(entry.first) && !video_sources.contains(entry.first);
         }) > 0 ||
         changed;
}

void Board::poll_videos(toolkit::Context<Board>& cx) {
  if (!webs.empty()) poll_webs(cx);
  bool changed_any = false;
  bool playing = false;
  for (auto& [id, runtime] : videos) {
    if (!runtime.player) continue;
    const bool was_ready = runtime.state.ready;
    const bool was_playing = runtime.state.playing;
    const std::string was_error = runtime.state.error;
    // The old ready, playing and error values are saved before this replaces the state. A change
    // in one of them is announced at once; a position that merely advances waits for the slower
    // pace below.
    runtime.state = runtime.player->state();
    if (runtime.state.ready != was_ready || runtime.state.playing != was_playing || runtime.state.error != was_error) {
      changed_any = true;
    }
    // While a seek is under way the position is not written to the document. The object thus keeps
    // its last settled position, which is where reconcile_videos starts a newly opened player.
    if (runtime.state.ready && !runtime.state.seeking) {
      if (model::BoardObject* object = model.doc.get_mut(id)) {
        if (auto* video = std::get_if<model::Video>(&object->content)) video->position = runtime.state.position;
      }
    }
    // dropped() is read on both sides of frame() and the difference added to the board's total: 5
    // before and 7 after adds 2. When no new frame is there, the previous image stays in place.
    const std::uint64_t dropped_before = runtime.player->dropped();
    if (auto frame = runtime.player->frame(frame_buffer)) {
      runtime.image = pdf::into_image(std::move(*frame));
      ++runtime.frames;
      cx.notify();
    }
    video_frames_dropped += runtime.player->dropped() - dropped_before;
    playing = playing || runtime.state.playing;
  }
  const Instant now = cx.app().clock().now();
  // Mere progress is sent at most once per kProgressPace. With polls 33 ms apart that is the
  // eighth after the last event, at 264 ms. A change of state is sent immediately and restarts the
  // wait.
  if (changed_any || (!videos.empty() && playing && now - polled_at >= kProgressPace)) {
    polled_at = now;
    cx.emit(VideoProgress{});
    cx.notify();
  }
}

// An empty result means the object has no runtime. A video that failed to open does return a
// state, with its error filled in.
std::optional<video::State> Board::video_state(const Uuid& object) const {
  auto found = videos.find(object);
  if (found == videos.end()) return std::nullopt;
  return found->second.state;
}

// Besides pausing the videos this drops all web views and the interactive page. The web objects
// stay in the document, so place_webs creates their views anew when it next runs.
void Board::pause_videos(toolkit::Context<Board>& cx) {
  interactive.reset();
  webs.clear();
  for (auto& [id, runtime] : videos) {
    if (!runtime.player) continue;
    runtime.player->action(video::Pause, 0);
    runtime.state = runtime.player->state();
  }
  cx.emit(Changed{});
  cx.notify();
}

// Muting is open to everyone because it stays on this machine. Other actions need
// materials_editable for a shared video, or an unlocked object for a local one. The permission
// comes before the player lookup, so a refused user sees the notice even while the video is still
// loading.
void Board::video_action(const Uuid& object, std::uint32_t action, double value, toolkit::Context<Board>& cx) {
  const bool shared = shared_layout.contains(object);
  if (action != video::Mute) {
    const bool allowed = shared ? materials_editable : !object_locked(object);
    if (!allowed) {
      show_notice(kAskTeacher, cx);
      return;
    }
  }
  auto found = videos.find(object);
  if (found == videos.end() || !found->second.player || !found->second.state.ready) return;
  video::Runtime& runtime = found->second;
  bool playing = runtime.state.playing;
  double position = runtime.state.position;
  switch (action) {
    case video::Pause:
      playing = false;
      break;
    case video::Play:
      playing = true;
      if (position >= runtime.state.duration - kAtEnd) position = 0;
      // One video plays on a board at a time.
      for (auto& [id, other] : videos) {
        // The loop also pauses the chosen video and replaces its state, which is why position and
        // playing were copied beforehand. The action after the switch then starts it.
        if (!other.player) continue;
        other.player->action(video::Pause, 0);
        other.state = other.player->state();
      }
      break;
    case video::Seek:
      position = video::clamp_to_duration(value, runtime.state.duration);
      break;
    default:
      break;
  }
  runtime.player->action(action, value);
  runtime.state = runtime.player->state();
  // Shared videos announce the intended position and playing flag computed above rather than the
  // player's state, which may not have caught up yet. Muting is never announced.
  if (action != video::Mute && shared) cx.emit(VideoIntent{object, video::to_milliseconds(position), playing});
  cx.emit(Changed{});
  cx.notify();
}

// Changes the local sound without a permission check and without a VideoIntent. The volume is a
// percentage capped at 100 and handed on as a fraction: 40 becomes 0.4, and 250 becomes 1.0.
void Board::set_video_sound(const Uuid& object, bool muted, std::uint8_t volume, toolkit::Context<Board>& cx) {
  auto found = videos.find(object);
  if (found == videos.end() || !found->second.player || !found->second.state.ready) return;
  video::Runtime& runtime = found->second;
  runtime.player->action(video::Mute, muted ? 1.0 : 0.0);
  runtime.player->action(video::Volume, static_cast<double>(std::min<std::uint8_t>(volume, 100)) / 100.0);
  runtime.state = runtime.player->state();
  cx.notify();
}

// Steers the local player to the shared clock without emitting a VideoIntent, so an applied clock
// is not sent out again as a user's action. A player that is still seeking is left to finish
// first.
void Board::apply_video_clock(const Uuid& object, bool playing, double position, toolkit::Context<Board>& cx) {
  auto found = videos.find(object);
  if (found == videos.end() || !found->second.player || !found->second.state.ready || found->second.state.seeking) return;
  video::Runtime& runtime = found->second;
  const double target = video::clamp_to_duration(position, runtime.state.duration);
  const double drift = std::fabs(runtime.state.position - target);
  const double tolerance = playing ? kPlayingTolerance : kPausedTolerance;
  // While playing, a local position of 10.0 against a target of 10.5 is a drift of 0.5, above
  // 0.35, and causes a seek. Against 10.2 only a differing play state is corrected, and if that
  // agrees as well, nothing is redrawn.
  if (drift > tolerance) {
    runtime.player->action(video::Seek, target);
    if (runtime.state.playing != playing) runtime.player->action(playing ? video::Play : video::Pause, 0);
  } else if (runtime.state.playing != playing) {
    runtime.player->action(playing ? video::Play : video::Pause, 0);
  } else {
    return;
  }
  runtime.state = runtime.player->state();
  cx.notify();
}

std::unordered_map<Uuid, video::State, model::UuidHash> Board::shared_video_states() const {
  std::unordered_map<Uuid, video::State, model::UuidHash> states;
  for (const auto& [id, runtime] : videos) {
    if (shared_layout.contains(id)) states.emplace(id, runtime.state);
  }
  return states;
}

void Board::install_shared_video(const Uuid& asset, video::Source source, toolkit::Context<Board>& cx) {
  // The path must be read before the next statement moves the source away. Both maps have to be
  // filled before reconcile_videos runs, since it opens the player from the path and copies the
  // source.
  video_paths[asset] = source.path().string();
  video_sources.insert_or_assign(asset, std::move(source));
  for (auto& object : model.doc.objects) {
    if (!shared_layout.contains(object.id)) continue;
    const auto* image = std::get_if<model::Image>(&object.content);
    if (image == nullptr || image->asset != asset) continue;
    // A shared video sits in the layout as an image with the same asset until its file is
    // installed. The swap keeps the object's id, so its place in shared_layout holds; its name
    // changes only if it is still the default one.
    object.content = model::Video{asset, 0};
    if (object.name == kSharedMaterialName) object.name = kSharedVideoName;
  }
  model.doc.rewrote_objects();
  reconcile_videos();
  keep_polling(cx);
  cx.notify();
}

void Board::retain_shared_videos(const IdSet& keep, toolkit::Context<Board>& cx) {
  // Asked on every pump of the shared scene: a board whose players and
  // sources stay as they are is not drawn again for it.
  const bool reconciled = reconcile_videos();
  // Both steps have run before the test below, so neither hides the other. The reconcile still saw
  // the old sources, so a path whose source goes here is pruned by a later reconcile.
  const bool dropped = std::erase_if(video_sources, [&](const auto& entry) { return !keep.contains(entry.first); }) > 0;
  if (!reconciled && !dropped) return;
  keep_polling(cx);
  cx.notify();
}

}  // namespace scene

namespace scene {

namespace {

constexpr std::uint32_t kVideoBackground = 0x24282D;

// Centres the largest rectangle of the frame's proportions inside o. A 640 by 480 frame in a 480
// by 270 box has ratios 0.75 and 0.5625, so it becomes 360 by 270 with 60 left free on either
// side.
toolkit::Bounds video_fitted(const toolkit::Bounds& o, int width, int height) {
  const float sx = o.size.width / static_cast<float>(width);
  const float sy = o.size.height / static_cast<float>(height);
  const float scale = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
  const toolkit::Size size{static_cast<float>(width) * scale, static_cast<float>(height) * scale};
  return {{o.origin.x + (o.size.width - size.width) / 2, o.origin.y + (o.size.height - size.height) / 2}, size};
}

}  // namespace

// Width divided by height, or nothing while the size is unknown, as before a video reports its
// dimensions. Web pages are 1024 wide, so a page height of 768 gives about 1.33.
std::optional<float> Board::media_aspect(const model::BoardObject& object) const {
  if (std::holds_alternative<model::Video>(object.content)) {
    auto found = videos.find(object.id);
    if (found != videos.end() && found->second.state.width > 0 && found->second.state.height > 0) {
      return static_cast<float>(found->second.state.width) / static_cast<float>(found->second.state.height);
    }
  } else if (std::holds_alternative<model::Web>(object.content)) {
    auto found = webs.find(object.id);
    if (found != webs.end() && found->second.view.page_height() > 0) return 1024.0f / static_cast<float>(found->second.view.page_height());
  }
  return std::nullopt;
}

// The background goes down first, so it also forms the bars beside a fitted frame. The last
// decoded frame wins over any text; without one, the error is shown if there is one, otherwise the
// loading message.
void Board::paint_video(const model::BoardObject& object, const toolkit::Bounds& o, toolkit::Window& window) {
  toolkit::Painter& painter = window.painter();
  painter.paint_quad({o, {}, toolkit::rgb(kVideoBackground), {}, {}});
  auto found = videos.find(object.id);
  if (found == videos.end()) {
    label("视频不可用", window, o.origin.x + 12, o.origin.y + 24);
    return;
  }
  const video::Runtime& runtime = found->second;
  if (runtime.image && runtime.image->width > 0 && runtime.image->height > 0) {
    ++video_frames_painted;
    painter.paint_raster(*runtime.image, video_fitted(o, runtime.image->width, runtime.image->height), toolkit::ObjectFit::Fill);
    return;
  }
  label(runtime.state.error.empty() ? std::string("正在读取视频…") : runtime.state.error, window, o.origin.x + 12, o.origin.y + 24);
}

}  // namespace scene
