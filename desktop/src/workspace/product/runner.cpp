// The action runner: one action at a time on the background pool, its
// result applied on the UI thread while its generation is current; and the
// class hand-off to the room view and class window, and back.
#include <algorithm>

#include "control/diagnostics_upload.h"
#include "media_diagnostics.h"
#include "native/kelu.h"
#include "workspace/product/product_root.h"

namespace workspace::product {

void ProductRoot::effect(std::string status_text, Work work, Context& cx) {
  if (busy) return;
  busy = true;
  set_login_inputs_enabled(false, cx.app());
  status_error = false;
  status_place.reset();
  action_since = client ? client->exchanges() : 0;
  status = std::move(status_text);
  const std::uint64_t run = ++generation;
  cx.spawn([work = std::move(work), run](toolkit::WeakEntity<ProductRoot> self, toolkit::App& app) mutable -> toolkit::Task<void> {
    auto task = app.background_spawn(std::move(work));
    ActionResult result = co_await std::move(task);
    // A root that is gone drops the result (an entered class is released).
    (void)self.update(app, [&](ProductRoot& root, Context& inner) { root.apply_outcome(run, std::move(result), inner); });
  }).detach();
  cx.notify();
}

void ProductRoot::apply_outcome(std::uint64_t run, ActionResult result, Context& cx) {
  if (generation != run) return;
  busy = false;
  set_login_inputs_enabled(true, cx.app());
  if (!result) {
    // The service no longer knows this login (it lost its state, or the
    // login was revoked): nothing can work, so the saved login goes and the
    // sign-in screen is shown, as at a start whose saved login is refused.
    if (client && catalog && !room && client->session_refused()) {
      sign_out(cx, "登录已失效，请重新登录");
      return;
    }
    if (join) {
      join->message = result.error();
      status.clear();
    } else {
      status_error = true;
      status = result.error();
      status_place.reset();
      if (auto place = client ? client->failure_since(action_since, status) : std::nullopt) {
        status_place = StatusPlace{std::move(*place), status};
      }
    }
    cx.notify();
    return;
  }
  auto resume_join = [this, &cx] {
    auto code = std::exchange(pending_join, std::nullopt);
    if (code && catalog) {
      open_join(*code, cx);
      join_as_account(cx);
    }
  };
  bool other_account = false;
  std::visit(
      [&](auto&& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, outcome::SignedIn>) {
          client = std::move(value.client);
          config = std::move(value.config);
          catalog = std::move(value.catalog);
          load_recent(cx);
          look_for_live(cx);
          sync_account(cx);
          status.clear();
          login_panel = login::Panel::Form;
          resume_join();
        } else if constexpr (std::is_same_v<T, outcome::Catalog>) {
          catalog = std::move(value.catalog);
          // A class runs on its own account's sign-in: another account's
          // would speak for someone who is not in the class.
          if (room && class_account) {
            if (catalog->account.user.id != *class_account) {
              other_account = true;
              return;
            }
            class_account.reset();
          }
          load_recent(cx);
          look_for_live(cx);
          sync_account(cx);
          clear_input(code_input, cx.app());
          code_challenge.reset();
          error_field.reset();
          status.clear();
          // A write ends the move it made; a plain reload keeps the lesson
          // being moved while the catalog still holds it, so the next save
          // still moves it instead of adding a second lesson.
          if (value.written) {
            editing_lesson.reset();
            if (*value.written == outcome::Written::NewCourse) clear_input(new_course_input, cx.app());
            // The lesson is in the list now: the form starts afresh, so that
            // a second press cannot add the same lesson again.
            if (*value.written == outcome::Written::Lesson && lesson_form_course) start_lesson_form(*lesson_form_course, cx);
          } else if (editing_lesson &&
                     std::ranges::none_of(catalog->lessons, [&](const auto& held) { return held.id == editing_lesson->id; })) {
            editing_lesson.reset();
          }
          resume_join();
        } else if constexpr (std::is_same_v<T, outcome::Invited>) {
          catalog = std::move(value.catalog);
          load_recent(cx);
          look_for_live(cx);
          invited = std::move(value.address);
          // The box is shared by the studio's and every course's invitation;
          // the address sent lives on in the note, not in the next box.
          clear_input(invite_input, cx.app());
          status = "邀请已发送，等待对方同意";
        } else if constexpr (std::is_same_v<T, outcome::SignedOut>) {
          code_challenge.reset();
          resend_at.reset();
          clear_input(code_input, cx.app());
          clear_input(password_input, cx.app());
          clear_input(confirm_input, cx.app());
          catalog.reset();
          load_recent(cx);
          look_for_live(cx);
          invited.reset();
          page = Page(Page::Home);
          sidebar = sidebar::Sidebar{};
          status_error = value.reason.has_value();
          status = value.reason.value_or("已退出登录");
        } else if constexpr (std::is_same_v<T, outcome::CodeSent>) {
          code_challenge = std::make_pair(std::move(value.address), std::move(value.challenge));
          resend_at = value.resend_at;
          cx.spawn([](toolkit::WeakEntity<ProductRoot> self, toolkit::App& app) { return tick_resend(self, app); }).detach();
          status = "验证码已发送，" + std::to_string(code_minutes(value.expires_in)) + " 分钟内有效；请同时检查垃圾邮件。";
        } else if constexpr (std::is_same_v<T, outcome::PasswordSet>) {
          clear_input(password_input, cx.app());
          clear_input(confirm_input, cx.app());
          status = "密码已设置，其他设备的登录已失效。";
        } else if constexpr (std::is_same_v<T, outcome::Entered>) {
          join.reset();
          open_class(std::move(value), cx);
          status.clear();
        } else if constexpr (std::is_same_v<T, outcome::Lesson>) {
          unprepared = std::move(value.lesson);
          status.clear();
        } else if constexpr (std::is_same_v<T, outcome::Recordings>) {
          status.clear();
          replays.reset();
          if (value.recordings.size() == 1) {
            const auto& only = value.recordings.front();
            std::string id;
            std::optional<std::string> url;
            if (only.is_object()) {
              if (auto found = only.find("recordingId"); found != only.end() && found->is_string()) id = found->template get<std::string>();
              if (auto found = only.find("url"); found != only.end() && found->is_string()) url = found->template get<std::string>();
            }
            watch(id, std::move(url), cx);
          } else {
            replays = std::make_pair(std::move(value.lesson), std::move(value.recordings));
          }
        }
      },
      std::move(*result));
  if (other_account) {
    catalog.reset();
    effect("正在退出…",
           [work_client = client->clone()]() mutable -> ActionResult {
             QURO_TRY_VOID(work_client.logout());
             return Outcome{outcome::SignedOut{std::string(kClassOtherAccount)}};
           },
           cx);
    return;
  }
  cx.notify();
}

