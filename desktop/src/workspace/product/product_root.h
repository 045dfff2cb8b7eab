// The main window's root view: everything the product window shows and
// remembers between frames. It owns the signed-in service client, the
// service's sign-in configuration, the user's catalog, the current page and
// the sidebar, the dialogs, the entered class with its window, the one media
// session, the text inputs, the status line and the action runner's busy
// flag and generation counter.
//
// Every service call runs through the action runner (`effect`): one action
// at a time, its work on the background pool, its `Outcome` applied on the
// UI thread by `apply_outcome` unless a later action or a cancel raised the
// generation meanwhile. The render shows the sign-in form while no catalog
// is held and the workbench otherwise.
//
// Sources: product_root.cpp (start-up, render, form helpers), menus.cpp (menu
// sync and navigation), account.cpp (account sync), shell.cpp (workbench),
// signin/ (the sign-in screen, its checks, the account block and the
// sign-in check), quick/ (the join dialog, its look-up, the guest-name file
// and the quick-class check), runner.cpp (runner and outcomes, and the class
// hand-off to the room view and class window), flows.cpp (the action flows),
// service.cpp (connect, refresh, mutation, path, watch, load_own), loops.cpp
// (the foreground loops), home/ (the home page's data), schedule/ (the
// lesson-time editor's state), opening.cpp (the
// lessons to come, the home record, opening a course page or its
// preparation space or members panel), and the teacher pages: home_page.cpp, courses.cpp
// (course list, cards, to-do panel, preparation hub), panels.cpp (the
// invitation rows), course_page.cpp (the course page and its lesson rows),
// schedule_form.cpp (the lesson-time editor) and account_page.cpp; family/
// (a student's own pages: home, timetable, course page, the replay controls,
// homework, learning record and personal page, and the teacher's schedule
// page beside the timetable), with the helpers of family_study/; student/
// (the teacher's page of one student: header, tabs, lessons and homework).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/catalog.h"
#include "control/client.h"
#include "control/configuration.h"
#include "control/course.h"
#include "control/materials/records.h"
#include "control/study/links.h"
#include "kit/clock.h"
#include "kit/local_zone.h"
#include "scene/media/media_session.h"
#include "scene/web/native.h"
#include "text_input/text_input.h"
#include "toolkit/app.h"
#include "toolkit/element.h"
#include "toolkit/focus.h"
#include "toolkit/window.h"
#include "workspace/class_window.h"
#include "workspace/library/library_view.h"
#include "workspace/members/members_view.h"
#include "workspace/product/family/family.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/held_catalog.h"
#include "workspace/product/home/home.h"
#include "workspace/product/home/lesson_index.h"
#include "workspace/product/outcome.h"
#include "workspace/product/page.h"
#include "workspace/product/page_lists.h"
#include "workspace/product/quick/quick.h"
#include "workspace/product/schedule/schedule.h"
#include "workspace/product/sidebar.h"
#include "workspace/product/students/students.h"
#include "workspace/room/room_view.h"

namespace toolkit {
class Div;
}

namespace workspace::product {

// The product window's accent: lit labels, links and the status line.
inline constexpr std::uint32_t kAccentColor = 0x4D7396;

namespace login {
// Which sign-in field a message belongs to.
enum class Field { Email, Code, Password };
// What the sign-in window's right panel shows.
enum class Panel { Form, Settings, Help };
}  // namespace login

// Wider than this (in logical pixels) the workbench's side columns stand
// beside the page: the home page's week, the course list's to-do panel.
inline constexpr float kWideWindow = 1160;

// How many recent materials the home page lists.
inline constexpr std::size_t kRecentMaterials = 3;

// The built-in classroom service address when `KELU_CLASSROOM_URL` is unset.
inline constexpr std::string_view kBuiltInService = "https://api.quroclass.com/";

// Texts of the product window, word for word.
inline constexpr std::string_view kInClassSignOut = "正在上课中，离开这节课后再退出登录";
inline constexpr std::string_view kClassSignInLost = "登录已过期，请重新登录";
inline constexpr std::string_view kClassOtherAccount = "请使用进入课堂时的账号重新登录";
inline constexpr std::string_view kInClassJoin = "正在上课中，离开这节课后再加入别的课堂";
inline constexpr std::string_view kBadCodeAnswer = "验证码响应无效";
inline constexpr std::string_view kBadWebAddress = "网页地址无效";

// The class window around a room view.
using ClassWindowHandle = toolkit::WindowHandle<class_window::ClassWindow<room::RoomView>>;

// How the root starts: the process's arguments, the program path first.
struct Startup {
  std::vector<std::string> arguments;
};

class ProductRoot {
 public:
  using Context = toolkit::Context<ProductRoot>;
  using Input = toolkit::Entity<input::TextInput>;
  // A unit of background work: owns what it needs, touches no view.
  using Work = std::function<ActionResult()>;

