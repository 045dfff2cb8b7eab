/*
 * Reads typed values out of a JSON snapshot and builds two display lines from them. The typed
 * readers go through one lookup that yields null for whatever is absent, and each then tests the
 * JSON type before converting, so a wrong type becomes a false or empty result instead of an
 * exception. The two line builders sit on top and supply the wording used when a reading is empty.
 */
#include "lab/snapshot.h"

namespace lab {

const nlohmann::json& key_of(const nlohmann::json& snapshot, std::string_view key) {
  // Static because callers get a reference, which must still be valid after the return.
  static const nlohmann::json kNull;
  if (!snapshot.is_object()) return kNull;
  const auto found = snapshot.find(key);
  return found == snapshot.end() ? kNull : *found;
}

bool integer_is(const nlohmann::json& snapshot, std::string_view key, std::int64_t wanted) {
  const auto& value = key_of(snapshot, key);
  // A negative wanted is rejected first: cast to unsigned, -1 would equal 18446744073709551615.
  if (value.is_number_unsigned()) return wanted >= 0 && value.get<std::uint64_t>() == static_cast<std::uint64_t>(wanted);
  if (value.is_number_integer()) return value.get<std::int64_t>() == wanted;
  return false;
}

std::optional<std::uint64_t> count(const nlohmann::json& snapshot, std::string_view key) {
  const auto& value = key_of(snapshot, key);
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
  }
  return std::nullopt;
}

std::optional<double> number(const nlohmann::json& snapshot, std::string_view key) {
  const auto& value = key_of(snapshot, key);
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<std::string> text(const nlohmann::json& snapshot, std::string_view key) {
  const auto& value = key_of(snapshot, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::string compact(const nlohmann::json& value) {
  // Indent -1 keeps the text on one line; the replace handler matters because the default one
  // throws on invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string status_line(std::string_view notice, const nlohmann::json& snapshot) {
  if (!notice.empty()) return std::string(notice);
  return text(snapshot, "status").value_or("未加入通话");
}

std::string media_line(std::uint32_t scene, const nlohmann::json& snapshot, std::string_view board_status) {
  if (scene == 1) {
    const auto& error = key_of(snapshot, "videoError");
    // A key present with the value null still names a failed video.
    if (snapshot.is_object() && snapshot.contains("videoError")) {
      return "视频无法播放（" + compact(error) + "），请换一个 MP4 / MOV 文件";
    }
    return flag(snapshot, "videoReady") ? "原生播放器 · 使用画面下方控制条" : "视频加载中…";
  }
  if (scene == 2) return text(snapshot, "webStatus").value_or("网页待加载");
  return std::string(board_status);
}

}  // namespace lab
