/*
 * Turns one history step into a job for the room, or refuses it with a notice. Cheap checks on
 * rights and pending work come first; then the step is opened and each stroke is checked while
 * jobs and placements gather in local lists. Only a step that passes whole is copied into
 * `desired` and `history_job`; a refused one is cancelled in the history.
 */
#include "workspace/cloud_scene/ink/undo.h"

namespace workspace::cloud_scene::ink {

namespace {

// These texts must not be empty: the loop below takes an empty notice to mean that the stroke
// passed.
constexpr std::string_view kNoRight = "当前没有标注权限";
constexpr std::string_view kBusy = "请等当前笔迹保存完成后再撤销或重做";
constexpr std::string_view kEmpty = "没有可撤销或重做的共享笔迹";
constexpr std::string_view kGone = "笔迹历史已失效";
constexpr std::string_view kNotOwn = "只能撤销自己的笔迹";
constexpr std::string_view kParentGone = "父课件已删除，不能恢复其笔迹";
constexpr std::string_view kLoading = "请等待笔迹加载完成";

const char* ink_flag(bool value) { return value ? "true" : "false"; }

}  // namespace

UndoOutcome undo(InkState& state, bool redo, bool teacher, bool gesture,
                 const std::function<bool(const Uuid&)>& confirmed, std::FILE* trace) {
  UndoOutcome out;
  // Wider than `InkState::busy()`: a job in flight, an unwritten change, an uncleared write error
  // or a running gesture each block the step.
  const bool busy = state.active || !state.creates.empty() || !state.desired.empty() || state.history_job ||
                    state.retry || !state.error.empty() || gesture;
  // Nothing is pending: the last edit is written whole, so no later write
  // may join its step.
  if (!busy) state.joining = false;
  if (!state.enabled) {
    out.notice = kNoRight;
  } else if (busy) {
    out.notice = kBusy;
  } else if ((redo ? state.history.redo : state.history.undo).empty()) {
    // Reached only after the checks above, because `begin` opens a step that must be cancelled if
    // a stroke is refused.
    out.notice = kEmpty;
  } else if (auto targets = state.history.begin(redo, state.heads); !targets) {
    out.notice = targets.error();
  } else {
    std::vector<Job> jobs;
    std::vector<std::pair<Uuid, std::optional<Placement>>> wanted;
    for (const auto& target : *targets) {
      const Head* head = nullptr;
      // Only `heads` decides between move and restore; an archived head serves just for the author
      // and parent checks.
      const bool shared = state.heads.contains(target.id);
      if (auto found = state.heads.find(target.id); found != state.heads.end()) {
        head = &found->second;
      } else if (auto archived = state.archive.find(target.id); archived != state.archive.end()) {
        head = &archived->second;
      }
      if (head == nullptr) {
        out.notice = kGone;
      } else if (!teacher && (!state.participant || *state.participant != head->author_participant_id)) {
        // An empty `confirmed` counts as not confirmed. The stroke is also forgotten, since its
        // step could not be carried out.
        out.notice = kNotOwn;
      } else if (head->parent_id && !(confirmed && confirmed(*head->parent_id))) {
        state.history.forget(target.id);
        // Points are needed only to show a stroke, so a removal passes without them.
        out.notice = kParentGone;
      } else if (target.placement && !state.content.contains(target.id)) {
        out.notice = kLoading;
      }
      if (!out.notice.empty()) break;
      // Undoing a creation gives a remove, undoing a move gives a move, and undoing a removal
      // gives a restore.
      if (!target.placement) {
        jobs.push_back(Job{job::Remove{target.revision, target.id}});
      } else if (shared) {
        jobs.push_back(Job{job::Move{target.revision, target.id, *target.placement}});
      } else {
        jobs.push_back(Job{job::Restore{target.revision, target.id, *target.placement}});
      }
      wanted.emplace_back(target.id, target.placement);
    }
    if (!out.notice.empty()) {
      state.history.cancel();
      // Strokes forgotten above may have been the last reason to keep archived heads and points.
      state.prune_history();
    } else {
      // `desired` was empty until now, as `busy` requires, so no other pending change is
      // overwritten.
      for (auto& [id, placement] : wanted) state.desired.insert_or_assign(id, placement);
      state.history_job = merge(std::move(jobs));
      out.started = true;
      out.notice = redo ? "已在本机重做笔迹 · 正在同步" : "已在本机撤销笔迹 · 正在同步";
    }
  }
  if (trace != nullptr) {
    std::fprintf(trace, "INK_HISTORY_ATTEMPT redo=%s notice=%s heads=%zu archive=%zu content=%zu active=%s pending=%s\n",
                 ink_flag(redo), out.notice.c_str(), state.heads.size(), state.archive.size(), state.content.size(),
                 ink_flag(state.active), ink_flag(state.pending()));
    std::fflush(trace);
  }
  return out;
}

}  // namespace workspace::cloud_scene::ink