  // Builds the root in the order of its start-up: media session, check mode,
  // inputs, device id, cancel flag, the other inputs, the students state,
  // the sidebar; then `connect` (unless a sign-in or product check runs) and
  // the invitations poll, recording upload and deep-link loops.
  static ProductRoot create(Startup startup, Context& cx);
  ~ProductRoot();
  ProductRoot(ProductRoot&&) noexcept = default;
  ProductRoot& operator=(ProductRoot&&) noexcept = default;

  // --- Account, service and identity ------------------------------------------
  std::optional<quro_core::control::Client> client;
  std::optional<quro_core::control::Configuration> config;
  HeldCatalog catalog;
  std::string device_id;
  quro_core::control::auth::CancelFlag cancel;

  // --- Navigation and page state ----------------------------------------------
  Page page;
  // The page the workbench's scroll offset belongs to, and the key the
  // window keeps that offset under once a frame has drawn the scroll area.
  std::optional<Page> scrolled_page;
  std::optional<std::uint64_t> scroll_key;
  sidebar::Sidebar sidebar;
  students::Students students;
  // The student's own pages: the timetable month, the open homework and
  // homework list, the learning record's tab.
  family::Family family;
  // The rows' heights of the pages' long lists.
  PageLists lists;
  std::vector<std::pair<std::string, quro_core::control::materials::Asset>> recent;
  std::uint64_t recent_generation = 0;
  // The lessons whose class the service reported running at the last look
  // (`look_for_live`): a class that outlasts its lesson's scheduled end is
  // still offered among the lessons to come. One look runs at a time; a
  // wish for another while it runs makes its answer stale and looks again
  // once it is back.
  struct LiveLook {
    std::vector<std::string> lessons;
    // "{user}/{tenant}" the lessons were looked for: another account's or
    // studio's are never shown.
    std::string owner;
    std::uint64_t generation = 0;
    bool looking = false;
    bool again = false;
  };
  LiveLook live;
  // The open preparation space, over the class and the workbench.
  std::optional<toolkit::Entity<library::LibraryView>> library;
  // The open course members panel, over everything else.
  std::optional<toolkit::Entity<::workspace::members::MembersView>> members;
  // The clock the pages read the time from (the application's) and the
  // zone they show it in: the computer's, looked up at each use, unless a
  // test names one here.
  quro_core::kit::Clock* clock = nullptr;
  std::optional<quro_core::kit::LocalZone> zone;
  // The native web objects the site pages make (the system's; tests hand
  // scripted ones).
  const scene::web::Native* web_native = &scene::web::system_native();
  quro_core::kit::LocalZone local_zone() const { return zone ? *zone : quro_core::kit::LocalZone::system(); }

  // --- Dialogs and transient form state ---------------------------------------
  std::optional<quro_core::control::Lesson> unprepared;
  std::optional<quick::Join> join;
  std::optional<std::string> pending_join;
  std::optional<std::pair<std::string, std::string>> code_challenge;
  std::optional<quro_core::kit::MonotonicTime> resend_at;
  login::Panel login_panel = login::Panel::Form;
  bool password_mode = false;
  std::optional<login::Field> error_field;
  std::optional<std::string> invited;
  // The course the last invitation was sent for, none for the studio: the
  // note of `invited` shows on that page alone, not under another box.
  std::optional<std::string> invited_course;
  std::optional<quro_core::control::Lesson> editing_lesson;
  // The course whose page the lesson form's draft (its topic and time)
  // belongs to; another course's page starts with a fresh form.
  std::optional<std::string> lesson_form_course;
  // The lesson-time editor of the course page.
  schedule::Schedule schedule;
  std::optional<std::pair<std::string, std::vector<nlohmann::json>>> replays;
  bool course_filter_open = false;
  int course_filter = 0;
  bool creating_course = false;

  // --- Class ------------------------------------------------------------------
  toolkit::Entity<scene::media::MediaSession> media;
  std::optional<toolkit::Entity<room::RoomView>> room;
  std::optional<ClassWindowHandle> class_window;
  bool class_windows = true;
  // The account a class runs on while the sign-in screen takes it again.
  std::optional<std::string> class_account;