void ProductRoot::take_back_answered_status(Context& cx) {
  if (!status_place) return;
  if (!status_error || !client || status != status_place->text) {
    status_place.reset();
    return;
  }
  if (!client->answered_after(status_place->place)) return;
  status_place.reset();
  status.clear();
  status_error = false;
  cx.notify();
}

void ProductRoot::open_class(outcome::Entered entered, Context& cx) {
  const bool shared = client && entered.connection->client().shares_session_with(*client);
  auto made = cx.new_entity<room::RoomView>([&](toolkit::Context<room::RoomView>& inner) {
    auto view = room::RoomView::create(std::move(*entered.connection), entered.title, entered.course, media, inner);
    if (shared) view.note_sign_in_shared();
    return view;
  });
  cx.subscribe<room::Left>(made, [](ProductRoot& root, toolkit::Entity<room::RoomView>, const room::Left&, Context& inner) {
      root.class_left(inner);
    }).detach();
  cx.subscribe<room::SignInAgain>(
        made, [](ProductRoot& root, toolkit::Entity<room::RoomView>, const room::SignInAgain&, Context& inner) {
          root.sign_in_again(inner);
        }).detach();
  if (entered.link) {
    cx.app().write_to_clipboard(toolkit::ClipboardItem::plain_text(*entered.link));
    made.update(cx.app(), [&](room::RoomView& view, toolkit::Context<room::RoomView>& inner) {
      view.show_copied_link(*entered.link);
      inner.notify();
    });
  }
  if (class_windows) class_window = class_window::open<room::RoomView>(made, entered.title, cx.app());
  room = made;
  kelu_updater_set_busy(1);
}

void ProductRoot::sign_in_again(Context& cx) {
  if (!room || !client) return;
  // Whatever runs meanwhile was refused for the same sign-in.
  ++generation;
  busy = false;
  set_login_inputs_enabled(true, cx.app());
  if (catalog) class_account = catalog->account.user.id;
  // Not signed out: the refused session is replaced by the next sign-in,
  // which every clone of the client (the class's among them) then uses.
  catalog.reset();
  load_recent(cx);
  look_for_live(cx);
  status_error = true;
  status = std::string(kClassSignInLost);
  if (toolkit::Window* shown = main_window ? cx.app().window(main_window->id()) : nullptr) shown->activate();
  cx.notify();
}

void ProductRoot::class_left(Context& cx) {
  class_account.reset();
  quro_core::media_diagnostics::event("class-left", nlohmann::ordered_json::object());
  if (client && catalog && catalog->tenant) {
    cx.app().background_run(
        [upload_client = client->clone(), tenant = *catalog->tenant, device = device_id]() mutable {
          (void)quro_core::media_diagnostics::upload(upload_client, tenant, device);
          return 0;
        },
        [](int, toolkit::App&) {});
  }
  room.reset();
  if (auto window = std::exchange(class_window, std::nullopt)) {
    (void)window->update(cx.app(), [](auto&, toolkit::Window& shown, auto&) { shown.remove_window(); });
  }
  kelu_updater_set_busy(0);
  if (catalog) refresh(cx);
  cx.notify();
}

}  // namespace workspace::product
