// How far the local participant's shared work has been written: the save
// status line, the kinds of work still only on this machine, and the same
// as a diagnostics record. Read-only; every state has an answer.
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene {

namespace {

// A failed layout write counts as unsaved just like a running or queued one, so a failure keeps
// the work listed even when all the intent lists are empty.
bool layout_unsaved(const scene_replica::Replica& replica) {
  return replica.in_flight || replica.failure || !replica.layout_intents.empty() || !replica.playback_intents.empty() ||
         !replica.minimizing.empty();
}

}  // namespace

// Takes the ink status from the caller, so one reading serves this test and the caller's later
// ones.
bool CloudScene::save_failed(const InkStatus& inked) const {
  return replica.failure || !inked.error.empty() || !text.error.empty();
}

// Each kind appears at most once and in this fixed order; an empty list means nothing waits.
// Pending ink plus one window being minimized gives "笔迹" and "课件", since courseware and layout
// share a label.
std::vector<std::string> CloudScene::unsaved() const {
  std::vector<std::string> kinds;
  const InkStatus inked = ink_status();
  if (inked.pending || !inked.error.empty()) kinds.emplace_back("笔迹");
  if (text.active || !text.pending.empty() || !text.error.empty()) kinds.emplace_back("文字");
  if (courseware.unsaved() || layout_unsaved(replica)) kinds.emplace_back("课件");
  if (!reading.local_reads.empty() || reading.in_flight) kinds.emplace_back("共享阅读");
  return kinds;
}

std::string CloudScene::status() const {
  const std::string hint = teacher ? "请在本课备课中重试" : "请点左下角「同步问题」重试";
  const InkStatus inked = ink_status();
  // Failure is tested before unsaved work because each failure also makes `unsaved()` non-empty;
  // the other way round, it would show as still saving.
  if (save_failed(inked)) return "保存失败 · " + hint;
  if (!unsaved().empty()) return "共享课件 · 正在保存";
  if (!inked.load_error.empty()) return "笔迹加载失败 · " + hint;
  if (!load_failures.empty()) return "图片加载失败 · " + hint;
  return std::string(kSyncedStatus);
}

// Load failures count here even while work is unsaved, when `status` shows only the saving text.
bool CloudScene::sync_problems() const {
  const InkStatus inked = ink_status();
  return save_failed(inked) || !inked.load_error.empty() || !load_failures.empty();
}

// Unlike `unsaved()`, this keeps courseware and layout apart and gives queue sizes: two layout
// intents and nothing running read as "desired" 2 and "active" false.
nlohmann::ordered_json CloudScene::pending_summary() const {
  nlohmann::ordered_json summary = nlohmann::ordered_json::object();
  summary["reading"] = !reading.local_reads.empty() || reading.in_flight;
  summary["ink"] = ink_status().summary;
  summary["text"] = text.summary();
  summary["courseware"] = courseware.unsaved();
  nlohmann::ordered_json layout = nlohmann::ordered_json::object();
  layout["active"] = replica.in_flight.has_value();
  layout["failure"] = replica.failure.has_value();
  layout["desired"] = replica.layout_intents.size();
  layout["playback"] = replica.playback_intents.size();
  layout["minimize"] = replica.minimizing.size();
  summary["replica"] = std::move(layout);
  return summary;
}

}  // namespace workspace::cloud_scene
