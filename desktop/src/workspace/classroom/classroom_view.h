// The class screen around the board: the whiteboard (`scene::Board`), the
// session chrome the room view pushes on every drawing, the one open menu
// or dialog, the camera column's flag, the star flash and the notices of a
// student whose rights changed, and the web-address input.
//
// The classroom never sends room commands itself: every action that
// concerns the class reaches the room view as a `ClassroomEvent`. Values an
// action needs from the chrome (a raised hand, a participant's right) are
// copied into the control when it is drawn, so a press always acts on what
// the person saw.
//
// Its drawing is a column of the top bar (with the own call's media group),
// the board area with the camera column over the board's left edge (and,
// while a screen is shared, the screen view under the column in place of
// the board), and the bottom bar with the status line, with the star
// overlay over everything.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kit/clock.h"
#include "native_services.h"
#include "scene/board/board.h"
#include "scene/media/media_session.h"
#include "text_input/text_input.h"
#include "workspace/classroom/board_layout.h"
#include "workspace/classroom/call_frame.h"
#include "workspace/classroom/media_texts.h"
#include "toolkit/app.h"
#include "toolkit/element.h"
#include "toolkit/image_element.h"
#include "widgets/control.h"
#include "workspace/classroom/session_chrome.h"
#include "workspace/classroom/stage_windows.h"

namespace toolkit {
class Window;
}

namespace workspace::cloud_scene {
class CloudScene;
struct MaterialDrag;
}

namespace workspace::classroom {

// The classroom's whiteboard.
using Board = scene::Board;

namespace event {
struct Leave {};
struct Hand {
  bool raised = false;
};
struct Members {};
struct Messages {};
struct EndClass {};
struct RetryCall {};
struct Permission {
  std::string participant;
  std::string kind;  // "operation" or "audio" from the classroom's buttons
  bool on = false;
};
struct Reward {
  std::string participant;
};
struct RecordLines {
  std::uint32_t lines = 0;
};
struct Recording {
  bool on = false;
};
}  // namespace event

// The ten events in their order.
using ClassroomEvent = std::variant<event::Leave, event::Hand, event::Members, event::Messages, event::EndClass,
                                    event::RetryCall, event::Permission, event::Reward, event::RecordLines,
                                    event::Recording>;

// The menus and dialogs, one open at a time (`ClassroomView::menu`).
inline constexpr std::uint8_t kDrawerMenu = 0;
inline constexpr std::uint8_t kImportMenu = 1;  // opened by "add-material"
inline constexpr std::uint8_t kWebAddressMenu = 2;
inline constexpr std::uint8_t kPenMenu = 3;
inline constexpr std::uint8_t kSizeMenu = 4;
inline constexpr std::uint8_t kCameraMenu = 5;
inline constexpr std::uint8_t kMicrophoneMenu = 6;
inline constexpr std::uint8_t kScreenPickerMenu = 7;
inline constexpr std::uint8_t kRecordingSizeMenu = 8;

// The layers drawn after the class window's whole tree, lowest first, so
// that each lies over everything laid out before it wherever it opens: the
// board windows' action bars, then the open menu (over the side panels the
// room lays over the classroom), then the notices and the star, then a
// dialog over the whole class.
inline constexpr int kActionBarLayer = 1;
inline constexpr int kMenuLayer = 2;
inline constexpr int kNoticeLayer = 3;
inline constexpr int kDialogLayer = 4;

// The bottom bar's element id: a panel drawn over the board beside it comes
// before it in the Tab order, as a person reads the window.
inline constexpr char kBottomBarId[] = "classroom-bottom-bar";
// The width the camera column covers at the board's left while shown.
inline constexpr float kStripWidth = 236.0f;
// How long a star flash and a list of notices stay.
inline constexpr std::chrono::milliseconds kStarFlash{2600};
inline constexpr std::chrono::seconds kNoticeTime{4};
// The opacity byte of the pen as a highlighter, in place in a 0xAARRGGBB colour.
inline constexpr std::uint32_t kHighlighterAlpha = 0x5C000000;

// What a picture of `source` shows now, read again by a frame for the
// pictures alone (`toolkit::Img::follow`); none once the session is gone.
std::function<toolkit::LivePicture(toolkit::App&)> newest_picture(const toolkit::Entity<scene::media::MediaSession>& media,
                                                                 quro_core::scene::model::LiveSource source);
// Whether the session holds a shared screen's picture that can be drawn.
bool shows_screen_picture(const scene::media::MediaSession& session);
// What the shared screen's view shows of its picture now, as `newest_picture`.
std::function<toolkit::LivePicture(toolkit::App&)> newest_screen_picture(const toolkit::Entity<scene::media::MediaSession>& media);

class ClassroomView {
 public:
  using Context = toolkit::Context<ClassroomView>;
  using Instant = quro_core::kit::MonotonicTime;

