// The join-a-class dialog of the product window: its two steps, its keys,
// reading a pasted link, opening it for a code, giving it up for the
// sign-in form, and the look-up of the class behind a code.
#include <functional>

#include "control/quick.h"
#include "toolkit/div.h"
#include "widgets/helpers.h"
#include "workspace/product/product_root.h"
#include "workspace/product/quick/quick.h"

namespace workspace::product {
namespace {

using quro_core::control::Client;
using quro_core::control::quick::About;

constexpr std::uint32_t kJoinInk = 0x26374B;
constexpr std::uint32_t kJoinMuted = 0x718195;
constexpr std::uint32_t kJoinError = 0xB74444;

// Marked text is what an input method shows while the user is still choosing characters; it is
// absent once the text is committed.
bool composing(const ProductRoot::Input& input, toolkit::App& app) { return input.read(app).marked_text_range().has_value(); }

}  // namespace

// While a class window exists no dialog opens: that window is brought forward and the status line
// carries the refusal as an error. Otherwise the old `Join` is replaced whole, so no message,
// answer or choice of the name form survives from an earlier opening. With a code the dialog
// starts at its second step, without one at the paste step.
void ProductRoot::open_join(std::optional<std::string> code, Context& cx) {
  if (class_window) {
    (void)class_window->update(cx.app(), [](auto&, toolkit::Window& window, auto&) { window.activate(); });
    status = std::string(kInClassJoin);
    status_error = true;
    cx.notify();
    return;
  }
  join = quick::Join{.message = {}, .code = code, .about = std::nullopt, .by_name = false};
  clear_input(link_input, cx.app());
  if (code) look_up(*code, cx);
  cx.notify();
}

// A text that yields no code leaves `join->code` and the box untouched, so the dialog stays where
// it is and the user can correct the link.
void ProductRoot::join_pasted(Context& cx) {
  if (!join) return;
  if (auto found = quro_core::control::quick::code(text_of(link_input, cx.app()))) {
    join->code = *found;
    // The old answer belongs to another code. Until the new one arrives the heading says it is
    // reading and the ways in are offered.
    join->about.reset();
    join->message.clear();
    look_up(*found, cx);
  } else {
    join->message = std::string(quick::kUnrecognisedLink);
  }
  cx.notify();
}

// The code has to be copied out before `join.reset()` destroys it. `apply_outcome` takes
// `pending_join` once a catalog has arrived, opens the dialog again for that code and enters with
// the account; if no code was held, nothing resumes.
void ProductRoot::join_after_login(Context& cx) {
  if (!join) return;
  pending_join = join->code;
  join.reset();
  login_panel = login::Panel::Form;
  cx.notify();
}

// Enter's route through the dialog. `by_name` only matters while signed in: without a catalog
// there is no account to enter with, so the name form is used whatever the flag says.
void ProductRoot::join_submit(Context& cx) {
  if (!join) return;
  if (!join->code) {
    join_pasted(cx);
  } else if (join->by_name || !catalog) {
    join_by_name(cx);
  } else {
    join_as_account(cx);
  }
}

// Asks for the class on the background pool and hands the answer to `apply_look_up`. The client
// and the typed address are taken here, before the job starts, because the job must not touch the
// root or its inputs from another thread.
void ProductRoot::look_up(std::string code, Context& cx) {
  // The service the window is connected to answers for its own links; only
  // a window without one asks the typed address.
  std::optional<Client> held;
  if (client) held = client->clone();
  std::string address = text_of(address_input, cx.app());
  cx.spawn([held = std::move(held), address = std::move(address), code = std::move(code)](
               toolkit::WeakEntity<ProductRoot> self, toolkit::App& app) mutable -> toolkit::Task<void> {
      // `std::function` accepts only copyable callables, so the job copies its captures. The
      // coroutine's own `code` must also outlive the job: it is compared with the dialog's code
      // after the await.
      std::function<quro_core::Result<About>()> job = [held, address, code]() mutable -> quro_core::Result<About> {
        if (!held) {
          // A client that cannot be made ends the job with its error, which reaches the message
          // line just like a failed look-up.
          QURO_TRY(auto made, Client::create(address));
          held = std::move(made);
        }
        return held->quick_about(code);
      };
      auto task = app.background_spawn(std::move(job));
      quro_core::Result<About> answer = co_await std::move(task);
      (void)self.update(app, [&](ProductRoot& root, Context& inner) { root.apply_look_up(code, std::move(answer), inner); });
    }).detach();
}

// For example, A is looked up and B is pasted before the answer: A's result finds B in
// `join->code` and is dropped. A dialog back at the paste step holds no code, which equals no
// string, so it drops the result too.
void ProductRoot::apply_look_up(const std::string& code, quro_core::Result<About> answer, Context& cx) {
  // An answer or a failure about another code than the dialog's now is
  // stale: a later paste or link replaced it.
  if (!join || join->code != code) return;
  // A failure leaves `about` empty, and the dialog goes on offering the ways in beside the error.
  if (!answer) {
    join->message = answer.error();
  } else {
    // An ended class is reported before a taken seat, so only one message shows. A taken seat is a
    // notice, not a refusal: the ways in depend on `open` alone.
    if (!answer->open) {
      join->message = std::string(quick::kClassEnded);
    } else if (answer->taken) {
      join->message = std::string(quick::kSeatTaken);
    }
    // Moved last, because the checks above still read `open` and `taken` from the answer.
    join->about = std::move(*answer);
  }
  cx.notify();
}

// Builds the card afresh from `join` on each call; the handlers change that state and notify to
// have it drawn again. A closed dialog gives an empty element.
toolkit::AnyElement ProductRoot::join_dialog(Context& cx) {
  if (!join) return toolkit::div();
  const quick::Join& state = *join;
  const bool signed_in = catalog.has_value();
  const std::string account = signed_in ? catalog->account.user.display_name : "";

  auto card = ui::dialog_box(toolkit::div().id("join-card").width(toolkit::px(400)))
                  .child(ui::text("加入课堂", kJoinInk, 17).font_weight(toolkit::FontWeight::semibold()));

  if (!state.code) {
    card.child(ui::text("把老师发来的课堂链接粘贴到这里。", kJoinMuted, 13));
    card.child(toolkit::div().id("join-link").flex_col().child(toolkit::AnyElement(link_input)));
    card.child(toolkit::div().flex_row().items_center().justify_end().child(
        button("join-next", "下一步", true, cx, [](ProductRoot& root, Context& inner) { root.join_pasted(inner); }).default_control()));
  } else {
    card.child(ui::text(state.about ? "快速上课 · " + state.about->teacher_name : std::string("正在读取课堂链接…"), kJoinMuted, 13)
                   .id("join-heading"));
    // No answer counts as open, so a slow or failed look-up does not keep anyone out. Only an
    // answer that says the class is closed hides the entries, leaving the message and the cancel
    // button.
    const bool ways_in = !state.about || state.about->open;
    const std::string entering = "正在进入…";
    if (ways_in && signed_in && !state.by_name) {
      card.child(button("join-account", busy ? entering : "以「" + account + "」进入", true, cx,
                        [](ProductRoot& root, Context& inner) { root.join_as_account(inner); })
                     .default_control()
                     .width_full()
                     .justify_center());
      card.child(button("join-by-name", "不用这个账号，填名字进入", false, cx, [](ProductRoot& root, Context& inner) {
        // The click comes later than the drawing, and the dialog may have been closed in between.
        // The message is cleared below because it may concern the way in just given up.
        if (!root.join) return;
        root.join->by_name = true;
        root.join->message.clear();
        inner.notify();
      }));
    } else if (ways_in) {
      card.child(field("你的名字", guest_name_input).id("join-name"));
      card.child(ui::text("老师看到的就是这个名字，不用注册账号。", kJoinMuted, 11));
      card.child(button("join-guest", busy ? entering : "进入课堂", true, cx,
                        [](ProductRoot& root, Context& inner) { root.join_by_name(inner); })
                     .default_control()
                     .width_full()
                     .justify_center());
      if (signed_in) {
        card.child(button("join-as-account", "用账号「" + account + "」进入", false, cx, [](ProductRoot& root, Context& inner) {
          if (!root.join) return;
          root.join->by_name = false;
          root.join->message.clear();
          inner.notify();
        }));
      } else if (config) {
        card.child(button("join-login", "有库罗课堂账号？登录后进入", false, cx,
                          [](ProductRoot& root, Context& inner) { root.join_after_login(inner); }));
      }
    }
  }
  if (!state.message.empty()) card.child(ui::text(state.message, kJoinError, 12).id("join-message"));
  card.child(toolkit::div().flex_row().items_center().justify_end().child(
      button("join-cancel", "取消", false, cx, [](ProductRoot& root, Context& inner) {
        root.join.reset();
        inner.notify();
      })));

  return ui::backdrop(toolkit::div().id("join"))
      .on_key_down(cx.listener<toolkit::KeyDownEvent>(
          [](ProductRoot& self, const toolkit::KeyDownEvent& event, toolkit::Window&, Context& inner) {
            // Keys are ignored while an action runs: Escape must not drop the dialog whose message
            // line receives the action's error, and Enter must not submit again.
            if (self.busy || !self.join) return;
            const std::string& key = event.keystroke.key;
            if (key == "escape") {
              self.join.reset();
              inner.notify();
              // The key is used up here, so handlers further out do not act on it as well.
              inner.app().stop_propagation();
            } else if (key == "enter") {
              // An Enter that ends an input-method composition only commits
              // the composed text.
              if (composing(self.link_input, inner.app()) || composing(self.guest_name_input, inner.app())) return;
              self.join_submit(inner);
              inner.notify();
              inner.app().stop_propagation();
            }
          }))
      .child(std::move(card));
}

}  // namespace workspace::product
