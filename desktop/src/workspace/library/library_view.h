// The preparation space ("备课空间") of one course: the course's material
// library as cards on the left, one lesson preparation open for editing on
// the right.
//
// Every service operation goes through the one-at-a-time runner `effect`:
// a request made while one runs is dropped; otherwise the blocking calls run
// on the background pool with copies of the client and ids, and the result
// is applied on the UI thread through a weak handle, so a result that finds
// the view released is dropped. A 150 ms loop copies the progress text that
// background work writes into the status line while busy. Releasing the view
// sets `cancel` first, so that running transfers stop.
//
// The open preparation is a working copy; `draft` merges what is typed into
// the title, note and goal inputs into a copy of it, and `dirty` compares the
// draft's fingerprint with the one of the preparation as last opened or
// saved.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "control/client.h"
#include "control/materials/library.h"
#include "control/materials/preparation.h"
#include "kit/local_zone.h"
#include "kit/result.h"
#include "pdf/raster.h"
#include "pdf/source.h"
#include "scene/model/board_object.h"
#include "scene/video/native.h"
#include "scene/video/source.h"
#include "scene/web/native.h"
#include "text_input/text_input.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"
#include "toolkit/long_list.h"
#include "toolkit/window.h"
#include "widgets/control.h"
#include "workspace/library/asset_list.h"
#include "workspace/library/picture.h"
#include "workspace/library_video/preview.h"
#include "workspace/library_web/preview.h"

namespace workspace::library {

namespace materials = quro_core::control::materials;

// The card grid: a card's width (narrow and wide screens), the gap between
// cards and the padding around them, in px; a row's height before one is
// laid out, and how far past the view rows are built.
inline constexpr float kCardWidth = 158;
inline constexpr float kCardWidthWide = 178;
inline constexpr float kCardGap = 12;
inline constexpr float kCardsPadding = 16;
inline constexpr float kCardRowEstimate = 174;
inline constexpr float kCardRowMargin = 400;
// A preparation item's row: its height before one is laid out, the gap
// between rows, and how far past the view rows are built, in px.
inline constexpr float kItemRowEstimate = 37;
inline constexpr float kItemGap = 8;
inline constexpr float kItemRowMargin = 300;

// Emitted when the user leaves the preparation space.
struct Closed {};

// The success value of one runner operation.
struct Outcome {
  struct Library {
    materials::Library library;
  };
  struct Uploaded {
    materials::Library library;
    std::vector<std::string> failures;
  };
  struct Opened {
    materials::Preparation preparation;
    materials::Library library;
  };
  struct Saved {
    materials::Preparation preparation;
    materials::Library library;
  };
  struct Appended {
    materials::Preparation preparation;
  };
  struct Published {
    std::string snapshot;
  };
  struct Closed {};