  static ClassroomView create(std::string title, toolkit::Entity<scene::media::MediaSession> media, Context& cx);

  // Keeps the cloud scene and redraws on each of its changes.
  void attach_cloud(toolkit::Entity<cloud_scene::CloudScene> scene, Context& cx);
  // Applies the room view's chrome: stars, notices, board rights.
  void set_session(SessionChrome next, Context& cx);

  // Opens `which`, or closes it when it is the one open.
  void toggle_menu(std::uint8_t which, Context& cx);
  // A press outside the open menu or dialog: closes it, the press goes no further.
  void dismiss_menu(const toolkit::MouseDownEvent& event, toolkit::Window& window, Context& cx);
  // A click on a bar of board controls gives the keyboard back to the board,
  // so its tool keys and undo work after a button; keys that activated a
  // control leave the focus where it is.
  static void board_takes_keys(ClassroomView& view, const toolkit::ClickEvent& event, toolkit::Window& window, Context& cx);
  // The root's key listener: "escape" closes the open menu.
  void key_down(const toolkit::KeyDownEvent& event, toolkit::Window& window, Context& cx);

  // Whether the media session is this class's (its owner is `room_tag`).
  [[nodiscard]] bool media_ours(const toolkit::App& app) const;
  // The call as this drawing sees it (call_frame.h).
  [[nodiscard]] CallFrame call_frame(const toolkit::App& app) const;
  // The width the camera column takes for `call`: `kStripWidth` or 0.
  [[nodiscard]] float strip_width(const CallFrame& call) const;
  // What each drawing does before it builds anything: reads the call, then
  // writes the board's inset, keeps the screen picker in step with the
  // media session's and closes the pen and size menus when their tool is
  // not chosen; the call as read.
  CallFrame adjust_for_frame(Context& cx);

  // --- Top bar and recording sizes (top_bar.cpp) ------------------------------
  toolkit::Div top_bar(const CallFrame& call, Context& cx);
  // The recording size menu over the board area; none without sizes.
  std::optional<toolkit::Div> recording_menu(const scene::web::Occluders& occluders, Context& cx);

  // --- Media controls and device menus (media_controls.cpp) --------------------
  // The top bar's media group ("mic" with its level, "microphone-devices",
  // "camera", "camera-devices", "share-screen"), then "retry-camera" and the
  // divider; appended to `bar` as the call allows.
  void media_group(toolkit::Div& bar, const CallFrame& call, Context& cx);
  // The microphone or camera switch, from the state `on` that was drawn;
  // the media session refuses outside the room and turning on what the
  // teacher withheld.
  void switch_microphone(bool on, Context& cx);
  void switch_camera(bool on, Context& cx);
  // The share control, from what was drawn: stops the own share, does
  // nothing while the other shares, else opens the picker.
  void switch_share(bool sharing, bool remote_screen, Context& cx);
  // Asks the media session for a picker; the open menu follows its answer.
  void open_screen_picker(Context& cx);
  // The camera (menu 5) or microphone and speaker (menu 6) menu over the
  // board area's top-right corner; none outside this class's room.
  std::optional<toolkit::Div> device_menu(std::uint8_t open, const CallFrame& call, const scene::web::Occluders& occluders,
                                          Context& cx);
  // Switches to a device; the menu closes whatever the media session answers.
  void choose_device(scene::media::Device kind, std::string id, Context& cx);

