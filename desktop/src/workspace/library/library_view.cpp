// The view's record, its construction and release, the runner and the
// applying of its results, the progress loop, and the working copy's draft
// and dirty test.
#include "workspace/library/library_view.h"

#include <chrono>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "kit/text.h"
#include "workspace/library/asset_list.h"
#include "workspace/library/rebase.h"

namespace workspace::library {

namespace {

using namespace std::chrono_literals;

constexpr auto kProgressTick = 150ms;
// Counted in Unicode scalar values, not bytes, so a Chinese goal may be as long as an English one.
constexpr std::size_t kGoalScalars = 500;

LibraryView::Input make_input(const char* placeholder, LibraryView::Context& cx) {
  return cx.new_entity<input::TextInput>([&](input::TextInput::Context& inner) {
    return input::TextInput::create(toolkit::SharedString(), toolkit::SharedString(placeholder), inner);
  });
}

// The first `count` Unicode scalar values of well-formed `text`.
std::string first_scalars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
    // Advancing by at least one byte guarantees that the loop ends even where the sequence length
    // comes back as 0.
    end += std::max<std::size_t>(1, quro_core::kit::utf8_sequence_length(text, end));
  }
  return std::string(text.substr(0, std::min(end, text.size())));
}

// Copies the progress text into the status line while busy; ends when the
// view is gone.
toolkit::Task<void> progress_loop(toolkit::WeakEntity<LibraryView> self, toolkit::App& app) {
  while (true) {
    co_await app.timer(kProgressTick);
    const bool alive = self.update(app, [](LibraryView& view, LibraryView::Context& cx) {
      // This return leaves only the callback; the loop goes on ticking while idle and picks up the
      // next operation by itself.
      if (!view.busy) return;
      {
        std::lock_guard lock(*view.progress_lock);
        // Until the running step has written progress, the busy text set by `effect` stays in the
        // status line.
        if (!view.progress->empty()) view.status = *view.progress;
      }
      cx.notify();
    }).has_value();
    if (!alive) co_return;
  }
}

}  // namespace

std::string text_of(const LibraryView::Input& input, const toolkit::App& app) { return input.read(app).content.str(); }

LibraryView LibraryView::create(quro_core::control::Client client, std::string tenant, std::string course,
                                std::string title, Context& cx) {
  // Teardown: stop transfers first, then hand back every picture held.
  cx.on_release([](LibraryView& view, toolkit::App&) {
    view.cancel->store(true);
    view.viewer.reset();
    view.thumbnails.clear();
  });
  LibraryView view(std::move(client), std::move(tenant), std::move(course), std::move(title));
  view.search_input = make_input("搜索素材", cx);
  // The search text is stored nowhere else: `shown_assets` reads it from the input at each call,
  // so a repaint is enough to filter the list again.
  cx.observe(view.search_input, [](LibraryView&, Input, Context& inner) { inner.notify(); }).detach();
  view.title_input = make_input("备课标题", cx);
  view.note_input = make_input("只给老师看的提示，不发送给学生", cx);
  view.goal_input = make_input("这一步的教学目标，只给老师看", cx);
  view.focus = cx.focus_handle();
  view.viewer_focus = cx.focus_handle();
  view.web_name_input = make_input("网页素材名称", cx);
  view.web_url_input = make_input("https://…", cx);
  view.rename_input = make_input("素材名称", cx);
  // The flag, the lock and the progress text are held through shared pointers so that background
  // work can keep its own reference and outlive the view.
  view.cancel = std::make_shared<std::atomic<bool>>(false);
  view.progress_lock = std::make_shared<std::mutex>();
  view.progress = std::make_shared<std::string>();
  // The first load starts before the first frame, once the view exists.
  cx.defer([](LibraryView& self, Context& inner) {
    self.refresh(inner);
    inner.spawn([](toolkit::WeakEntity<LibraryView> weak, toolkit::App& app) { return progress_loop(weak, app); }).detach();
  });
  return view;
}

// Covers the three inputs that `draft` reads. They are frozen while a step runs, so the draft
// cannot drift away from the copy the step was given. The search input stays usable.
void LibraryView::set_inputs_enabled(bool on, toolkit::App& app) const {
  for (const Input* input : {&title_input, &note_input, &goal_input}) {
    input->update(app, [on](input::TextInput& text, input::TextInput::Context& inner) { text.set_enabled(on, inner); });
  }
}

void LibraryView::effect(std::string busy_text, Step step, Context& cx) {
  if (busy) return;
  busy = true;
  set_inputs_enabled(false, cx.app());
  status = std::move(busy_text);
  failed = false;
  {
    std::lock_guard lock(*progress_lock);
    // Without this the progress loop would put the previous operation's last text over the new
    // busy text at its next tick.
    progress->clear();
  }
  cx.spawn([step = std::move(step)](toolkit::WeakEntity<LibraryView> self, toolkit::App& app) mutable -> toolkit::Task<void> {
    auto task = app.background_spawn(std::move(step));
    StepResult result = co_await std::move(task);
    (void)self.update(app, [&](LibraryView& view, Context& inner) { view.apply(std::move(result), inner); });
  }).detach();
  cx.notify();
}