  std::variant<Library, Uploaded, Opened, Saved, Appended, Published, Closed> value;
};

// What a background step yields: an outcome, or the finished message of the
// step that failed. A save that succeeded before a later step failed carries
// the stored preparation along, so the view does not keep a stale revision.
struct StepResult {
  quro_core::Result<Outcome> result;
  std::optional<materials::Preparation> stored;
  // After a refused save: the version now stored, when it is no longer the
  // one the working copy was based on (another device saved first).
  std::optional<materials::Preparation> newer = std::nullopt;
};

// A copy of a library asset dragged from its card into the preparation.
struct AssetDrag {
  materials::Asset asset;
  toolkit::AnyElement render(toolkit::Window& window, toolkit::Context<AssetDrag>& cx);
};

// An item of the open preparation dragged to another place: its id.
struct PrepDrag {
  std::string id;
  toolkit::AnyElement render(toolkit::Window& window, toolkit::Context<PrepDrag>& cx);
};

// What the asset viewer shows.
struct Shown {
  struct Loading {};
  struct Picture {
    library::Picture picture;
  };
  struct Pdf {
    pdf::Source document;
    std::size_t page = 0;
    // The last page picture that arrived; kept while the next one renders.
    std::optional<library::Picture> raster;
  };
  struct Video {
    toolkit::Entity<library_video::Preview> preview;
  };
  struct Web {
    toolkit::Entity<library_web::Preview> preview;
  };
  struct Failed {
    std::string message;
  };
  std::variant<Loading, Picture, Pdf, Video, Web, Failed> value;
};

// What a background load of the viewer yields.
struct Loaded {
  struct Picture {
    library::Picture picture;
  };
  struct Pdf {
    pdf::Source document;
    library::Picture first;
  };
  struct Video {
    scene::video::Source source;
  };
  struct Web {
    std::string address;
    quro_core::scene::model::WebKind kind;
  };
  std::variant<Picture, Pdf, Video, Web> value;
};

// The asset viewer over the whole screen: the asset and what it shows. Late
// results name the asset (and page) they were made for and land only while
// the viewer still waits for them.
struct Viewer {
  materials::Asset asset;
  Shown shown;
};

// The one modal dialog that may be open.
struct Dialog {
  // `Leave`: leaving failed to save the changes; offers to leave without them.
  enum class Kind { Web, Rename, Delete, Leave };
  Kind kind = Kind::Web;
  std::optional<materials::Asset> asset;  // the asset a rename or delete acts on
  // Why the last press of its save button was refused; shown inside the
  // dialog, since the status line lies dimmed behind it.
  std::optional<std::string> error;
};

class LibraryView {
 public:
  using Context = toolkit::Context<LibraryView>;
  using Input = toolkit::Entity<input::TextInput>;
  using Step = std::function<StepResult()>;

  static LibraryView create(quro_core::control::Client client, std::string tenant, std::string course,
                            std::string title, Context& cx);

  toolkit::AnyElement render(toolkit::Window& window, Context& cx);

  // --- The runner and what it runs ------------------------------------------
  void effect(std::string busy_text, Step step, Context& cx);
  void apply(StepResult result, Context& cx);
  void refresh(Context& cx);
  void open(std::optional<std::string> id, Context& cx);
  void save(Context& cx);
  void close(Context& cx);
  void publish(Context& cx);
  // Asks in the background for the picture of every current version that
  // has no entry yet; one load at a time, each completion asks again.
  void load_thumbnails(Context& cx);

  // --- The working copy ---------------------------------------------------------
  std::optional<materials::Preparation> draft(toolkit::App& app) const;
  static std::string fingerprint(const materials::Preparation& preparation);
  bool dirty(toolkit::App& app) const;

  // --- The asset list -------------------------------------------------------------
  std::vector<materials::Asset> visible(toolkit::App& app) const;
  // The same, by reference into the library.
  std::vector<const materials::Asset*> shown_assets(toolkit::App& app) const;
  // The index of the library's assets, built again when the library changed.
  const AssetIndex& asset_index() const;
  // Replaces the library (every write of it goes through here, so that the
  // index follows).
  void set_library(materials::Library value);
  std::optional<materials::Asset> neighbour(const std::optional<std::string>& id, int delta, toolkit::App& app) const;

  // A text button of the space: dimmed while busy, a press while busy only
  // repaints.
  toolkit::Div action(toolkit::ElementId id, toolkit::SharedString label, bool primary, Context& cx,
                      ui::Handler<LibraryView> handler) const;
  toolkit::Div card(const materials::Asset& asset, bool wide, Context& cx) const;