  // --- Text inputs, in the order they are made ---------------------------------
  Input link_input;
  Input guest_name_input;
  Input address_input;
  Input email_input;
  Input code_input;
  Input password_input;
  Input confirm_input;
  Input new_course_input;
  Input course_name_input;
  Input lesson_title_input;
  Input studio_input;
  Input region_input;
  Input invite_input;

  // --- Status and action runner -----------------------------------------------
  std::string status;
  bool status_error = false;
  // Where the request went whose failure the red status tells, and that
  // text: a later request there that the service answers takes the line
  // back, unless another text has replaced it meanwhile.
  struct StatusPlace {
    quro_core::control::FailedPlace place;
    std::string text;
  };
  std::optional<StatusPlace> status_place;
  // The client's count of exchanges when the running action started.
  std::uint64_t action_since = 0;
  bool busy = false;
  std::uint64_t generation = 0;
  toolkit::FocusHandle focus;

  // --- Root view, focus and form helpers (product_root.cpp) --------------------
  toolkit::AnyElement render(toolkit::Window& window, Context& cx);
  toolkit::Div field(std::string_view label, const Input& input) const;
  toolkit::Div field_note(login::Field field) const;
  void set_login_inputs_enabled(bool enabled, toolkit::App& app);
  bool manager() const;
  // The current role: the chosen tenant's membership role, else empty.
  std::string role() const;
  bool free_to_enter(Context& cx);
  // The text of an input.
  std::string text_of(const Input& input, toolkit::App& app) const;
  void clear_input(const Input& input, toolkit::App& app);

  // --- Menus and navigation (menus.cpp) ----------------------------------------
  void sync_menu(quro_core::control::Client client, std::string user, std::string tenant, std::string role,
                 std::string key, Context& cx);
  void apply_menu(std::uint64_t fetch, const std::string& key, const std::string& role, std::vector<sidebar::Item> items,
                  Context& cx);
  // The kept menu (or the role's default) for the account `key`, read on a
  // background thread, then shown and landed on as `sync_account` asks.
  void read_kept_menu(std::string key, Context& cx);
  void kept_menu_read(const std::string& key, std::vector<sidebar::Item> items, Context& cx);
  std::vector<toolkit::AnyElement> menu_items(bool more, Context& cx);
  toolkit::Div nav_button(std::string id, ui::Icon icon, std::string title, bool lit, sidebar::Item item,
                          Context& cx);
  bool lit(const sidebar::Item& item) const;
  std::string menu_title(sidebar::Kind kind, std::string_view fallback) const;
  void open_item(const sidebar::Item& item, Context& cx);
  void land(Context& cx);
  std::optional<sidebar::Item> smoke_item(std::string_view title) const;
  std::vector<std::pair<std::string, bool>> smoke_menu() const;
  std::vector<sidebar::Item> smoke_web_items() const;
  // Opens the in-app site page for an address (or shows the error message),
  // remembering the web item it came from; nothing at all without a client,
  // catalog or chosen tenant.
  void open_site(quro_core::Result<quro_core::kit::Url> address, std::optional<std::string> item, Context& cx);
  // "site-back": unless busy, back to the page the site page returns to,
  // reloading the student data shown there.
  void site_back(Context& cx);

  // --- Account sync (account.cpp) -------------------------------------------------
  void sync_account(Context& cx);
  // "{address}|{user}|{tenant}|{role}" of the shown account; none without a
  // client or catalog.
  std::optional<std::string> account_key() const;

  // --- Home data and the course screens (opening.cpp) -------------------------------
  // The lessons still to come or whose class still runs, in start order
  // (none without a catalog).
  std::vector<const quro_core::control::Lesson*> upcoming() const;
  // The same with each course's first of them, read off the catalog's
  // lesson index (kept while the catalog stays as it is).
  std::shared_ptr<const home::Coming> coming() const;
  // The index of the held catalog's lessons (built again once it changed).
  std::shared_ptr<const home::LessonIndex> lesson_index() const;
  // Whether the service reported the lesson's class running at the last look.
  bool class_running(std::string_view lesson) const;
  // The home page's record; none without a catalog.
  std::optional<home::Home> home() const;
  // The current time on `clock`.
  quro_core::kit::WallTime now() const;
  // Shows a course's page with its title in the name input and no lesson
  // being edited.
  void open_course(std::string id, Context& cx);
  // An empty lesson form (no topic, the next hour) for `course`'s page.
  void start_lesson_form(const std::string& course, Context& cx);
  // Scrolls the workbench so that the course page's lesson form is in view
  // (once a frame has drawn it, when the press came from another page) and
  // gives the keyboard focus to its topic.
  void reveal_lesson_form(Context& cx);
  // A page other than the one the workbench last scrolled starts at its top,
  // with the keyboard focus on its first control unless the focus already
  // lies on the page (a field the press that opened it focused).
  void scroll_new_page_to_top(Context& cx);
  // Opens a fresh preparation space of `course` (replacing an open one);
  // nothing without a client, catalog or chosen tenant.
  void open_library(quro_core::control::Course course, Context& cx);
  void open_members(quro_core::control::Course course, Context& cx);

