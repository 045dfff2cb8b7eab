// The cloud scene: the link between one class's whiteboard (`scene::Board`)
// and the shared room document. There is one per joined class, created by
// the room view over the classroom's board.
//
// It projects what the room document holds onto the board (the shared
// layout of materials and live windows, texts, playback) and turns what the
// local participant does on the board into revision-checked writes. It is
// driven from four sides: the board's six events (subscribed in a fixed
// order when it is created), the room view's room-state intake
// (`update_room`), its own pump loop every 150 ms, and direct calls of the
// room and classroom views.
//
// Everything runs on the UI thread. Every room call runs on the background
// executor with its own copies (calls, job, body), and its result is applied
// by a continuation on the UI thread only while the entity still exists.
// Each pipeline writes one thing at a time: one layout job, one text write,
// one stage read or switch per request.
//
// Its parts are split over files: cloud_scene.cpp (creation, events, loops,
// the pump and the layout job), room_intake.cpp (`update_room`),
// layout.cpp (board changes, layout projection and undo), save_status.cpp
// (`status`, `unsaved`, `pending_summary`), text_pipeline.cpp (shared texts
// and their writes), playback.cpp (shared playback, class stages, live
// windows), panel.cpp (the panel), ink_pipeline.cpp (shared ink through
// the ink pipeline of ink/) and board_items.cpp (the board's material items).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/materials/library.h"
#include "control/materials/records.h"
#include "control/scene/access.h"
#include "scene/live/ink_preview.h"
#include "scene/shared_pdf/preview.h"
#include "scene/board/board.h"
#include "scene/replica/replica.h"
#include "toolkit/app.h"
#include "toolkit/element.h"
#include "workspace/cloud_scene/ink/ink.h"
#include "workspace/cloud_scene/courseware.h"
#include "workspace/cloud_scene/live.h"
#include "workspace/cloud_scene/load_retry.h"
#include "workspace/cloud_scene/loading.h"
#include "workspace/cloud_scene/movie.h"
#include "workspace/cloud_scene/published.h"
#include "workspace/cloud_scene/reading.h"
#include "workspace/cloud_scene/room_calls.h"
#include "workspace/cloud_scene/sending.h"
#include "workspace/cloud_scene/smoke.h"
#include "workspace/cloud_scene/stages.h"
#include "workspace/cloud_scene/text.h"

namespace workspace::cloud_scene {

using quro_core::kit::Uuid;
namespace scene_replica = quro_core::control::scene_replica;
namespace model = quro_core::scene::model;

// A scene record's "revision": a decimal unsigned 64-bit text with an
// optional leading "+"; none for anything else (empty, a lone sign, a
// negative, a number beyond 64 bits, another type).
std::optional<std::uint64_t> scene_revision(const nlohmann::ordered_json& scene);

// The failure texts of layout jobs.
inline constexpr std::string_view kBadMaterial = "服务器返回的素材无效";
inline constexpr std::string_view kOtherSource = "服务器返回的对象来源不符";
inline constexpr std::string_view kNoSceneRevision = "服务器未返回素材版本";
// The save status when every shared change is written and nothing failed.
inline constexpr std::string_view kSyncedStatus = "课堂已同步";

// What the status, the unsaved list and the panel read of ink.
struct InkStatus {
  std::string error;       // the last failed write; empty when none
  std::string load_error;  // the last failed read; empty when none
  // New strokes and placements not yet written, an undo or redo step waiting
  // to be written, or a failed job kept for retry.
  bool pending = false;
  nlohmann::ordered_json summary = nlohmann::ordered_json::object();
};

// A play, pause or seek of a shared video by the local user.
struct VideoIntent {
  Uuid object;
  std::uint64_t position_ms = 0;
  bool playing = false;
};

// What a layout write gives back: the write's outcome, the scene read after
// it (none when not read or the read failed) and whether it removed.
struct LayoutOutcome {
  quro_core::Result<nlohmann::ordered_json> outcome;
  std::optional<nlohmann::ordered_json> snapshot;
  bool removal = false;
};

// The drag payload of a preparation item card: a copy of its proposal.
struct MaterialDrag {
  scene_replica::Proposal proposal;
  toolkit::AnyElement render(toolkit::Window& window, toolkit::Context<MaterialDrag>& cx);
};


class CloudScene {
 public:
  using Context = toolkit::Context<CloudScene>;

  // The entity value: subscribes to the board's six events in order
  // (layout undo, ink undo, video intent, PDF reading, courseware message,
  // changed) and starts the 150 ms pump loop.
  static CloudScene create(toolkit::Entity<scene::Board> board, std::string course_id, Context& cx);

  // --- the pump (cloud_scene.cpp) -------------------------------------------
  void pump(Context& cx);
  void tick(Context& cx);
  void video_intent(const VideoIntent& intent, Context& cx);