  // --- The asset viewer (viewer.cpp) ----------------------------------------------
  // Opens the viewer on the asset and loads it in the background; an asset
  // still processing shows why it cannot be previewed.
  void show(const materials::Asset& asset, Context& cx);
  // Closes the viewer and lets go of what it shows; the asset stays selected.
  void close_viewer(Context& cx);
  // Turns the shown PDF page by `delta`, held within the document.
  void turn(int delta, Context& cx);
  // Shows the previous or next asset of the visible list; no wrap-around.
  void step(int delta, Context& cx);
  // The completions of a load and of a page render, on the UI thread: a
  // result lands only while the viewer still waits for that asset (and
  // page); any other is dropped with what it holds.
  void apply_load(const std::string& id, quro_core::Result<Loaded> result, Context& cx);
  void apply_page(const std::string& id, std::size_t page, quro_core::Result<Picture> result, Context& cx);
  // The viewer's layer over the whole screen.
  toolkit::Div viewer_layer(Context& cx) const;

  // --- Check hooks (checks/product/library_smoke.cpp) ----------------------------
  // One numbered step, 0 to 9, of the product check's library scenario.
  void smoke_step(std::uint32_t step, Context& cx);
  // Idle, and the open preview finished loading; a failure the view reports
  // fails the check.
  bool smoke_ready(Context& cx);
  // "busy={} thumbs={} web=[{}]" for the check's time-out message.
  std::string smoke_debug(Context& cx) const;

  // --- Asset actions ----------------------------------------------------------------
  // Renames to the trimmed text of the rename input; a blank text is
  // refused and keeps the dialog, an unchanged one sends nothing.
  void rename_asset(const materials::Asset& asset, Context& cx);
  // Opens the delete dialog unless the open preparation's draft uses the
  // asset.
  void ask_delete(const materials::Asset& asset, Context& cx);
  void delete_asset(const materials::Asset& asset, Context& cx);
  // Saves the web dialog's name and address as a web link: the address is
  // judged before the name.
  void add_web(Context& cx);

  // --- Uploads ------------------------------------------------------------------------
  // The system's prompt for several files, or for one courseware folder;
  // the chosen paths go to `upload`. Nothing while busy.
  void pick(toolkit::Window& window, Context& cx);
  void pick_courseware(toolkit::Window& window, Context& cx);
  // Sends the paths (folders packed as courseware) and waits until the
  // service has processed them; an empty list does nothing.
  void upload(std::vector<std::filesystem::path> paths, Context& cx);

  // --- The preparation editor -----------------------------------------------------------
  // Stores the draft as the open preparation.
  void commit_draft(toolkit::App& app);
  // Moves an item into `stage`, before the item `before` or to the end of
  // the stage; `current_stage` follows. Nothing while busy.
  void place(const std::string& id, materials::LessonStage stage, const std::optional<std::string>& before, Context& cx);
  // One step up or down, across stage borders.
  void shift(const std::string& id, bool up, Context& cx);
  // Adds the asset as the last item of `stage`, reading its manifest in the
  // background.
  void append(const materials::Asset& asset, materials::LessonStage stage, Context& cx);
  void edit_goal(materials::LessonStage stage, Context& cx);
  void step_minutes(materials::LessonStage stage, bool more, Context& cx);
  void finish_goal(Context& cx);
  void open_note(const std::string& id, Context& cx);
  void apply_note(Context& cx);
  void remove_item(const std::string& id, Context& cx);

  const std::string& tenant() const { return tenant_; }
  const std::string& course() const { return course_id_; }
  const std::string& title() const { return course_title_; }