  // Plans a frame of the long list with id `list` of the workbench's scroll
  // (shell.cpp), keeping the row looked at in place.
  toolkit::ListSlice plan_rows(toolkit::LongList& rows, std::span<const std::uint64_t> ids, const toolkit::ElementId& list,
                               Context& cx);

  // --- Teacher pages (home_page.cpp, courses.cpp, panels.cpp, account_page.cpp) -----
  toolkit::AnyElement home_page(float width, Context& cx);
  toolkit::AnyElement course_board(float width, Context& cx);
  toolkit::AnyElement course_card(const quro_core::control::Course& course, const quro_core::control::Lesson* next,
                                  Context& cx);
  toolkit::Div invitation_panel(Context& cx);
  toolkit::Div todo_panel(bool wide, Context& cx);
  toolkit::AnyElement preparation_hub(Context& cx);
  toolkit::AnyElement account_page(Context& cx);
  // The course page and its lesson rows (course_page.cpp).
  toolkit::AnyElement course_page(const std::string& id, Context& cx);
  toolkit::Div lesson_row(const quro_core::control::Lesson& lesson, Context& cx);
  // The "进入课堂" button of the student and family pages: enters as a
  // student, without the preparation check.
  toolkit::Div enter_button(bool busy, std::string id, const quro_core::control::Lesson& lesson, Context& cx);
  // The lesson-time editor and its parts (schedule_form.cpp).
  toolkit::Div schedule_form(Context& cx);
  toolkit::Div picker(std::string id, std::string caption, std::string value, schedule::Open which, Context& cx);
  toolkit::Div calendar(Context& cx);
  toolkit::Div hours(Context& cx);
  toolkit::Div choice(std::string id, std::string label, bool selected, Context& cx,
                      std::function<void(schedule::Schedule&)> change);
  toolkit::Div account_version(Context& cx);

  // --- The student's own pages (family/) ---------------------------------------------
  // The signed-in student's own profile when loaded; none while loading,
  // failed or held for someone else.
  const quro_core::control::study::Profile* own_profile() const;
  // The home page of a student: the next lesson, the courses, the latest
  // lesson with its recording.
  toolkit::AnyElement family_home(float width, Context& cx);
  toolkit::Div next_card(Context& cx);
  // The box of a failed own-profile read with its retry; none otherwise.
  std::optional<toolkit::Div> own_failed(Context& cx);
  // "‹ {lessons}": back to the student's home, reloading the own profile.
  toolkit::Div back_to_lessons(Context& cx);
  // The month timetable of a student, and every lesson for anyone else.
  toolkit::AnyElement family_schedule(float width, Context& cx);
  toolkit::AnyElement schedule_page(Context& cx);
  // Shows the timetable at the current month with every recording list
  // folded, reloading the own profile; the caller redraws.
  void open_schedule(Context& cx);
  // A student's page of one course.
  toolkit::AnyElement family_course(const std::string& id, Context& cx);
  // The "回放" control of a held class, the list of its recorded parts while
  // it is the unfolded class, and what pressing "回放" does: one playable
  // recording opens, several fold and unfold the parts.
  toolkit::Div replay_button(const quro_core::control::study::HeldClass& held, Context& cx);
  toolkit::AnyElement replay_parts(const quro_core::control::study::HeldClass& held, Context& cx);
  void replay(const quro_core::control::study::HeldClass& held, Context& cx);
  // The student's homework: the to-do and handed-in lists beside the open
  // homework's detail (family/family_homework.cpp, homework_detail.cpp).
  toolkit::AnyElement family_homework(Context& cx);
  toolkit::Div homework_detail(const quro_core::control::study::Profile& profile,
                               const quro_core::control::study::Homework& homework, Context& cx);
  toolkit::Div homework_handed_in(const quro_core::control::study::Homework& homework);
  toolkit::Div homework_materials(const quro_core::control::study::Homework& homework, Context& cx);
  // A clickable material tile: an icon panel over a caption.
  toolkit::Div homework_to_do(std::string id, ui::Icon icon, std::string title, std::string subtitle, Context& cx,
                              std::function<void(ProductRoot&, Context&)> press);
  // The learning record of a student (family/family_record.cpp): the title,
  // the tab row and the open tab's body. The tab bodies are shared with the
  // teacher's page of one student; each takes what it shows, the text for
  // nothing to show and whether the page is wide.
  toolkit::AnyElement family_record(float width, Context& cx);
  static toolkit::Div record_overview(const quro_core::control::study::Profile* profile,
                                      const quro_core::control::study::StudentFile* file, std::string empty,
                                      family::Wide wide);
  static toolkit::Div record_plan(const quro_core::control::study::StudentFile* file, std::string empty,
                                  family::Wide wide);
  static toolkit::Div record_books(const quro_core::control::study::StudentFile* file, std::string empty,
                                   family::Wide wide);
  toolkit::Div record_chars(bool busy, const quro_core::control::study::Profile* profile, std::string empty,
                            family::Wide wide, Context& cx);
  toolkit::Div review_panel(bool busy, const quro_core::control::study::Profile& profile,
                            const quro_core::control::study::LiteracyDetail& literacy, Context& cx);
  // Numbered lesson cells below 25 lessons, else the progress bar.
  static toolkit::Div lesson_marks(std::uint32_t done, std::uint32_t total);
  // The personal page of a student (family/personal_page.cpp).
  toolkit::AnyElement personal_page(Context& cx);