  // --- Status line and screen views (screen_view.cpp) ---------------------------
  // The bottom bar's one line of the most urgent text of the moment.
  toolkit::Div status_line(const CallFrame& call, Context& cx);
  // What that line chooses from, and the text it shows now.
  [[nodiscard]] StatusInputs status_inputs(const CallFrame& call, const toolkit::App& app) const;
  [[nodiscard]] std::string status(const toolkit::App& app) const;
  // Over the whole board area while a screen share is active: the own
  // share's banner, else the other's screen; none otherwise.
  std::optional<toolkit::Div> screen_view(const CallFrame& call, const scene::web::Occluders& occluders, Context& cx);
  // The banner while this participant shares.
  toolkit::Div own_share(const scene::web::Occluders& occluders, Context& cx);
  // The other participant's shared screen, its caption naming the sharer.
  toolkit::Div remote_screen_view(const CallFrame& call, const scene::web::Occluders& occluders, Context& cx);
  // The screen picker over the board area while menu 7 and the media
  // session's picker are both open.
  std::optional<toolkit::Div> picker_panel(float board_width, float board_height, const scene::web::Occluders& occluders,
                                           Context& cx);
  // One group of the picker, screens or `windows`, under `title`; a row
  // ("screen-source", n) per choice of that kind, n its place in all of
  // `choices`; none when no choice is of that kind.
  std::optional<toolkit::Div> screen_picker(const std::vector<scene::media::ScreenChoice>& choices, std::string title, bool windows,
                                            Context& cx);

  // --- Camera column (camera_column.cpp) ---------------------------------------
  // "camera-column" over the board area's top-left corner; none while hidden.
  std::optional<toolkit::Div> camera_column(const CallFrame& call, const scene::web::Occluders& occluders, Context& cx);
  // Whether the star overlay is drawn at `now`.
  [[nodiscard]] bool star_shown(Instant now) const;

  // --- Per-student buttons, for the teacher (classroom_actions.cpp) ---------
  // "action-operation", "action-audio" and "action-reward" for one tile;
  // each carries the tile's id and the right it showed.
  std::vector<toolkit::AnyElement> student_actions(const Tile& tile, Context& cx);

  // --- Board tools (classroom_actions.cpp) ------------------------------------
  // The button choosing `tool`, active while it is the board's tool ("pen"
  // only while the box pen is off).
  toolkit::Div tool(std::string id, ui::Icon icon, std::string tooltip, scene::Tool tool, Context& cx);
  // A tool's button: a click runs `choice`; so do Enter and Space, which
  // for a tool with `options` (the pen's menu, the eraser's) also open
  // them held by the keyboard.
  toolkit::Div tool_button(toolkit::ElementId id, ui::Icon icon, std::string tooltip, bool active,
                           std::optional<std::uint8_t> options, ui::Handler<ClassroomView> choice, Context& cx);
  // "box-pen", active while the pen draws rectangles.
  toolkit::Div box_pen(Context& cx);
  // The pen as a highlighter (the opacity byte 0x5C) or plain again.
  void set_highlighter(bool on, Context& cx);

  // --- Imports (classroom_imports.cpp) ----------------------------------------
  // Hands the typed address to the cloud scene: closes the dialog on
  // success, shows the scene's refusal otherwise.
  void open_web(toolkit::Window& window, Context& cx);
  // Asks the system for files (or, with `folders`, courseware folders) and
  // hands each chosen path to the cloud scene.
  void pick(std::string prompt_title, bool folders, toolkit::Window& window, Context& cx);