  // --- The record ---------------------------------------------------------------------
  std::optional<materials::Library> library;
  std::uint64_t library_revision = 0;
  mutable std::shared_ptr<const AssetIndex> asset_index_;
  std::optional<std::string> selected;
  std::optional<std::string> kind_filter;
  Input search_input;
  std::optional<materials::Preparation> preparation;
  std::string baseline;
  // The preparation as last opened or saved, that `baseline` is the
  // fingerprint of: what a refused save's edits are measured against.
  std::optional<materials::Preparation> opened;
  // A runner operation started by `close` is running.
  bool closing = false;
  Input title_input;
  Input note_input;
  std::optional<std::string> note_item;
  Input goal_input;
  std::unordered_map<std::string, std::optional<Picture>> thumbnails;
  // The card grid's rows, and each stage's item rows in the preparation:
  // only those near the view are built.
  std::shared_ptr<toolkit::LongList> card_rows = std::make_shared<toolkit::LongList>(kCardRowEstimate, kCardRowMargin, kCardGap);
  std::array<std::shared_ptr<toolkit::LongList>, 4> item_rows = {
      std::make_shared<toolkit::LongList>(kItemRowEstimate, kItemRowMargin, kItemGap),
      std::make_shared<toolkit::LongList>(kItemRowEstimate, kItemRowMargin, kItemGap),
      std::make_shared<toolkit::LongList>(kItemRowEstimate, kItemRowMargin, kItemGap),
      std::make_shared<toolkit::LongList>(kItemRowEstimate, kItemRowMargin, kItemGap)};
  std::optional<Viewer> viewer;
  toolkit::FocusHandle focus;
  toolkit::FocusHandle viewer_focus;
  std::optional<std::string> menu_asset;
  std::optional<Dialog> dialog;
  Input web_name_input;
  Input web_url_input;
  Input rename_input;
  std::string status;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<std::mutex> progress_lock;
  std::shared_ptr<std::string> progress;

  // Where a failed check hook goes; without it the process ends with the
  // sentence and status 1. The same callback type as the room's hooks.
  std::function<void(std::string message)> smoke_failure;
  // The native players and web views the previews use; tests hand their own.
  const scene::video::Native* video_native = &scene::video::system_native();
  const scene::web::Native* web_native = &scene::web::system_native();

  bool busy = false;
  bool loading_thumbnails = false;
  bool add_menu = false;
  bool failed = false;
  materials::LessonStage current_stage = materials::LessonStage::Teach;
  std::optional<materials::LessonStage> goal_stage;

  // Dates of the asset list are shown in this zone.
  quro_core::kit::LocalZone zone = quro_core::kit::LocalZone::system();

 private:
  LibraryView(quro_core::control::Client client, std::string tenant, std::string course, std::string title)
      : client_(std::move(client)), tenant_(std::move(tenant)), course_id_(std::move(course)),
        course_title_(std::move(title)) {}

  void set_inputs_enabled(bool on, toolkit::App& app) const;
  void adopt_stored(materials::Preparation stored);
  // Lays the unsaved edits onto the newer stored version (rebase.h).
  void adopt_newer(materials::Preparation newer, Context& cx);
  void key_down(const toolkit::KeyDownEvent& event, toolkit::Window& window, Context& cx);
  void fail_check(std::string message) const;
  void viewer_key_down(const toolkit::KeyDownEvent& event, Context& cx);

  toolkit::Div header(Context& cx) const;
  toolkit::Div close_button(Context& cx) const;
  toolkit::Div material_pane(toolkit::Window& window, bool wide, const std::vector<const materials::Asset*>& shown,
                             Context& cx) const;
  toolkit::Div preparation_pane(toolkit::Window& window, bool wide, Context& cx) const;
  toolkit::Div filter_chip(int index, Context& cx) const;
  toolkit::Div tab(const materials::Summary& summary, Context& cx) const;
  // The popups and the dialog layer (menus.cpp).
  toolkit::Div add_menu_popup(Context& cx) const;
  toolkit::Div card_menu(const materials::Asset& asset, Context& cx) const;
  toolkit::Div dialog_layer(Context& cx) const;
  // The editor (stage_blocks.cpp).
  toolkit::Div stage_block(toolkit::Window& window, materials::LessonStage stage, Context& cx) const;
  toolkit::Div item_row(const materials::Item& item, std::size_t position, Context& cx) const;
  toolkit::Div note_editor(Context& cx) const;

  quro_core::control::Client client_;
  std::string tenant_;
  std::string course_id_;
  std::string course_title_;
};

// The text of an input as typed.
std::string text_of(const LibraryView::Input& input, const toolkit::App& app);

}  // namespace workspace::library