// Sets the three records that must agree: `baseline` and `opened` are taken before the move
// empties `stored`. The inputs are left alone, so text typed in them still enters the next draft
// and can make it dirty.
void LibraryView::adopt_stored(materials::Preparation stored) {
  baseline = fingerprint(stored);
  opened = stored.clone();
  preparation = std::move(stored);
}

// The order matters. The draft and the rebase need the old `preparation` and `opened`, which
// `adopt_stored` then replaces. The merged copy is put in place last, against the newer version's
// baseline, so edits that differ from it still count as unsaved. With revision 4 opened and 6 now
// stored, the merged copy carries 6.
void LibraryView::adopt_newer(materials::Preparation newer, Context& cx) {
  auto mine = draft(cx.app());
  if (!mine) return;
  materials::Preparation merged = opened ? rebase(*opened, *mine, newer) : std::move(*mine);
  merged.revision = newer.revision;
  adopt_stored(std::move(newer));
  // `draft` takes the title from this input, so without the update the old text would override the
  // merged title.
  title_input.update(cx.app(), [&](input::TextInput& text, input::TextInput::Context& inner) {
    text.set(toolkit::SharedString(merged.title), inner);
  });
  preparation = std::move(merged);
}

// Ends the operation begun by `effect`, on success and failure alike. `closing` is cleared at once
// on success, but on failure only after the leave dialog has been decided, because that decision
// reads it.
void LibraryView::apply(StepResult result, Context& cx) {
  busy = false;
  set_inputs_enabled(true, cx.app());
  if (result.result) closing = false;
  if (!result.result) {
    // A save that went through before the failing step is the stored state:
    // its revision is the one the next save must send.
    if (result.stored && preparation && result.stored->id == preparation->id) adopt_stored(std::move(*result.stored));
    failed = true;
    status = std::move(result.result.error());
    // Another device saved first: show its version with this one's unsaved
    // edits laid on it, so that nothing typed here is lost and the next
    // save goes through.
    if (result.newer && preparation && result.newer->id == preparation->id) {
      adopt_newer(std::move(*result.newer), cx);
      // Replaces the error text of the step. The leave dialog below copies `status`, so when
      // leaving was under way it shows this sentence too.
      status = "这份备课已在别处修改：已载入最新版本，并保留了你未保存的修改，请检查后再保存";
    }
    // Leaving must stay possible when the changes cannot be saved.
    if (closing) dialog = Dialog{Dialog::Kind::Leave, std::nullopt, status};
    closing = false;
    load_thumbnails(cx);
    cx.notify();
    return;
  }
  std::visit(
      [&](auto&& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Outcome::Library>) {
          set_library(std::move(value.library));
          status = "素材库已更新";
        } else if constexpr (std::is_same_v<T, Outcome::Uploaded>) {
          set_library(std::move(value.library));
          // An upload can succeed in part: the library is replaced either way, while any failed
          // file marks the result as failed. Two messages a and b are shown as "a；b".
          failed = !value.failures.empty();
          if (value.failures.empty()) {
            status = "素材已上传";
          } else {
            status.clear();
            for (const auto& message : value.failures) status += (status.empty() ? "" : "；") + message;
          }
        } else if constexpr (std::is_same_v<T, Outcome::Opened>) {
          baseline = fingerprint(value.preparation);
          opened = value.preparation.clone();
          // The title input must follow, or the next draft would write the previous preparation's
          // title into this one.
          title_input.update(cx.app(), [&](input::TextInput& text, input::TextInput::Context& inner) {
            text.set(toolkit::SharedString(value.preparation.title), inner);
          });
          preparation = std::move(value.preparation);
          set_library(std::move(value.library));
          // An editor left open belongs to the preparation shown before. If `goal_stage` survived,
          // `draft` would write that preparation's goal text into the same stage of the new one.
          note_item.reset();
          goal_stage.reset();
          status = "备课已打开";
        } else if constexpr (std::is_same_v<T, Outcome::Saved>) {
          adopt_stored(std::move(value.preparation));
          set_library(std::move(value.library));
          status = "备课已保存";
        } else if constexpr (std::is_same_v<T, Outcome::Appended>) {
          // `baseline` and `opened` stay as they are, so the added item counts as an unsaved
          // change.
          preparation = std::move(value.preparation);
          status = "已加入备课，保存后可在其他设备读取";
        } else if constexpr (std::is_same_v<T, Outcome::Published>) {
          status = fmt::format("已发布固定快照 · {}", cut_bytes(value.snapshot, 8));
        } else if constexpr (std::is_same_v<T, Outcome::Closed>) {
          // This is the namespace's event type, not `Outcome::Closed`; whoever listens to the view
          // receives it.
          cx.emit(Closed{});
        }
      },
      std::move(result.result->value));
  load_thumbnails(cx);
  cx.notify();
}