  // --- Workbench (shell.cpp) -------------------------------------------------------
  toolkit::AnyElement workspace_shell(float width, Context& cx);
  // The header path's page title.
  std::string header_title() const;
  // Whether the status line is drawn now.
  bool status_visible() const;
  // A product text button or surface: dimmed and inert while busy.
  toolkit::Div button(std::string id, std::string label, bool primary, Context& cx,
                      std::function<void(ProductRoot&, Context&)> press);
  toolkit::Div surface(toolkit::ElementId id, Context& cx, std::function<void(ProductRoot&, Context&)> press);
  toolkit::AnyElement page_body(float width, Context& cx);
  toolkit::AnyElement site_body(Context& cx);
  toolkit::AnyElement unprepared_dialog(Context& cx);
  toolkit::AnyElement join_dialog(Context& cx);
  // Signs out; `reason` is shown instead of "已退出登录" when the user did
  // not ask for it.
  void sign_out(Context& cx, std::optional<std::string> reason = std::nullopt);
  void cancel_login(Context& cx);

  // --- Sign-in screen (signin/) --------------------------------------------------------
  // A sign-in screen button's handler.
  using LoginHandler = std::function<void(ProductRoot&, toolkit::Window&, Context&)>;
  toolkit::AnyElement login_shell(float width, float height, Context& cx);
  toolkit::Div login_form(Context& cx);
  toolkit::Div login_auxiliary(Context& cx);
  // A link or primary button of the sign-in screen: inactive (half opacity,
  // presses only redraw) unless `enabled` and not busy when drawn and not
  // busy when pressed.
  toolkit::Div login_action(std::string id, std::string label, bool primary, bool enabled, Context& cx,
                            LoginHandler handler);
  // The framed box of one sign-in input; its frame turns red while the
  // status error belongs to `which`.
  toolkit::Div auth_input(const Input& input, login::Field which) const;
  // The status notice: the status while it belongs to no field.
  toolkit::Div auth_notice() const;
  bool validate_login_email(Context& cx);
  bool validate_login(Context& cx);
  void submit_login(toolkit::Window& window, Context& cx);
  // The two tabs: code mode (false) or password mode (true).
  void switch_login_mode(bool password, Context& cx);
  void toggle_reveal(Context& cx);
  void forgot_password(toolkit::Window& window, Context& cx);
  // "auth-cancel": gives up the browser sign-in wait.
  void cancel_auth(Context& cx);
  // The account block of the account and personal pages: the login
  // password section (e-mail services) and one line per studio.
  std::vector<toolkit::AnyElement> account_security(Context& cx);
  void focus_input(toolkit::Window& window, const Input& input, toolkit::App& app) const;