  // --- room intake (room_intake.cpp) -----------------------------------------
  void update_room(std::optional<quro_core::control::scene::Access> access, bool teacher, const nlohmann::ordered_json& me,
                   const nlohmann::ordered_json& participants, const nlohmann::ordered_json& media_plan,
                   const nlohmann::ordered_json& scene, Context& cx);
  // The same with the room calls already made (the access form wraps its
  // access in `AccessCalls`).
  void update_room(std::shared_ptr<const RoomCalls> calls, bool teacher, const nlohmann::ordered_json& me,
                   const nlohmann::ordered_json& participants, const nlohmann::ordered_json& media_plan,
                   const nlohmann::ordered_json& scene, Context& cx);

  // --- board changes and layout (layout.cpp) ---------------------------------
  void changed(Context& cx);
  void project(Context& cx);
  void project_pages(Context& cx);
  void undo_layout(bool redo, Context& cx);

  // --- save status (save_status.cpp) ------------------------------------------
  [[nodiscard]] std::string status() const;
  // A save failure, failed ink loads or failed image loads: what `status`
  // sends a student to the preparation tray for.
  [[nodiscard]] bool sync_problems() const;
  [[nodiscard]] std::vector<std::string> unsaved() const;
  [[nodiscard]] nlohmann::ordered_json pending_summary() const;

  // --- texts (text_pipeline.cpp) ----------------------------------------------
  void text_update(const nlohmann::ordered_json& scene, Context& cx);
  void text_project(Context& cx);
  void text_collect(Context& cx);
  void text_discard(Context& cx);
  void text_pump(Context& cx);
  void text_retry(Context& cx);
  [[nodiscard]] std::optional<Uuid> text_author(const Uuid& id) const;
  [[nodiscard]] std::uint64_t text_revision(const Uuid& id) const;
  [[nodiscard]] std::optional<nlohmann::ordered_json> text_wire(const model::BoardObject& object) const;

  // --- playback, stages, live windows (playback.cpp) ---------------------------
  void movie_project(Context& cx);
  void keep_steps(Context& cx);
  void switch_stage(stages::LessonStage stage, Context& cx);
  void insert_live(const model::LiveSource& source, std::optional<model::XY> point, Context& cx);
  void arrange_live(Context& cx);
  [[nodiscard]] bool may_insert(Context& cx);
  Uuid place(scene_replica::Proposal proposal, scene_replica::Placement placement, Context& cx);

  // --- placing (placing.cpp) -------------------------------------------------------
  // Puts a material on the shared board at a drop point (a 420 × 315 box) or
  // in the material area, selects it and fits it once its content is known.
  void insert(scene_replica::Proposal proposal, std::optional<model::XY> at, Context& cx);
  // Fits each freshly inserted material whose content aspect is now known.
  void fit_inserted(Context& cx);
  void minimize(const Uuid& material, bool minimized, Context& cx);
  // Where a peer's live stroke is drawn on `shown` (read inside the board's
  // update); none when it is not drawn.
  [[nodiscard]] std::optional<model::Frame> preview_frame(const scene::Board& shown,
                                                          const quro_core::scene::ink_preview::Preview& preview) const;
  // Removes the failed transfers with that id; running ones stay.
  void dismiss_sending(const Uuid& id, Context& cx);

  // --- imports (imports.cpp) ------------------------------------------------------
  // Uploads a local file or courseware folder into the course's library,
  // shares it into the class and places it (at the pasted point, if any).
  void import_local(const std::filesystem::path& path, std::optional<model::XY> at, Context& cx);
  // Saves an HTTPS address as a web-link material, shares and places it;
  // a message only for a refused address or a client that may not import.
  [[nodiscard]] std::optional<std::string> import_web(std::string_view address, std::optional<model::XY> at, Context& cx);

  // --- pages (layout.cpp) ------------------------------------------------------------
  // The page list of a shared material's loaded PDF; none for a live window,
  // a material not shown and an asset without a loaded PDF.
  [[nodiscard]] std::optional<std::vector<Uuid>> ink_pages(const Uuid& material) const;
  // What a material and an optional page index are written as: none when
  // refused, else the page id or none for the material itself.
  [[nodiscard]] std::optional<std::optional<Uuid>> preview_page(const Uuid& material, std::optional<std::uint64_t> page) const;

  // --- shared ink (ink_pipeline.cpp) ------------------------------------------------
  void ink_changed(Context& cx);
  void ink_pump(Context& cx);
  void ink_project(Context& cx);
  void ink_observe(const nlohmann::ordered_json& scene, Context& cx);
  void ink_clear_history(Context& cx);
  void undo_ink(bool redo, Context& cx);
  void ink_retry(Context& cx);
  void ink_discard(Context& cx);
  [[nodiscard]] InkStatus ink_status() const;