// Replaces only the library when it succeeds; the open preparation and its unsaved edits are not
// touched.
void LibraryView::refresh(Context& cx) {
  effect("正在读取课程素材…",
         [client = client_.clone(), tenant = tenant_, course = course_id_]() mutable -> StepResult {
           auto loaded = client.material_library(tenant, course);
           if (!loaded) return {std::unexpected(std::move(loaded.error())), std::nullopt};
           return {Outcome{Outcome::Library{std::move(*loaded)}}, std::nullopt};
         },
         cx);
}

// Changes nothing in the view. Input text wins over the stored values: the title always, a note or
// goal only while its editor is open. A note whose item no longer exists is ignored.
std::optional<materials::Preparation> LibraryView::draft(toolkit::App& app) const {
  if (!preparation) return std::nullopt;
  auto copy = preparation->clone();
  copy.title = text_of(title_input, app);
  if (note_item) {
    if (auto item = std::ranges::find(copy.items, *note_item, &materials::Item::id); item != copy.items.end()) {
      auto note = text_of(note_input, app);
      // Empty text becomes no note, so opening and closing the editor on an item without one
      // leaves the draft unchanged.
      item->teacher_note = note.empty() ? std::nullopt : std::optional(std::move(note));
    }
  }
  if (goal_stage) {
    if (auto stage = std::ranges::find(copy.stages, *goal_stage, &materials::Stage::kind); stage != copy.stages.end()) {
      const auto typed = text_of(goal_input, app);
      // Trimming comes before the cut, so leading blanks do not use up the limit: 3 spaces and 500
      // characters keep all 500. A goal of blanks alone becomes none.
      auto goal = first_scalars(quro_core::kit::trim_unicode_white_space(typed), kGoalScalars);
      stage->goal = goal.empty() ? std::nullopt : std::optional(std::move(goal));
    }
  }
  return copy;
}

// Covers title, stages and items, in their order, so moving an item changes the result. The id and
// revision are left out: a new revision with equal content does not read as an edit.
std::string LibraryView::fingerprint(const materials::Preparation& preparation) {
  nlohmann::ordered_json stages = nlohmann::ordered_json::array();
  for (const auto& stage : preparation.stages) stages.push_back(stage.to_json());
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& item : preparation.items) items.push_back(item.to_json());
  nlohmann::ordered_json whole = nlohmann::ordered_json::object();
  whole["title"] = preparation.title;
  whole["stages"] = std::move(stages);
  whole["items"] = std::move(items);
  // Typed text is always UTF-8; a stray byte must not throw here.
  return whole.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Compares content rather than recording edits, so undoing a change by hand makes the preparation
// clean again. With none open the answer is false.
bool LibraryView::dirty(toolkit::App& app) const {
  const auto copy = draft(app);
  return copy && fingerprint(*copy) != baseline;
}

void LibraryView::set_library(materials::Library value) {
  library = std::move(value);
  // The index cache is checked against this number, so a library replaced without raising it could
  // be listed through an outdated index.
  ++library_revision;
}

// Builds the index on first use and again when it no longer fits. The returned reference lasts
// only until the next rebuild, so it should not be kept across a library change.
const AssetIndex& LibraryView::asset_index() const {
  static const std::vector<materials::Asset> kNone;
  const auto& assets = library ? library->assets : kNone;
  if (!asset_index_ || !asset_index_->fits(assets, library_revision)) {
    asset_index_ = std::make_shared<const AssetIndex>(index_assets(assets, library_revision));
  }
  return *asset_index_;
}

// The pointers lead into `library->assets` and dangle once `set_library` replaces it; use
// `visible` for copies that may be kept longer.
std::vector<const materials::Asset*> LibraryView::shown_assets(toolkit::App& app) const {
  if (!library) return {};
  return listed_in(library->assets, asset_index(), text_of(search_input, app), kind_filter);
}

std::vector<materials::Asset> LibraryView::visible(toolkit::App& app) const {
  std::vector<materials::Asset> copies;
  for (const materials::Asset* asset : shown_assets(app)) copies.push_back(*asset);
  return copies;
}

std::optional<materials::Asset> LibraryView::neighbour(const std::optional<std::string>& id, int delta,
                                                       toolkit::App& app) const {
  // Steps through the filtered list, so assets hidden by the search or the kind filter are passed
  // over.
  return neighbour_in(visible(app), id, delta);
}

}  // namespace workspace::library