  // --- Action runner and outcomes (runner.cpp) ------------------------------------
  void effect(std::string status_text, Work work, Context& cx);
  void apply_outcome(std::uint64_t run, ActionResult result, Context& cx);
  // Clears the red status once the place of its failed request has answered
  // a later request.
  void take_back_answered_status(Context& cx);
  void open_class(outcome::Entered entered, Context& cx);
  void class_left(Context& cx);
  // The class window asked for a new sign-in: the sign-in screen shows
  // while the class stays open.
  void sign_in_again(Context& cx);

  // --- The action flows (flows.cpp) ------------------------------------------------
  void recordings(std::string lesson, Context& cx);
  void switch_studio(std::string tenant, Context& cx);
  void open_board(Context& cx);
  void login_email(Context& cx);
  void save_password(Context& cx);
  void send_email_code(Context& cx);
  void send_invitation(std::optional<std::string> course, Context& cx);
  void respond_invitation(const quro_core::control::PendingInvitation& invitation, bool accept, Context& cx);
  void enter(quro_core::control::Lesson lesson, bool teacher, bool check, Context& cx);
  void login(std::optional<std::string> role, Context& cx);
  void open_quick(Context& cx);
  // The guest entry under the typed name; refused names leave their
  // message in the dialog.
  void join_by_name(Context& cx);
  // The entry with the signed-in account; also resumed after a sign-in
  // that had a class code waiting.
  void join_as_account(Context& cx);
  // Checks before entering a lesson's class: `free_to_enter`, then a client
  // and a chosen tenant.
  bool entering(Context& cx);

  // --- The join dialog (quick/dialog.cpp) --------------------------------------------
  // Opens the dialog afresh, for `code` (choice step, look-up started) or
  // without one (paste step); refused while a class window is open.
  void open_join(std::optional<std::string> code, Context& cx);
  // "join-next": the code of the pasted link, or the unrecognised message.
  void join_pasted(Context& cx);
  // "join-login": closes the dialog for the sign-in form, keeping its code
  // in `pending_join`.
  void join_after_login(Context& cx);
  // The dialog's main action, as "enter" takes it: the paste, the guest
  // entry, or the account entry.
  void join_submit(Context& cx);
  // Asks the service about `code` in the background (no busy flag).
  void look_up(std::string code, Context& cx);
  // A look-up's answer; dropped unless the dialog still holds `code`.
  void apply_look_up(const std::string& code, quro_core::Result<quro_core::control::quick::About> answer, Context& cx);

  // --- Service helpers (service.cpp) -------------------------------------------------
  void connect(Context& cx);
  void refresh(Context& cx);
  // A write, then the catalog read again; `written` tells the outcome what
  // the write was.
  void mutation(std::string path, std::string method, nlohmann::ordered_json body, Context& cx,
                outcome::Written written = outcome::Written::Change);
  std::optional<std::string> path(std::string_view suffix) const;
  // The tenant path of one record ("lessons/{id}"): none unless `id` is a
  // hyphenated UUID, so no service id can reach another path.
  std::optional<std::string> path(std::string_view collection, std::string_view id) const;
  // Opens a recording with the system's player or browser: the copy this
  // machine recorded when it has one, else the service's address; says so
  // on the status line when there is nothing to open or nothing opens it.
  void watch(std::string_view recording, std::optional<std::string> address, Context& cx);
  void load_own(Context& cx);
  // Reads the newest materials of the active courses this account may
  // prepare (at most `kRecentMaterials`) in the background; clears the list
  // at once when there is nothing to ask for.
  void load_recent(Context& cx);
  using RecentMaterials = quro_core::Result<std::vector<std::pair<std::string, quro_core::control::materials::Asset>>>;
  // A recent-materials read's answer, dropped unless it is the latest read.
  void apply_recent(std::uint64_t read, RecentMaterials found, Context& cx);
  // Asks the service in the background which lessons that have begun still
  // have their class running (`home::live_candidates`); without a catalog,
  // client or tenant, or with no lesson to ask about, forgets them at once.
  void look_for_live(Context& cx);
  // The same with the lessons worth a look already picked from the catalog.
  void look_for_live_among(std::vector<std::string> lessons, Context& cx);
  // A look's answer: dropped when stale, a failure keeps what was known (a
  // running class is not hidden for a lost answer); redraws on a change.
  void apply_live(std::uint64_t look, quro_core::Result<std::vector<std::string>> found, Context& cx);

