// The preparation space's hooks for the product's end-to-end check: ten
// numbered steps of one scenario run through the view's own operations,
// each asserting what the earlier ones must have achieved; whether the view
// has come to rest; and a one-line state for the check's time-out message.
// A failed assertion goes to `smoke_failure`, or ends the process.
#include <cstdlib>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "checks/harness/stop.h"
#include "kit/random.h"
#include "kit/uuid.h"
#include "scene/web/view.h"
#include "workspace/library/library_view.h"

namespace workspace::library {

namespace {

using Stage = materials::LessonStage;

// Takes one asset from adding it to a preparation through saving, publishing, previewing and
// renaming, then adds a second link only to delete it. The steps share the view's own state: what
// one starts, a later one asserts, so they must run from 0 to 9 without gaps. Several end by
// starting work that is not finished when they return, and smoke_ready tells when the view is at
// rest and the next may run. The texts here are typed in one step and looked for in another.
constexpr const char* kFirstLinkName = "网页课堂";
constexpr const char* kGoal = "复习上节课的颜色词";
// Is part of the first link's name, 网页课堂, so in the web run the search matches that asset.
constexpr const char* kSearch = "课堂";
constexpr const char* kTitle = "真实备课界面 🪴";
constexpr const char* kNote = "未点击应用也必须保存的教师笔记";
// Only a part of the status line is looked for, so the refusal may say more around it.
constexpr const char* kRefusal = "先从备课中移除";
constexpr const char* kRenamed = "改名后的素材";
constexpr const char* kSecondLinkName = "待删除网页";

// The second test link: the fixture's host with another path.
std::string second_link() {
  // Cuts at the last slash and puts the new segment there: an address ending in `/a/b` becomes one
  // ending in `/a/delete-me`.
  std::string address(scene::web::kFixtureAddress);
  return address.substr(0, address.rfind('/')) + "/delete-me";
}

// The text form lets step 3 compare every stage, its order and its minutes as one string, such as
// `[(warmup, 5), (review, 9)]`, and show both sides whole when they differ.
std::string stage_pairs(const materials::Preparation& preparation) {
  std::vector<std::string> pairs;
  for (const auto& stage : preparation.stages) {
    pairs.push_back(fmt::format("({}, {})", materials::lesson_stage_text(stage.kind), stage.minutes));
  }
  return fmt::format("[{}]", fmt::join(pairs, ", "));
}

// Lists items in their stored order with the id in quotes, so a move that changed the order
// instead of the stage would show.
std::string item_pairs(const materials::Preparation& preparation) {
  std::vector<std::string> pairs;
  for (const auto& item : preparation.items) {
    pairs.push_back(fmt::format("(\"{}\", {})", item.id, materials::lesson_stage_text(item.stage)));
  }
  return fmt::format("[{}]", fmt::join(pairs, ", "));
}

// For messages only: a library not loaded and one without assets both read `[]`.
std::string names_of(const std::optional<materials::Library>& library) {
  std::vector<std::string> names;
  if (library) {
    for (const auto& asset : library->assets) names.push_back(fmt::format("\"{}\"", asset.name));
  }
  return fmt::format("[{}]", fmt::join(names, ", "));
}

// Quotes and escapes the text, so an empty one is still visible as a pair of quotes.
std::string debug_text(std::string_view text) { return fmt::format("{:?}", text); }

}  // namespace

// Comes back to the caller when `smoke_failure` is set, so a caller must return by itself after a
// failed assertion; without the callback the process ends here.
void LibraryView::fail_check(std::string message) const {
  if (smoke_failure) {
    smoke_failure(std::move(message));
    return;
  }
  checks::stop(message);
}

// Expects the view at rest. A failed assertion leaves the rest of the step undone, so later steps
// have nothing to stand on.
void LibraryView::smoke_step(std::uint32_t step, Context& cx) {
  auto type = [&](const Input& input, std::string text) {
    input.update(cx.app(), [&](input::TextInput& field, input::TextInput::Context& inner) {
      field.set(toolkit::SharedString(std::move(text)), inner);
    });
  };
  // Answers true when the check has failed, so that each use can leave the step with a plain
  // return.
  auto unequal = [&](const std::string& seen, const std::string& wanted) {
    if (seen == wanted) return false;
    fail_check(checks::comparison_failure("==", "", seen, wanted));
    return true;
  };
  // Points into the library's own list, hence the steps that go on to change the view copy the
  // asset first. It is null when the library is missing or empty.
  const materials::Asset* first_asset = library && !library->assets.empty() ? &library->assets.front() : nullptr;
  switch (step) {
    case 0: {
      // Only the presence of the variable counts, not its value. It decides whether the first
      // asset is a web link or an uploaded file; the steps after it are the same for both.
      if (std::getenv("KELU_WEB_SCENE_TEST") != nullptr) {
        type(web_name_input, kFirstLinkName);
        type(web_url_input, std::string(scene::web::kFixtureAddress));
        add_web(cx);
        return;
      }
      const char* fixture = std::getenv("KELU_MATERIAL_FIXTURE");
      if (fixture == nullptr) return fail_check("material fixture: KELU_MATERIAL_FIXTURE is not set");
      upload({std::filesystem::path(fixture)}, cx);
      return;
    }
    case 1:
      open(std::nullopt, cx);
      return;
    case 2:
      if (!first_asset) return fail_check("the first asset");
      append(*first_asset, Stage::Review, cx);
      return;
    case 3: {
      if (!preparation || preparation->items.empty()) return fail_check("the first item");
      if (unequal(std::string(materials::lesson_stage_text(preparation->items.front().stage)), "review")) return;
      // The default plan adds up to 45 minutes. The 9 for review matters again below, where it is
      // raised.
      if (unequal(stage_pairs(*preparation), "[(warmup, 5), (review, 9), (teach, 22), (wrapup, 9)]")) return;
      // Copied, not referenced: the push_back below may move the items and leave a reference
      // dangling.
      const std::string first_id = preparation->items.front().id;
      // The second item is a copy under a new id, since with equal ids the shift and the
      // comparison could not tell the two apart.
      const std::string fresh = quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string();
      auto copy = preparation->items.front();
      copy.id = fresh;
      copy.stage = Stage::Teach;
      preparation->items.push_back(std::move(copy));
      // With the items at review and teach, the first moves to the later stage and keeps its place
      // in the list; the opposite move below must bring it back to review exactly.
      shift(first_id, false, cx);
      if (unequal(item_pairs(*preparation), fmt::format("[(\"{}\", teach), (\"{}\", teach)]", first_id, fresh))) return;
      shift(first_id, true, cx);
      if (unequal(item_pairs(*preparation), fmt::format("[(\"{}\", review), (\"{}\", teach)]", first_id, fresh))) return;
      // The helper item goes before the save, so it is never stored and step 4 finds only the real
      // one.
      std::erase_if(preparation->items, [&](const materials::Item& item) { return item.id == fresh; });
      // Three presses of one minute each take review from 9 to 12, the number step 4 expects after
      // the save.
      for (int press = 0; press < 3; ++press) step_minutes(Stage::Review, true, cx);
      edit_goal(Stage::Review, cx);
      type(goal_input, kGoal);
      selected = first_asset ? std::optional(first_asset->id) : std::nullopt;
      type(search_input, kSearch);
      type(title_input, kTitle);
      // The note's owner is named before the text is typed, which is how the note gets to the
      // first item and not to another.
      note_item = first_id;
      type(note_input, kNote);
      // Tested before saving: typed text alone, with nothing applied, must already count as a
      // change.
      if (!dirty(cx.app())) return fail_check("assertion failed: self.dirty(cx)");
      save(cx);
      // Looks straight after the call, while the save is under way: the title must be locked so
      // that nothing typed meanwhile gets lost.
      if (title_input.read(cx.app()).enabled) return fail_check("assertion failed: !self.title.read(cx).is_enabled()");
      return;
    }
    case 4: {
      if (!preparation || preparation->items.empty()) return fail_check("the first item");
      const auto& item = preparation->items.front();
      // Writing the optional as `Some(...)` or `None` keeps a missing note distinct from an empty
      // one.
      if (unequal(item.teacher_note ? fmt::format("Some({:?})", *item.teacher_note) : "None", fmt::format("Some({:?})", kNote))) return;
      auto review = std::ranges::find(preparation->stages, Stage::Review, &materials::Stage::kind);
      if (review == preparation->stages.end()) return fail_check("the review stage");
      const auto triple = fmt::format("({}, {}, {})", materials::lesson_stage_text(item.stage), review->minutes,
                                      review->goal ? fmt::format("Some({:?})", *review->goal) : "None");
      // Compares stage, minutes and goal as one text, so a failure shows all three; 12 is the 9
      // from before plus the three presses.
      if (unequal(triple, fmt::format("(review, 12, Some({:?}))", kGoal))) return;
      publish(cx);
      return;
    }
    case 5: {
      if (!first_asset) return fail_check("the first asset");
      const materials::Asset asset = *first_asset;
      // Web assets are exempt; any other kind must have its picture by now. An asset without a
      // current version, a version with no entry and an entry holding no picture all count as
      // missing.
      if (asset.kind != "web_package" && asset.kind != "web_link") {
        bool pictured = false;
        if (asset.current_version_id) {
          auto found = thumbnails.find(*asset.current_version_id);
          pictured = found != thumbnails.end() && found->second.has_value();
        }
        if (!pictured) return fail_check(fmt::format("no card picture for the {} just uploaded", asset.kind));
      }
      show(asset, cx);
      return;
    }
    case 6: {
      if (!viewer) return fail_check("preview layer");
      if (std::holds_alternative<Shown::Loading>(viewer->shown.value) || std::holds_alternative<Shown::Failed>(viewer->shown.value)) {
        return fail_check("assertion failed: !matches!(shown, Shown::Loading | Shown::Failed(_))");
      }
      // Pages count from zero, so one turn from the start must give page 1. A document of a single
      // page has nowhere to turn and skips this.
      if (auto* pdf = std::get_if<Shown::Pdf>(&viewer->shown.value); pdf && pdf->document.page_sizes.size() > 1) {
        turn(1, cx);
        // Fetched again after the turn, as the viewer's content may have been replaced and the
        // earlier pointer with it.
        auto* turned = std::get_if<Shown::Pdf>(&viewer->shown.value);
        if (!turned || turned->page != 1) {
          return fail_check("assertion failed: matches!(self.viewer.as_ref().unwrap().shown, Shown::Pdf(_, 1, _))");
        }
      }
      close_viewer(cx);
      if (!first_asset) return fail_check("the first asset");
      const materials::Asset asset = *first_asset;
      ask_delete(asset, cx);
      // The asset is still used by the preparation since step 2, so the request must be refused:
      // no dialog, the failed mark set and the reason in the status.
      if (dialog || !failed || status.find(kRefusal) == std::string::npos) return fail_check(status);
      // This failure was wanted. Left standing, smoke_ready would take it for a real one and end
      // the check.
      failed = false;
      // The spaces around the name are there to be trimmed: step 7 looks for the bare name.
      type(rename_input, fmt::format("  {} ", kRenamed));
      // Puts up the dialog that a press would have opened, so that step 7 can assert that a
      // successful rename closes it.
      dialog = Dialog{Dialog::Kind::Rename, asset, std::nullopt};
      rename_asset(asset, cx);
      return;
    }
    case 7: {
      if (dialog) return fail_check("assertion failed: self.dialog.is_none()");
      const bool listed = library && std::ranges::any_of(library->assets, [](const auto& asset) { return asset.name == kRenamed; });
      if (!listed) return fail_check(fmt::format("rename not listed: {}", names_of(library)));
      type(web_name_input, kSecondLinkName);
      type(web_url_input, second_link());
      add_web(cx);
      return;
    }
    case 8: {
      const materials::Asset* link = nullptr;
      if (library) {
        if (auto found = std::ranges::find(library->assets, std::string(kSecondLinkName), &materials::Asset::name); found != library->assets.end()) {
          // The pointer serves only to find the link; the asset is copied below before the delete
          // changes the list it points into.
          link = &*found;
        }
      }
      if (!link) return fail_check("the added link");
      const materials::Asset copy = *link;
      ask_delete(copy, cx);
      // The counterpart of step 6: this link is in no preparation, so the request must bring up
      // the question, and for this very asset.
      if (!dialog || dialog->kind != Dialog::Kind::Delete || !dialog->asset || dialog->asset->id != copy.id) {
        return fail_check("assertion failed: matches!(&self.dialog, Some(Dialog::Delete(a)) if a.id == link.id)");
      }
      delete_asset(copy, cx);
      return;
    }
    case 9: {
      auto named = [&](const char* name) {
        return library && std::ranges::any_of(library->assets, [&](const auto& asset) { return asset.name == name; });
      };
      // Both halves are needed: the deleted link must be gone and the renamed asset must have
      // survived. A missing library makes the second half fail.
      if (named(kSecondLinkName) || !named(kRenamed)) return fail_check(fmt::format("after delete: {}", names_of(library)));
      close(cx);
      return;
    }
    default:
      return fail_check(fmt::format("library check has no step {}", step));
  }
}

bool LibraryView::smoke_ready(Context& cx) {
  // A failure is judged only once the work has ended, and before the waiting tests, so it is
  // reported at once and not left to the time-out.
  if (!busy && failed) {
    fail_check(fmt::format("library effect failed: {}", status));
    return false;
  }
  // Thumbnails count as work too, because step 5 asserts on the picture they bring.
  if (busy || loading_thumbnails) return false;
  if (!viewer) return true;
  // With a viewer open, rest also depends on its content: a picture is ready at once, a PDF needs
  // its raster, and video and web need a ready state with an image. The last branch is the failed
  // preview, which ends the check with its message.
  return std::visit(
      [&](const auto& shown) -> bool {
        using T = std::decay_t<decltype(shown)>;
        if constexpr (std::is_same_v<T, Shown::Loading>) {
          return false;
        } else if constexpr (std::is_same_v<T, Shown::Picture>) {
          return true;
        } else if constexpr (std::is_same_v<T, Shown::Pdf>) {
          return shown.raster.has_value();
        } else if constexpr (std::is_same_v<T, Shown::Video>) {
          const auto& preview = shown.preview.read(cx.app());
          if (!preview.state.error.empty()) {
            fail_check(fmt::format("video preview: {}", preview.state.error));
            return false;
          }
          return preview.state.ready && preview.image.has_value();
        } else if constexpr (std::is_same_v<T, Shown::Web>) {
          const auto& preview = shown.preview.read(cx.app());
          // An error here only means not ready; its text reaches the log through smoke_debug.
          return preview.state.ready && preview.state.error.empty() && preview.image != nullptr;
        } else {
          fail_check(fmt::format("library preview failed: {}", shown.message));
          return false;
        }
      },
      viewer->shown.value);
}

// Changes nothing and asserts nothing, so it can be called at any moment, also while work is
// running.
std::string LibraryView::smoke_debug(Context& cx) const {
  std::string web;
  if (viewer) {
    if (const auto* shown = std::get_if<Shown::Web>(&viewer->shown.value)) {
      const auto& preview = shown->preview.read(cx.app());
      // The two errors are printed back to back, the state's first; the quotes keep them apart, so
      // none at all reads as `error=""""`.
      web = fmt::format("ready={} frames={} image={} error={}{}", preview.state.ready, preview.state.frames,
                        preview.image != nullptr, debug_text(preview.state.error), debug_text(preview.error));
    }
  }
  // Without an open web preview the last part stays empty, as in `busy=true thumbs=false web=[]`.
  return fmt::format("busy={} thumbs={} web=[{}]", busy, loading_thumbnails, web);
}

}  // namespace workspace::library
