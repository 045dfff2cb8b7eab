// Screen sharing of the media session: the picker of shareable sources,
// starting and stopping this client's share, and the share notice rule.
#include <limits>

#include "kit/json_access.h"
#include "pdf/raster.h"
#include "scene/media/media_session.h"

namespace scene::media {
namespace {

using quro_core::kit::json_access::member_or_null;

// A member as it is, with an absent key distinct from every value.
std::optional<nlohmann::json> share_value(const nlohmann::json& status, const char* key) {
  if (!status.is_object()) return std::nullopt;
  auto found = status.find(key);
  if (found == status.end()) return std::nullopt;
  // A key present with JSON null comes back as a value, so share_notice_rule sees a change from
  // absent to null as a change.
  return *found;
}

std::optional<std::int64_t> share_code(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  return std::nullopt;
}

// Two codes share the permission text. A code without a case still yields a notice with its number
// in it, so -5 shows as （-5）.
std::string share_text_for(std::int64_t code) {
  switch (code) {
    case -102016:
      return "对方正在共享屏幕，等对方结束后再共享";
    case -102015:
      return "这节课没有开放你的屏幕共享权限";
    case -7001:
      return "系统停止了屏幕共享";
    case -1308:
    case 1206:
      return "请在「系统设置 › 隐私与安全性 › 录屏与系统录音」中允许 QuroClass，然后重新打开库罗中文";
    default:
      return "屏幕共享未能开始（" + std::to_string(code) + "），请重新选择要共享的内容";
  }
}

}  // namespace

// Sharing may start only in the room (phase 2), with permission, and while neither side shares.
// Any string in "remoteScreen", even an empty one, counts as the other side sharing.
bool MediaSession::share_guard() const {
  return phase() == 2 && may_share_screen && !quro_core::kit::json_access::flag(state, "sharing") &&
         !member_or_null(state, "remoteScreen").is_string();
}

void MediaSession::open_picker(Context& cx) {
  if (!share_guard() || !realtime) return;
  auto listed = realtime->media->screen_sources();
  // Closing first drops the previous list with its thumbnails, and clearing the notice keeps an
  // earlier failure from standing beside the new choices.
  close_picker(cx);
  share_notice.clear();
  ScreenPicker opened;
  opened.permitted = listed.permitted;
  for (auto& source : listed.sources) {
    ScreenChoice choice{std::move(source.name), std::nullopt, source.window};
    // A source with no thumbnail, or one whose pixels make no raster, is still listed, just
    // without a picture. No source is skipped, so the choices keep the positions of the listed
    // sources.
    if (source.thumbnail) {
      auto raster = pdf::raster_from_bgra(source.thumbnail->width, source.thumbnail->height,
                                          std::move(source.thumbnail->bytes));
      if (raster) choice.thumbnail = pdf::into_image(std::move(*raster));
    }
    opened.choices.push_back(std::move(choice));
  }
  picker = std::move(opened);
  stir(cx);
  cx.notify();
}

void MediaSession::close_picker(Context& cx) {
  // Dropping the last handle of a thumbnail releases its image.
  picker.reset();
  cx.notify();
}

void MediaSession::share_screen(std::uint32_t index, Context& cx) {
  // The picker closes even when the guard then refuses. The guard is asked again here because the
  // call may have changed while the picker was open.
  close_picker(cx);
  if (!share_guard()) return;
  if (!realtime || !realtime->media->share_screen(index)) {
    share_notice = "无法开始屏幕共享，请重新选择要共享的内容";
  }
  // Success is read off the notice: any text in it reports "started" as false, which is why the
  // report comes after the attempt.
  if (report) report("screen-share", nlohmann::ordered_json{{"started", share_notice.empty()}});
  poll_now(cx);
  cx.emit(SessionChanged{});
  cx.notify();
}

void MediaSession::stop_screen(Context& cx) {
  if (realtime) realtime->media->stop_screen();
  poll_now(cx);
}

// Acts only when the error or the stop reason differs from the old status. If "screenError" goes
// from absent to -7001 the notice is set; the next status with the same -7001 returns early, so a
// notice cleared since then does not come back. An error with a usable code wins over the stop
// reason.
void MediaSession::share_notice_rule(const nlohmann::json& status, const nlohmann::json& old) {
  const auto error = share_value(status, "screenError");
  const auto reason = share_value(status, "screenStopReason");
  if (error == share_value(old, "screenError") && reason == share_value(old, "screenStopReason")) return;
  if (error) {
    if (const auto code = share_code(*error)) {
      share_notice = share_text_for(*code);
      return;
    }
  }
  // Only stop reason 1 has a text; other reasons leave the notice as it was.
  if (reason && reason->is_number_integer() && reason->get<std::int64_t>() == 1) {
    share_notice = "共享的窗口已关闭，屏幕共享已结束";
  }
}

}  // namespace scene::media