  // --- Study reads (students/reads.cpp) ----------------------------------------------
  // "{user}/{tenant}" of the catalog; none without a user or chosen tenant.
  std::optional<std::string> roster_key() const;
  // Start a read into the roster or profile cell; nothing without a client
  // or key. Never busy: several reads may run, the newest one lands.
  void load_profile(std::string student, Context& cx);
  void load_roster(Context& cx);
  // What the current page shows: the roster, the student's profile, or the
  // own profile of a student account.
  void reload_students(Context& cx);
  // A read's answer, applied only while `generation` is the cell's newest.
  void apply_roster(std::uint64_t generation, quro_core::Result<quro_core::control::study::Roster> answer, Context& cx);
  void apply_profile(std::uint64_t generation, quro_core::Result<quro_core::control::study::Profile> answer, Context& cx);
  // The held roster or profile for the current account, loaded or failed;
  // none while loading or when the cell belongs to another key.
  const quro_core::Result<quro_core::control::study::Roster>* roster() const;
  const quro_core::Result<quro_core::control::study::Profile>* profile(std::string_view student) const;
  // Shows a student's page on `tab` and reads the profile.
  void open_student(std::string student, students::Tab tab, Context& cx);
  // Opens a study page of the product's site inside the window; a bad site
  // address goes to the status line.
  void open_study(quro_core::control::study::StudyPage target, Context& cx);

  // --- The teacher's page of one student (student/) ------------------------------------
  // The page body: back, then loading, the failure box or the loaded
  // profile's header, tab row and open tab. `wide` goes to the record tabs.
  toolkit::AnyElement student_page(const std::string& student, bool wide, Context& cx);
  toolkit::Div profile_header(const quro_core::control::study::Profile& profile, std::chrono::sys_seconds now,
                              Context& cx);
  // The first lesson to come of one of the profile's courses; none without one.
  const quro_core::control::Lesson* next_of(const quro_core::control::study::Profile& profile) const;
  // When the student's next lesson starts: the loaded roster's next lesson
  // of this student, else `next_of`'s start; none when neither gives a
  // readable time.
  std::optional<std::int64_t> next_start(const quro_core::control::study::Profile& profile) const;
  toolkit::Div profile_tabs(const quro_core::control::study::Profile& profile, Context& cx);
  toolkit::Div profile_lessons(const quro_core::control::study::Profile& profile, Context& cx);
  toolkit::Div profile_homework(const quro_core::control::study::Profile& profile, Context& cx);
  // The card of the characters tab of a student without a literacy detail.
  toolkit::Div no_bank(bool busy, const quro_core::control::study::Profile& profile, Context& cx);
  // The card of the homework waiting for the teacher; none when nothing waits.
  std::optional<toolkit::Div> waiting_review(const quro_core::control::study::Profile& profile, Context& cx);

  // --- Roster page (students/roster_page.cpp) ----------------------------------------
  toolkit::AnyElement students_page(bool wide, Context& cx);
  toolkit::AnyElement roster_page(const quro_core::control::study::Roster& roster, bool wide, Context& cx);
  toolkit::Div students_aside(const quro_core::control::study::Roster& roster, Context& cx);

  // --- Loops (loops.cpp) --------------------------------------------------------------
  // What one catalog poll reloads with, and for which account.
  struct PollReload {
    quro_core::control::Client client;
    std::optional<std::string> tenant;
    std::string user;
    std::uint64_t run = 0;
  };
  // What the poll's load is compared with in the background.
  struct PollCompare {
    // The catalog the window holds, as the poll last applied it or found it
    // unchanged, while no action ran since (none otherwise): compared away
    // from the UI thread, which a studio of thousands of courses and
    // lessons would otherwise spend milliseconds on.
    std::shared_ptr<const quro_core::control::Catalog> held;
    // When the poll started: a quiet load's lessons worth a live look are
    // picked for this moment.
    quro_core::kit::WallTime at{};
  };
  // What the background made of one load: a load equal to the held one is quiet
  // and comes with its lessons worth a live look (`home::live_candidates`);
  // any other comes whole, with a copy for the next poll to compare with.
  struct PollAnswer {
    quro_core::Result<quro_core::control::Catalog> loaded;
    bool quiet = false;
    std::vector<std::string> live;
    std::shared_ptr<const quro_core::control::Catalog> seen;
  };
  // Runs on the background executor, after the load.
  [[nodiscard]] static PollAnswer answer_poll(const PollCompare& compare, quro_core::Result<quro_core::control::Catalog> loaded);
  // A poll's load, applied only while no action ran since the poll started
  // and the account and studio are the same; a changed course list (ids,
  // states, teachers) reloads the recent materials. True when the window
  // holds the load afterwards (applied, or equal to what it held).
  bool apply_poll(const PollReload& reload, quro_core::Result<quro_core::control::Catalog> loaded, Context& cx);
  // A quiet poll's answer: the service answered and nothing changed, under
  // the same conditions as `apply_poll`; only the live look and the menus
  // follow, and nothing is redrawn. True as `apply_poll`.
  bool apply_quiet_poll(const PollReload& reload, std::vector<std::string> live, Context& cx);
  // The answer of one poll, quiet or not; true as `apply_poll`.
  bool apply_poll_answer(const PollReload& reload, PollAnswer answer, Context& cx);
  // Whether a poll's answer may still be applied: not busy, no action since
  // the poll began, a catalog held.
  [[nodiscard]] bool poll_still_holds(const PollReload& reload) const;
  // Clears the line that the service could not be reached.
  void poll_answered(Context& cx);
  static toolkit::Task<void> poll_invitations(toolkit::WeakEntity<ProductRoot> root, bool reconnect, toolkit::App& app);
  static toolkit::Task<void> upload_recordings(toolkit::WeakEntity<ProductRoot> root, toolkit::App& app);
  static toolkit::Task<void> watch_links(toolkit::WeakEntity<ProductRoot> root, toolkit::App& app);
  static toolkit::Task<void> tick_resend(toolkit::WeakEntity<ProductRoot> root, toolkit::App& app);