  // --- Stage windows (classroom_stage.cpp) --------------------------------------
  // One element per stage window of the board, in the model's order, at
  // its pixel rectangle in the board area; `teacher` gives a student's
  // window the per-student buttons.
  std::vector<toolkit::AnyElement> stage_windows(const windows::Describer& describe, bool teacher, float stage_height,
                                                 const scene::web::Occluders& occluders, Context& cx);
  // A window's hover bar, drawn after everything else.
  toolkit::AnyElement action_bar(const std::string& key, std::vector<toolkit::AnyElement> actions,
                                 const scene::web::Occluders& occluders, Context& cx, float top, float width);
  // Keeps `hover.window` (or with `bar`, `hover.bar`) on `key` while the
  // pointer is over the element.
  toolkit::Listener<bool> hover_listener(std::string key, bool bar, Context& cx);
  // Puts a live video on the board through the cloud scene, centred on
  // `point` (board-area pixels) when given.
  void insert_live(quro_core::scene::model::LiveSource source, std::optional<quro_core::scene::model::XY> point, Context& cx);
  // The board's drop target: a camera tile, a preparation item.
  void drop_live(const LiveDrag& drag, toolkit::Window& window, Context& cx);
  void drop_material(const cloud_scene::MaterialDrag& drag, toolkit::Window& window, Context& cx);

  // --- Notices, the preparation tray and the PDF controls (board_notices.cpp) --
  // Whether the drawer and its tray are offered: before any chrome, to the
  // teacher, and to a student whose cloud scene has sync problems.
  [[nodiscard]] bool tray_allowed(const toolkit::App& app) const;
  // The permission notice over the board's top while a list is held, its
  // icons moving for their first 1.1 s.
  std::optional<toolkit::Div> permission_notice(const scene::web::Occluders& occluders, Context& cx);
  // "board-notices": the room's notice and the packet-loss warning.
  std::optional<toolkit::Div> board_notices(const CallFrame& call, const scene::web::Occluders& occluders) const;
  // "drawer" and its divider at the bottom bar's left; the tray it opens
  // ("prep-tray", menu 0) over the board, holding the cloud scene's view.
  [[nodiscard]] std::string drawer_label() const;
  void drawer(toolkit::Div& bar, Context& cx);
  std::optional<toolkit::Div> prep_tray(const scene::web::Occluders& occluders, Context& cx);
  // "pdf-follow" without a cloud scene, else the reading-sync failure with
  // "pdf-retry"; appended to the bottom bar when they apply.
  void pdf_controls(toolkit::Div& bar, Context& cx);
  // Forgets the reading-sync failure and runs one reading round at once.
  void retry_reading(Context& cx);

  // --- Sending list (sending_list.cpp) ------------------------------------------
  // The cloud scene's transfers as cards at the board's bottom; none
  // without a cloud scene or transfers.
  std::optional<toolkit::Div> sending_list(const scene::web::Occluders& occluders, Context& cx);

  // --- Material windows (classroom_materials.cpp) -----------------------------
  // Every material's window in z-order, or the pieces of it that the
  // windows above leave visible ("material-part", k from 1 per drawing).
  std::vector<toolkit::AnyElement> material_windows(Context& cx);
  // One window at (x, y) of width × height in board-area pixels, its
  // control row `lift` px above its foot (where the foot lies below the
  // area, so that the row stays within reach).
  toolkit::AnyElement material_window(std::size_t index, const quro_core::scene::model::BoardObject& object,
                                      const scene::web::Occluders& occluders, float x, float y, float width, float height,
                                      float lift, Context& cx);
  toolkit::AnyElement resize_edge(quro_core::scene::model::ResizeHandle handle, const quro_core::kit::Uuid& id, float width,
                                  float height, const scene::web::Occluders& occluders, Context& cx);
  // Through the cloud scene when one is attached (it alone writes the
  // shared document), else on the board alone.
  void minimize(const quro_core::kit::Uuid& id, bool minimized, Context& cx);
  // ("minimized", n) per minimized object still in the document.
  std::vector<toolkit::AnyElement> minimized_bars(Context& cx);
  // "minimized-bars" holding them at the bottom-left of the board or of the
  // followed shared view; none without bars.
  std::optional<toolkit::Div> minimized_row(const scene::web::Occluders& occluders, Context& cx);
  // The dark strips over the board outside the followed shared view.
  std::vector<toolkit::AnyElement> outside_shared(Context& cx);
  // The control row of a material window; empty when it has none.
  std::vector<toolkit::AnyElement> material_controls(std::size_t position, const quro_core::scene::model::BoardObject& object,
                                                     bool locked, Context& cx);

