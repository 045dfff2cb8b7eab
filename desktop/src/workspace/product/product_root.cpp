/*
 * Assembles the root view, starts its background work, and chooses what fills the window in each
 * frame. create() makes the inputs and page state first, hands them to the constructor, and defers
 * the connection and the loops until the root is an entity they can refer to. render() then tries
 * the full-window views in a fixed order and falls back to the sign-in form or the workbench,
 * depending on whether a catalog is held. The smaller helpers answer questions about the chosen
 * studio, work on the shared input entities, or turn service times into local text.
 */
#include "workspace/product/product_root.h"

#include <cstdio>
#include <cstdlib>

#include "app.h"
#include "control/study/links.h"
#include "kit/files.h"
#include "kit/rfc3339.h"
#include "kit/text.h"
#include "launch_mode.h"
#include "native/kelu.h"
#include "toolkit/div.h"
#include "toolkit/window.h"
#include "widgets/helpers.h"
#include "workspace/product/device_id.h"

namespace workspace::product {
namespace {

// render() passes one of these to kelu_web_ground on each of its paths: kClassGround while the
// class is drawn in this window, kPageGround for everything else.
constexpr std::uint32_t kPageGround = 0xF4F7FB;
constexpr std::uint32_t kClassGround = 0x24282D;

// Compares whole arguments, so "--login-ui-smoke=1" does not count as the flag "--login-ui-smoke".
bool has_argument(const std::vector<std::string>& arguments, std::string_view flag) {
  for (const auto& argument : arguments) {
    if (argument == flag) return true;
  }
  return false;
}

// The service address the settings start with: KELU_CLASSROOM_URL when set
// and valid UTF-8 (even empty), else the built-in address.
std::string initial_service_address() {
  const char* value = std::getenv("KELU_CLASSROOM_URL");
  // The null test has to stand first, since the UTF-8 check would otherwise measure a null
  // pointer.
  if (value == nullptr || !quro_core::kit::is_valid_utf8(value)) return std::string(kBuiltInService);
  return value;
}

// `large` gives the sign-in form's look: a taller box without a border of
// its own inside the form's frame.
ProductRoot::Input make_input(ProductRoot::Context& cx, std::string text, std::string placeholder, bool large = false) {
  // The builder captures the parameters by reference and moves the texts out, so it must run
  // before this function returns.
  return cx.new_entity<input::TextInput>([&](input::TextInput::Context& inner) {
    auto made = input::TextInput::create(toolkit::SharedString(std::move(text)), toolkit::SharedString(std::move(placeholder)), inner);
    made.large = large;
    return made;
  });
}

ProductRoot::Input make_password(ProductRoot::Context& cx, std::string_view placeholder, bool large = false) {
  return cx.new_entity<input::TextInput>([&](input::TextInput::Context& inner) {
    auto made = input::TextInput::password(placeholder, inner);
    made.large = large;
    return made;
  });
}

}  // namespace

// Thirteen parameters share the type Input, so two swapped arguments compile without complaint and
// put text in the wrong field; keep this order, the declaration and the call in create() in step.
// The clock stays null until create() sets it.
ProductRoot::ProductRoot(toolkit::Entity<scene::media::MediaSession> media_session, students::Students students_state,
                         Input link, Input guest, Input address, Input email, Input code, Input password, Input confirm,
                         Input new_course, Input course_name, Input lesson_title, Input studio, Input region, Input invite)
    : students(std::move(students_state)),
      media(std::move(media_session)),
      link_input(std::move(link)),
      guest_name_input(std::move(guest)),
      address_input(std::move(address)),
      email_input(std::move(email)),
      code_input(std::move(code)),
      password_input(std::move(password)),
      confirm_input(std::move(confirm)),
      new_course_input(std::move(new_course)),
      course_name_input(std::move(course_name)),
      lesson_title_input(std::move(lesson_title)),
      studio_input(std::move(studio)),
      region_input(std::move(region)),
      invite_input(std::move(invite)) {}

ProductRoot::~ProductRoot() {
  // A browser sign-in still waiting in the background gives up.
  if (cancel) cancel->store(true);
}

ProductRoot ProductRoot::create(Startup startup, Context& cx) {
  auto media_session = cx.new_entity<scene::media::MediaSession>(
      [](toolkit::Context<scene::media::MediaSession>& inner) { return scene::media::MediaSession::create(inner); });
  const bool check_mode = checking(startup.arguments);
  // The example link reads as the site's own links do: one slash between
  // the site's address and "j/", whether or not the address ends in one.
  std::string site = quro_core::control::study::website();
  if (site.ends_with('/')) site.pop_back();
  auto link = make_input(cx, "", site + "/j/?c=…");
  auto guest = make_input(cx, quick::remembered_name(), "例如：小明");
  std::string id = product::device_id();
  auto cancel_flag = std::make_shared<std::atomic<bool>>(false);
  auto address = make_input(cx, initial_service_address(), "课堂服务地址");
  auto email = make_input(cx, "", "name@example.com", true);
  auto code = make_input(cx, "", "输入 6 位验证码", true);
  auto password = make_password(cx, "输入密码", true);
  auto confirm = make_password(cx, "再次输入密码");
  auto new_course = make_input(cx, "", "例如：溪溪的中文课");
  auto course_name = make_input(cx, "", "课程名称");
  auto lesson_title = make_input(cx, "", "本节课主题");
  auto studio = make_input(cx, "", "学校 / 工作室名称");
  auto region = make_input(cx, "nz", "机构地区");
  auto invite = make_input(cx, "", "对方的邮箱");
  students::Students students_state{.profile = {},
                                    .roster = {},
                                    .course = std::nullopt,
                                    .replay = std::nullopt,
                                    .search = make_input(cx, "", "搜索学生"),
                                    .sort = students::Sort::NextLesson,
                                    .menu = students::Menu::None,
                                    .filter = students::Filter::All,
                                    .tab = students::Tab::Overview};
  // The roster filter follows typing.
  cx.observe(students_state.search, [](ProductRoot&, toolkit::Entity<input::TextInput>, Context& inner) { inner.notify(); })
      .detach();

  // The locals are moved out here; later steps must go through root's members.
  ProductRoot root(std::move(media_session), std::move(students_state), std::move(link), std::move(guest),
                   std::move(address), std::move(email), std::move(code), std::move(password), std::move(confirm),
                   std::move(new_course), std::move(course_name), std::move(lesson_title), std::move(studio),
                   std::move(region), std::move(invite));
  root.class_windows = !check_mode;
  root.device_id = std::move(id);
  root.cancel = std::move(cancel_flag);
  root.focus = cx.focus_handle();
  // Set before the first call of root.now(), which reads this pointer. It is borrowed from the
  // application, not owned.
  root.clock = &cx.app().clock();
  // The date is taken in the local zone because the month can differ from UTC: 20:00 UTC on 31
  // January is already 1 February at +13:00.
  root.family = family::Family::create(
      root.local_zone().local_date(std::chrono::floor<std::chrono::seconds>(root.now())));
  // The editor proposes the next hour from the time the window opened; only
  // a course page whose lesson form starts afresh proposes it anew.
  root.schedule = schedule::Schedule::create(std::chrono::floor<std::chrono::seconds>(root.now()), root.local_zone());

  // Either flag keeps the root from connecting by itself and tells the invitations poll not to
  // reconnect. The three loops start all the same.
  const bool ui_check = has_argument(startup.arguments, "--login-ui-smoke") ||
                        has_argument(startup.arguments, "--product-ui-smoke");
  // The first action and the loops start once the root exists as an entity.
  cx.defer([ui_check](ProductRoot& self, Context& inner) {
    if (!ui_check) self.connect(inner);
    // The loops get a weak entity, so they do not keep a closed root alive; being detached, they
    // have to notice its end themselves.
    inner.spawn([reconnect = !ui_check](toolkit::WeakEntity<ProductRoot> weak, toolkit::App& app) {
           return poll_invitations(weak, reconnect, app);
         })
        .detach();
    inner.spawn([](toolkit::WeakEntity<ProductRoot> weak, toolkit::App& app) { return upload_recordings(weak, app); }).detach();
    inner.spawn([](toolkit::WeakEntity<ProductRoot> weak, toolkit::App& app) { return watch_links(weak, app); }).detach();
  });
  return root;
}

toolkit::Entity<ProductRoot> make_product_root(Startup startup, toolkit::App& app) {
  return app.new_entity<ProductRoot>([&](ProductRoot::Context& cx) { return ProductRoot::create(std::move(startup), cx); });
}

// --- Render ----------------------------------------------------------------------

toolkit::AnyElement ProductRoot::render(toolkit::Window& window, Context& cx) {
  // Marks the draw for as long as render() runs, so the lessons to come can be picked once and
  // shared by the page's parts. The destructor ends it on every return path, and dropping the
  // picked lessons at both ends keeps one frame's answer from reaching the next. Copying is
  // deleted because a copy's destructor would end the draw early.
  struct Drawing {
    DrawnLessons& lessons;
    explicit Drawing(DrawnLessons& held) : lessons(held) {
      lessons.drawing = true;
      lessons.coming.reset();
    }
    ~Drawing() {
      lessons.drawing = false;
      lessons.coming.reset();
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
  } drawing(drawn_lessons_);
  if (!main_window) main_window = toolkit::AnyWindowHandle(window.id());
  // The site page is placed only where it is painted in this frame: hidden
  // when the window draws something else, and taking no input under a
  // dialog.
  if (const auto& shown = page.site_page(); shown && page.kind() == Page::Site) {
    const bool input = !unprepared && !join;
    shown->update(cx.app(), [&](site::SitePage& site, toolkit::Context<site::SitePage>&) {
      site.bounds.reset();
      // Without a catalog the flag keeps its last value; the sign-in form is drawn then, and the
      // cleared bounds alone keep the site page out of the frame.
      if (catalog) site.interactive = input;
    });
  }
  // The checks run from the topmost view down and each returns, so an open members panel covers an
  // open preparation space, and either covers a class. Reordering them changes what the user sees.
  if (members) {
    kelu_web_ground(&window, kPageGround);
    return toolkit::AnyElement(*members);
  }
  if (library) {
    kelu_web_ground(&window, kPageGround);
    return toolkit::AnyElement(*library);
  }
  // A class with a window of its own does not take over this one: the workbench stays usable, and
  // the sign-in form can show while the class remains open.
  if (room && !class_window) {
    kelu_web_ground(&window, kClassGround);
    return toolkit::AnyElement(*room);
  }
  kelu_web_ground(&window, kPageGround);
  const toolkit::Size size = window.viewport_size();
  if (!catalog) return login_shell(size.width, size.height, cx);
  return workspace_shell(size.width, cx);
}

// The column is made anew at each call, but the entity placed in it is the root's own, so typed
// text outlives the frame.
toolkit::Div ProductRoot::field(std::string_view label, const Input& input) const {
  return toolkit::div()
      .flex_col()
      .gap(toolkit::rems(0.5f))
      .child(ui::text(std::string(label), 0x718195, 12))
      .child(toolkit::AnyElement(input));
}

toolkit::Div ProductRoot::field_note(login::Field which) const {
  auto note = toolkit::div().flex_col();
  // An error without a field equals no field here, so it leaves each note empty. The empty column
  // is still returned, which lets the form place a note under every input unconditionally.
  if (status_error && error_field == which) {
    note.child(ui::text(status, 0xB24343, 11).margin_top(toolkit::rems(0.5f)));
  }
  return note;
}

void ProductRoot::set_login_inputs_enabled(bool enabled, toolkit::App& app) {
  // Pointers are listed because a list of Input values would copy each handle. Inputs not named
  // here, confirm_input among them, keep their state.
  for (const Input* input : {&email_input, &code_input, &password_input, &address_input}) {
    input->update(app, [&](input::TextInput& view, input::TextInput::Context& inner) { view.set_enabled(enabled, inner); });
  }
}

// No catalog, no chosen studio and no membership in it all give the same empty text, so callers
// cannot tell these apart.
std::string ProductRoot::role() const {
  if (!catalog || !catalog->tenant) return {};
  for (const auto& membership : catalog->account.memberships) {
    if (membership.tenant_id == *catalog->tenant) return membership.role;
  }
  return {};
}

// The first membership of the chosen studio decides. Matching the studio matters, since one
// account may teach in one and study in another; an unknown role or no match counts as not
// managing.
bool ProductRoot::manager() const {
  if (!catalog || !catalog->tenant) return false;
  for (const auto& membership : catalog->account.memberships) {
    if (membership.tenant_id == *catalog->tenant) {
      return membership.role == "teacher" || membership.role == "admin" || membership.role == "owner";
    }
  }
  return false;
}

// More than a question: with a class window open it brings that window to the front and refuses,
// and otherwise it may end the current media session before it agrees. Call it only when the user
// is really about to enter a class.
bool ProductRoot::free_to_enter(Context& cx) {
  if (class_window) {
    (void)class_window->update(cx.app(), [](auto&, toolkit::Window& window, auto&) { window.activate(); });
    return false;
  }
  const auto phase = media.read(cx.app()).phase();
  // The root has a single media session, so one past phase 0 is left first and the next class does
  // not start on top of it.
  if (phase > 0) {
    media.update(cx.app(), [](scene::media::MediaSession& session, toolkit::Context<scene::media::MediaSession>& inner) {
      session.leave(inner);
    });
  }
  return true;
}

// Returns a copy, so background work can own the text without touching the view.
std::string ProductRoot::text_of(const Input& input, toolkit::App& app) const { return input.read(app).content.str(); }

void ProductRoot::clear_input(const Input& input, toolkit::App& app) {
  input.update(app, [](input::TextInput& view, input::TextInput::Context& inner) { view.set("", inner); });
}

// --- Time text ------------------------------------------------------------------------

std::string display_time_in(std::string_view text, const quro_core::kit::LocalZone& zone) {
  auto parsed = quro_core::kit::parse_rfc3339(text);
  if (!parsed) return std::string(text);
  const auto moment = std::chrono::floor<std::chrono::seconds>(parsed->instant);
  // The offset is asked for the shown moment, not for today, so a time on the other side of a
  // daylight-saving change prints with the offset in force then.
  const auto offset = zone.offset_at(moment);
  const auto local = zone.local(moment);
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(local - day);
  const long offset_minutes = static_cast<long>(offset.count() / 60);
  // The sign is printed apart from the digits, because dividing -30 minutes by 60 gives 0 and
  // would lose it. An offset of -12600 s is -210 minutes, magnitude 210, printed as -03:30.
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  // A usual text takes 28 bytes and its end mark, with 月, 日 and the wide space at three bytes each
  // in UTF-8; snprintf cuts off at the buffer's size.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02u 月 %02u 日\u3000%02ld:%02ld %c%02ld:%02ld", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
                static_cast<long>(clock.minutes().count()), offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return buffer;
}

// Does not see a zone named in ProductRoot::zone; code that must honour it passes local_zone() to
// display_time_in.
std::string display_time(std::string_view text) { return display_time_in(text, quro_core::kit::LocalZone::system()); }

}  // namespace workspace::product