  // The window showing this root, when known (set by its first render).
  std::optional<toolkit::AnyWindowHandle> main_window;

 private:
  // Within one draw the catalog and the running classes stand still, and a
  // page asks for the lessons to come in several of its parts (the course
  // list and its to-do panel, the home record and its week): a studio may
  // have tens of thousands of lessons, so they are picked once per draw,
  // from an index of the catalog's lessons kept until the catalog changes.
  struct DrawnLessons {
    bool drawing = false;
    std::shared_ptr<const home::Coming> coming;
    std::uint64_t indexed_revision = 0;
    std::shared_ptr<const home::LessonIndex> index;
  };
  mutable DrawnLessons drawn_lessons_;

  template <class T, class Read>
  void fetch(students::Fetch<T> students::Students::*cell, std::string key, Read read, Context& cx);
  template <class T>
  void apply_fetch(students::Fetch<T> students::Students::*cell, std::uint64_t generation, quro_core::Result<T> answer,
                   Context& cx);

  ProductRoot(toolkit::Entity<scene::media::MediaSession> media, students::Students students, Input link,
              Input guest, Input address, Input email, Input code, Input password, Input confirm, Input new_course,
              Input course_name, Input lesson_title, Input studio, Input region, Input invite);
};

// A service time as local text: "%m 月 %d 日　%H:%M %:z"; anything that is
// not an RFC 3339 time comes back unchanged. `zone` defaults to the
// machine's.
std::string display_time(std::string_view text);
std::string display_time_in(std::string_view text, const quro_core::kit::LocalZone& zone);

// The lessons of a course as its page lists them: by start instant, stably,
// an unreadable start first.
std::vector<const quro_core::control::Lesson*> course_lessons(const quro_core::control::Catalog& catalog,
                                                             std::string_view course);

// The label of a lesson's recording part: "第 {n} 段 · {start}–{end}" with
// local "HH:MM" times, each empty when missing or unreadable.
std::string recording_label(std::size_t index, const nlohmann::json& entry, const quro_core::kit::LocalZone& zone);

// An invitation's expiry as its row shows it: local "MM月DD日 HH:MM", or
// empty when it is no RFC 3339 time.
std::string invitation_expiry(std::string_view expires_at, const quro_core::kit::LocalZone& zone);

// The minutes a mailed code is said to live: 10 for 600 s, else the
// service's seconds rounded up to whole minutes.
std::uint64_t code_minutes(std::uint64_t expires_in);
// Whether a code request's answer is usable: a 43-byte challenge, a lifetime
// that is not 0, a resend wait of at most 3600 s.
bool challenge_usable(const quro_core::control::email_auth::Challenge& answer);

// Whether a recording's web address may go to the system's handler: https,
// or http on a loopback host.
bool openable_address(std::string_view address);

// The upload banner's percentage: done × 100 ÷ total rounded down, a
// total of 0 counted as 1, at most 100.
std::uint64_t upload_percent(std::uint64_t done, std::uint64_t total);

// Opens a ProductRoot window the way the shell does (tests and the shell).
toolkit::Entity<ProductRoot> make_product_root(Startup startup, toolkit::App& app);

}  // namespace workspace::product