  // --- shared PDF reading (reading_pipeline.cpp) --------------------------------------
  // The shared anchor of a board reading position of a loaded shared PDF.
  [[nodiscard]] std::optional<quro_core::control::pdf_view::Anchor> pdf_anchor(const Uuid& material,
                                                                              const scene::PdfRead& position) const;
  // Takes a view state of the room into its material's replica.
  [[nodiscard]] quro_core::Result<void> pdf_observe(const quro_core::control::pdf_view::State& state);
  // Moves the board's reader views to the displayed anchors.
  void pdf_project(Context& cx);
  void pdf_read(const scene::PdfRead& event, Context& cx);
  // Starts a control request when this teacher's client should lead a loaded
  // shared PDF and does not; true when it started one.
  bool pdf_take_control(Context& cx);
  void pdf_pump(Context& cx);
  void pdf_request(const Uuid& material, reading::Request request, Context& cx);
  // A peer's live preview (`sender` as the room lists it); true when taken.
  bool pdf_receive(const quro_core::control::pdf_preview::Preview& preview, const quro_core::control::pdf_view::Holder& sender,
                   const quro_core::control::pdf_preview::PreviewSession& session, Context& cx);
  // The live preview this client should send now.
  [[nodiscard]] std::optional<quro_core::control::pdf_preview::Preview> pdf_outgoing(
      const quro_core::control::pdf_preview::PreviewSession& session, quro_core::kit::MonotonicTime now) const;
  // Drops every live preview: views fall back to their committed anchors.
  void pdf_forget(Context& cx);
  // The room intake's reading step: identity, views, control.
  void pdf_intake(const nlohmann::ordered_json& me, const nlohmann::ordered_json& everyone,
                  const nlohmann::ordered_json& scene, Context& cx);
  // --- courseware decks (courseware_pipeline.cpp) ---------------------------------
  // The material is a courseware deck (web content of a courseware kind loaded).
  [[nodiscard]] bool courseware_kind(const Uuid& material) const;
  void courseware_sync(Context& cx);
  void courseware_pump(Context& cx);
  void courseware_request(const Uuid& material, std::string path, nlohmann::ordered_json body, Context& cx);
  void courseware_reload(const Uuid& object, Context& cx);
  void courseware_message(const scene::web::CoursewareMessage& event, Context& cx);
  // The line shown beside a deck (who operates it, how its literacy
  // records stand) and the deck's error; none for an object that is no
  // courseware deck with an item.
  [[nodiscard]] std::optional<std::pair<std::string, std::string>> courseware_controls(const Uuid& object, Context& cx) const;

  // --- literacy records (literacy.cpp) -------------------------------------------
  // Queues one record a deck's page reported and starts an upload.
  void literacy_record(const Uuid& object, const nlohmann::json& data, Context& cx);
  // Uploads the queued records, one upload at a time; tried again every
  // 20 s while records wait.
  void literacy_send(Context& cx);
  // Once per class, at the first intake with access: uploads what earlier
  // classes left queued.
  void literacy_check(Context& cx);
  // Hands one host message to the deck's page (nothing without one).
  void courseware_send(const Uuid& object, const nlohmann::ordered_json& message, Context& cx);

  // --- loading shared material content (content.cpp) -----------------------------
  // One loading pass: forgets the content of materials that left the scene,
  // hands the board its pictures, and starts the next load (at most one).
  void load_images(Context& cx);

  // --- lesson preparations (preparations.cpp) ------------------------------------
  // Reads the course's library (a teacher with room access, one read or
  // open at a time) and then opens the newest preparation once.
  void refresh(Context& cx);
  void open_latest(Context& cx);
  // Pins the preparation as a published snapshot and loads its items.
  void open(const std::string& preparation, Context& cx);
  // The listed preparations other than the class-import one, in list order.
  [[nodiscard]] std::vector<quro_core::control::materials::Summary> lesson_preparations() const;

  // --- the panel (panel.cpp) -------------------------------------------------------
  toolkit::AnyElement render(toolkit::Window& window, Context& cx);

  // --- the built-in checks -------------------------------------------------------
  // Draws one pen stroke of 100 points on the material, 20 and 35 units in
  // from its top-left corner (of its first visible page for a PDF).
  [[nodiscard]] quro_core::Result<void> ink_smoke_draw(const Uuid& material, Context& cx);
  // Tries to delete another participant's stroke (which must stay), then
  // resizes the own stroke unless the board reports it locked.
  [[nodiscard]] quro_core::Result<void> ink_smoke_edit_student(const Uuid& other, const Uuid& own, Context& cx);