  // --- The board area's own controls (board_tools.cpp, import_panel.cpp,
  // selection_area.cpp, board_nav.cpp) ---------------------------------------
  // "board-tools" down the board's right edge; none while the board's tools
  // are off or a shared screen covers the board.
  std::optional<toolkit::Div> board_tools(bool share_active, const scene::web::Occluders& occluders, Context& cx);
  // Where the bar stands: centred at the right edge, or past the video
  // windows it would cover there (board_layout::tools_place); its panels
  // open beside its top.
  board_layout::ToolsPlace tools_place(Context& cx);
  // The bar's top the file panel and the address entry open by: the bar's,
  // but no lower than its centred place; they are taller than the room
  // their placement keeps above the area's bottom, so beside a bar moved
  // down past the video windows their last rows would fall out of the area.
  float panels_tools_top(float height, Context& cx);
  // The pen (menu 3) and eraser (menu 4) options; none unless open with
  // their tool chosen. An outside press closes them and goes on.
  std::optional<toolkit::Div> pen_options(const scene::web::Occluders& occluders, Context& cx);
  std::optional<toolkit::Div> eraser_options(const scene::web::Occluders& occluders, Context& cx);
  // Makes the pen's or eraser's options a menu held by the keyboard while
  // `keys_hold_menu`.
  void hold_by_keys(toolkit::Div& options) const;
  // The file panel (menu 1) and the web address entry (menu 2).
  std::optional<toolkit::Div> import_panel(const scene::web::Occluders& occluders, Context& cx);
  std::optional<toolkit::Div> web_address_panel(const scene::web::Occluders& occluders, Context& cx);
  // Switches to the address entry with no error and the keys in its input.
  void open_web_entry(toolkit::Window& window, Context& cx);
  // The hint over an empty board, left of or beside the camera column.
  std::optional<toolkit::Div> empty_hint(bool screen_shown, bool column_shown, Context& cx);
  // "selection-bar" over the selected text box or stroke the participant may edit.
  std::optional<toolkit::Div> selection_bar(bool screen_shown, const scene::web::Occluders& occluders, Context& cx);
  // The bottom bar's "board-prev", page counter and "board-next"; its zoom group.
  void page_controls(toolkit::Div& bar, Context& cx);
  void zoom_controls(toolkit::Div& bar, Context& cx);

  toolkit::AnyElement render(toolkit::Window& window, Context& cx);

  std::string title;
  toolkit::Entity<scene::media::MediaSession> media;
  // Which of the call's sources had a picture, and whether a shared screen
  // had one, at the last change of the session's pictures: a change that
  // keeps them repaints the pictures alone.
  std::vector<std::pair<std::string, bool>> pictured;
  bool screen_pictured = false;
  toolkit::Entity<Board> board;
  std::optional<toolkit::Entity<cloud_scene::CloudScene>> cloud;
  std::optional<std::string> room_tag;  // set once by the room view
  windows::Hover hover;
  std::optional<SessionChrome> chrome;
  std::optional<std::vector<Notice>> notices;
  toolkit::Entity<input::TextInput> web_input;
  std::string web_error;
  std::optional<std::uint64_t> last_stars;
  std::optional<Instant> star_flash;
  std::uint64_t notice_generation = 0;
  Instant notices_at{};  // when the held list arrived, for its icons' motion
  std::optional<Permissions> last_permissions;
  std::optional<std::uint8_t> menu;  // the open menu
  // The pen's or eraser's options were opened by the keys: they hold the
  // keyboard. Opened by the pointer they leave the keys with the board.
  bool keys_hold_menu = false;
  // The board message whose end on top of the status line has a redraw waiting.
  std::optional<Instant> status_redraw_for;
  bool strip_expanded = false;       // the camera column lists placed videos too
  // Plays the star sound ("Glass" for false); tests listen here.
  std::function<void(bool)> sound;
  // Reads the clipboard once for a paste; tests feed it here.
  std::function<std::optional<native::ClipboardContent>()> clipboard;
};

}  // namespace workspace::classroom