  // --- check probes (checks/scene/smoke_probes.cpp): read only; lists sorted by id
  // Whether this client has settled; a recorded failure stops the check.
  [[nodiscard]] bool smoke_ready(const toolkit::App& app) const;
  [[nodiscard]] smoke::Files smoke_files() const;
  [[nodiscard]] std::vector<smoke::PdfPage> smoke_pdf_state(const toolkit::App& app) const;
  [[nodiscard]] std::vector<smoke::PdfReader> smoke_pdf_views(const toolkit::App& app) const;
  [[nodiscard]] smoke::PdfLive smoke_pdf_live(const toolkit::App& app) const;
  [[nodiscard]] std::string smoke_pdf_debug() const;
  [[nodiscard]] std::vector<smoke::Deck> smoke_courseware() const;
  [[nodiscard]] std::vector<nlohmann::ordered_json> smoke_courseware_states() const;
  [[nodiscard]] std::vector<std::string> smoke_courseware_errors() const;
  [[nodiscard]] std::string smoke_courseware_debug() const;
  [[nodiscard]] std::vector<smoke::Stroke> ink_smoke_state(const toolkit::App& app) const;
  [[nodiscard]] std::string ink_smoke_debug(const toolkit::App& app) const;

  // --- scripted check steps (checks/scene/smoke_steps.cpp) -----------------------
  void smoke_step(std::uint64_t step, Context& cx);
  // The shared board's file materials, in display order.
  [[nodiscard]] std::vector<scene_replica::Window> smoke_materials() const;
  void ink_smoke_history(std::uint64_t step, Context& cx);
  void courseware_smoke_step(std::uint64_t step, Context& cx);
  // How probes and steps stop the running check (the room view's); unset,
  // the process's check stops.
  std::function<void(std::string)> check_stop;

  // --- state ---------------------------------------------------------------------
  toolkit::Entity<scene::Board> board;
  std::shared_ptr<const RoomCalls> access;  // none until a room intake gives one
  std::string course_id;
  scene_replica::Replica replica;
  bool teacher = false;
  bool can_edit_materials = false;
  std::vector<scene_replica::Window> projected_materials;
  bool projected_lead = false;
  bool projected_can_edit = false;
  nlohmann::ordered_json participants;
  live::Sources live_sources;
  std::set<Uuid> arranged;
  std::string notice;
  bool ticking = false;
  movie::Clock clock;
  std::uint64_t revision = 0;  // the scene revision of the last room intake
  // A built-in check runs (set by the room view from the process arguments):
  // the ink history writes its attempt lines to stderr.
  bool checking = false;

  ink::InkState ink;
  text::TextState text;
  stages::Steps steps;
  reading::Reading reading;
  courseware::Courseware courseware;

  // The materials' state, filled by their pipelines.
  std::vector<quro_core::control::materials::Summary> preparations;
  std::vector<std::pair<stages::LessonStage, scene_replica::Proposal>> preparation_items;
  std::string preparation_error;
  bool preparation_busy = false;
  // Loaded content of shared materials, by asset version.
  std::map<Uuid, Texture> textures;
  std::map<Uuid, scene::video::Source> videos;
  std::map<Uuid, std::vector<Uuid>> pdf_pages;
  std::map<Uuid, std::pair<std::string, model::WebKind>> webs;
  std::map<Uuid, std::string> load_failures;
  // When a load the path lost goes again by itself.
  std::map<Uuid, LoadRetry> load_retries;
  std::map<Uuid, std::filesystem::path> local_files;  // files sent into the class from here
  bool load_running = false;
  // The running load's progress; present while a load runs.
  std::shared_ptr<quro_core::control::materials::Transfer> load_progress;
  std::map<Uuid, std::optional<model::Frame>> inserted;
  std::vector<Sending> sending;

 private:
  void layout_job(Context& cx);
  void layout_done(LayoutOutcome outcome, Context& cx);
  void pdf_done(const Uuid& material, const std::string& identity, std::optional<scene::PdfRead> position,
                quro_core::Result<quro_core::control::pdf_view::State> answer,
                std::optional<quro_core::control::pdf_view::State> reread, Context& cx);
  void load_done(const Uuid& material, const Uuid& asset, LoadOutcome outcome, Context& cx);
  void ink_done(ink::Outcome outcome, const ink::Started& started, Context& cx);
  void text_written(quro_core::Result<nlohmann::ordered_json> result, const std::string& identity, const Uuid& id,
                    const text::Pending& written, Context& cx);
  void text_policy(Context& cx);
  void put_text(const Uuid& id, std::optional<model::BoardObject> object, Context& cx);
  void show_board_notice(const std::string& text, Context& cx);
  // The lesson stage materials brought in now are filed under.
  [[nodiscard]] quro_core::control::materials::LessonStage import_stage() const;
  void sending_failed(const Uuid& id, const std::string& message, Context& cx);
  void stop_check(std::string message) const;
  [[nodiscard]] bool save_failed(const InkStatus& inked) const;
};

}  // namespace workspace::cloud_scene
