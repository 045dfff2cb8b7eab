// The control row under a material window: PDF and courseware pages,
// video play, seek and time, sound, web interaction and reloads. Built
// from the board (and the cloud scene for courseware) on every drawing;
// each action carries the values its row showed.
#include <cmath>
#include <cstdio>
#include <limits>

#include "scene/web/sound.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/classroom/material_windows.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/volume.h"

namespace workspace::classroom {
namespace windows {

namespace {

// Whole seconds, truncated toward zero; negative or NaN as 0, beyond the
// 64-bit range as the largest value.
std::uint64_t whole_clock_seconds(double seconds) {
  // NaN fails every comparison, so the negated test sends it to 0 along with the negatives;
  // `seconds <= 0` would let it through to the cast.
  if (!(seconds > 0)) return 0;
  // The literal is 2^64, the first double beyond the 64-bit range. Casting it, anything larger or
  // infinity to an unsigned integer is undefined behaviour, so this test must come before the
  // cast.
  if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace

// 75.9 becomes 75 whole seconds and reads "01:15"; 3600 reads "60:00". The width of two is only a
// minimum, so 6000 reads "100:00".
std::string clock_text(double seconds) {
  const std::uint64_t whole = whole_clock_seconds(seconds);
  // The largest clamped value has 18 digits of minutes, which with the colon, two digits of
  // seconds and the terminator needs 22 bytes.
  char text[48];
  // `std::uint64_t` is a different built-in type on different platforms; the casts keep the
  // arguments matched to `%llu`.
  std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(whole / 60),
                static_cast<unsigned long long>(whole % 60));
  return text;
}

// Both halves pass through `clock_text`, so a duration that is NaN reads "00:00" instead of
// spoiling the line. 75 of 600 gives "01:15 / 10:00".
std::string time_text(double position, double duration) { return clock_text(position) + " / " + clock_text(duration); }

// From 12 the target is 7; from 3 it would be −2 and becomes 0. A NaN position fails the
// comparison and also gives 0.
double back_target(double position) {
  const double target = position - 5;
  return target > 0 ? target : 0;
}

// From 20 of 60 the target is 25; from 58 it would be 63 and becomes 60. With a duration of 0 any
// position from 0 up gives 0.
double forward_target(double position, double duration) {
  const double target = position + 5;
  // The board clamps seeks again; a duration that is no number leaves the
  // target as it is.
  return target > duration ? duration : target;
}

// The two range checks keep the result within 0 to 100, so the narrowing cast can't overflow.
// 0.126 gives 12.6 and then 13; 0.004 rounds to 0, so a very quiet player can show 0 without being
// muted.
std::uint8_t volume_percent(double volume) {
  if (!(volume > 0)) return 0;
  if (volume >= 1) return 100;
  return static_cast<std::uint8_t>(std::round(volume * 100));
}

// The row has three children in both forms, and `justify_between` relies on that to hold the text
// in the middle. The actions come as one pair, so a row has both buttons or neither. `index` keeps
// the ids of several windows' pagers apart.
toolkit::Div pager(std::string_view prefix, std::uint64_t index, std::string text,
                   std::optional<std::pair<ViewAction, ViewAction>> actions, toolkit::Context<ClassroomView>& cx) {
  // The two 28 px ends leave 64 px for the text.
  auto row = toolkit::div().flex_row().items_center().justify_between().width(toolkit::px(120));
  // With the prefix "pdf" and the suffix "-prev" the id is "pdf-prev" plus `index`. The side
  // padding is zero so that the glyph has the full 28 px.
  auto button = [&](std::string_view suffix, const char* label, ViewAction action) {
    return ui::dark_button(toolkit::ElementId(std::string(prefix) + std::string(suffix), index),
                           toolkit::SharedString(std::string(label)), false, cx, std::move(action))
        .width(toolkit::px(28))
        .height(toolkit::px(24))
        .padding_x(toolkit::px(0))
        .justify_center();
  };
  // Without the shrink guard a long text could squeeze the blanks, and the text would sit
  // differently than between real buttons.
  auto blank = [] { return toolkit::div().width(toolkit::px(28)).flex_shrink_0(); };
  if (actions) {
    row.child(button("-prev", "‹", std::move(actions->first)));
  } else {
    row.child(blank());
  }
  row.child(ui::text(toolkit::SharedString(std::move(text)), kLabel, 11));
  // Moving `first` out above leaves the optional engaged, so this test gives the same answer as
  // the one before the text.
  if (actions) {
    row.child(button("-next", "›", std::move(actions->second)));
  } else {
    row.child(blank());
  }
  return row;
}

}  // namespace windows

namespace {

namespace model = quro_core::scene::model;
using Context = ClassroomView::Context;

// Runs `f` on the board inside one update of it.
template <class F>
void on_material_board(ClassroomView& view, Context& cx, F f) {
  // `f` is captured by reference, and the callers' lambdas capture by reference too. They must run
  // within this call and can't be kept for later.
  view.board.update(cx.app(), [&](Board& shown, toolkit::Context<Board>& inner) { f(shown, inner); });
}

// Action codes for the board's `video_action`. Only a seek carries a meaningful value, the target
// in seconds; play and pause send 0.
constexpr std::uint32_t kVideoPause = 0;
constexpr std::uint32_t kVideoPlay = 1;
constexpr std::uint32_t kVideoSeek = 2;
// Action codes for the board's `web_action`. They are numbered apart from the video codes: 0
// leaves a page here but pauses a video above.
constexpr std::uint32_t kWebLeave = 0;
constexpr std::uint32_t kWebReload = 1;
constexpr std::uint32_t kWebEnter = 4;

// Returned as a `Div` so that callers can go on styling it, as the video time does to stay on one
// line.
toolkit::Div control_line(std::string text, std::uint32_t color, bool spaced) {
  auto shown = ui::text(toolkit::SharedString(std::move(text)), color, 11);
  if (spaced) shown.padding_x(toolkit::rems(0.25f));
  return shown;
}

// Takes the pair by value and moves both out; the toggle goes in first, so it stands left of the
// slider.
void append_volume(std::vector<toolkit::AnyElement>& row, volume::Elements elements) {
  row.emplace_back(std::move(elements.toggle));
  row.push_back(std::move(elements.slider));
}

}  // namespace

// Builds the row for one PDF, web page, courseware or video; other materials, and ones whose state
// the board doesn't have yet, get an empty row. `position` only keeps element ids apart between
// windows, while actions find their material by `id`. `locked` affects only the video controls;
// PDFs and courseware have their own flags for paging.
std::vector<toolkit::AnyElement> ClassroomView::material_controls(std::size_t position, const model::BoardObject& object,
                                                                  bool locked, Context& cx) {
  // Good for this drawing only. The actions don't capture it; they copy `id` and reach the board
  // again through `on_material_board`.
  const auto& shown = board.read(cx.app());
  const model::Uuid id = object.id;
  std::vector<toolkit::AnyElement> row;

  if (std::holds_alternative<model::Pdf>(object.content)) {
    const auto page = shown.pdf_page(id);
    if (!page) return row;
    std::optional<std::pair<windows::ViewAction, windows::ViewAction>> actions;
    // Without paging rights the page numbers still show, with blanks in place of the buttons.
    if (shown.pdf_paging) {
      // The step is relative, so two quick presses move two pages even if the row wasn't drawn in
      // between. Both steps are offered on the first and last page too; the row itself checks no
      // ends.
      auto step = [id](std::int64_t by) -> windows::ViewAction {
        return [id, by](ClassroomView& view, toolkit::Window&, Context& inner) {
          on_material_board(view, inner, [&](Board& b, toolkit::Context<Board>& in_board) { b.page(id, by, in_board); });
        };
      };
      actions.emplace(step(-1), step(1));
    }
    // `first` counts from 0 and `second` is the number of pages: {2, 10} shows "3 / 10".
    row.emplace_back(windows::pager("pdf", position, std::to_string(page->first + 1) + " / " + std::to_string(page->second),
                                    std::move(actions), cx));
    return row;
  }

  if (std::holds_alternative<model::Web>(object.content)) {
    const auto runtime = shown.webs.find(id);
    // Courseware and plain pages share the `Web` content and are told apart here by their runtime.
    // A page with no runtime entry goes on to the plain web controls below.
    if (runtime != shown.webs.end() && runtime->second.courseware()) {
      // A deck that isn't known yet leaves out only the pager; the reload button and the volume
      // don't depend on it.
      if (const auto deck = shown.deck(id)) {
        std::optional<std::pair<windows::ViewAction, windows::ViewAction>> actions;
        if (deck->operable) {
          auto step = [id](std::int32_t by) -> windows::ViewAction {
            return [id, by](ClassroomView& view, toolkit::Window&, Context& inner) {
              on_material_board(view, inner, [&](Board& b, toolkit::Context<Board>&) { b.courseware_turn(id, by); });
            };
          };
          actions.emplace(step(-1), step(1));
        }
        // Unlike the PDF's page, the deck's page is shown as it comes, with no 1 added.
        row.emplace_back(
            windows::pager("deck", position, std::to_string(deck->page) + " / " + std::to_string(deck->pages), std::move(actions), cx));
      }
      // Without a cloud scene the row has no status texts and no reload, but it keeps the volume.
      if (cloud) {
        auto texts = cloud->update(cx.app(), [&](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& inner) {
          return scene.courseware_controls(id, inner);
        });
        // `first` is an ordinary status left of the reload button, `second` a problem right of it;
        // either may be empty and is then left out.
        if (texts) {
          if (!texts->first.empty()) row.emplace_back(control_line(texts->first, windows::kLabel, true));
          row.emplace_back(ui::icon_button(toolkit::ElementId("courseware-reload", position), ui::Icon::Refresh,
                                           toolkit::SharedString(std::string("重新加载课件")), false, true, cx,
                                           [id](ClassroomView& view, toolkit::Window&, Context& inner) {
                                             // The cloud scene may have gone between the drawing
                                             // and the press, so the check made while drawing
                                             // isn't enough.
                                             if (!view.cloud) return;
                                             view.cloud->update(inner.app(), [&](cloud_scene::CloudScene& scene,
                                                                                 cloud_scene::CloudScene::Context& in_scene) {
                                               scene.courseware_reload(id, in_scene);
                                             });
                                           })
                               .size(toolkit::px(26)));
          if (!texts->second.empty()) row.emplace_back(control_line(texts->second, windows::kProblem, true));
        }
      }
      // The runtime already holds a percent, so nothing is converted here, unlike the video's
      // volume.
      const volume::Sound sound{runtime->second.percent, runtime->second.muted};
      append_volume(row, volume::volume(toolkit::SharedString(std::string("courseware-volume")), position, sound,
                                 toolkit::SharedString(std::string("课件静音")), toolkit::SharedString(std::string("打开课件声音")),
                                 cx, [id](ClassroomView& view, volume::Sound next, toolkit::Window&, Context& inner) {
                                   on_material_board(view, inner, [&](Board& b, toolkit::Context<Board>& in_board) {
                                     // `Sound` lists the percent first, while this call takes the
                                     // mute flag first. Both go together, so a press on the toggle
                                     // also sends the percent.
                                     b.set_courseware_sound(id, next.muted, next.percent, in_board);
                                   });
                                 }));
      return row;
    }
    const auto state = shown.plain_web(id);
    if (!state) return row;
    // Copied into the action, so the press does what its label said. A second press before the
    // next drawing repeats the same request instead of undoing it.
    const bool interactive = state->interactive;
    row.emplace_back(ui::dark_button(toolkit::ElementId("web-interact", position),
                                     toolkit::SharedString(std::string(interactive ? "结束网页操作" : "操作网页")), interactive, cx,
                                     [id, interactive](ClassroomView& view, toolkit::Window&, Context& inner) {
                                       on_material_board(view, inner, [&](Board& b, toolkit::Context<Board>& in_board) {
                                         b.web_action(id, interactive ? kWebLeave : kWebEnter, in_board);
                                       });
                                     })
                         .height(toolkit::px(24))
                         .padding_x(toolkit::rems(0.5f)));
    row.emplace_back(ui::icon_button(toolkit::ElementId("web-reload", position), ui::Icon::Redo,
                                     toolkit::SharedString(std::string("重新加载网页")), false, true, cx,
                                     [id](ClassroomView& view, toolkit::Window&, Context& inner) {
                                       on_material_board(view, inner, [&](Board& b, toolkit::Context<Board>& in_board) {
                                         b.web_action(id, kWebReload, in_board);
                                       });
                                     })
                         .size(toolkit::px(26)));
    return row;
  }

  if (std::holds_alternative<model::Video>(object.content)) {
    const auto state = shown.video_state(id);
    if (!state) return row;
    // Tested before `ready`, so that a video that failed before it was ready shows its error and
    // not an empty row. The error replaces all other controls.
    if (!state->error.empty()) {
      row.emplace_back(control_line(state->error, windows::kProblem, false));
      return row;
    }
    if (!state->ready) return row;
    // `value` is fixed when the row is drawn. Seek targets therefore start from the position shown
    // in the time text, not from where the player is when the press arrives.
    auto video = [id](std::uint32_t action, double value) -> windows::ViewAction {
      return [id, action, value](ClassroomView& view, toolkit::Window&, Context& inner) {
        on_material_board(view, inner, [&](Board& b, toolkit::Context<Board>& in_board) { b.video_action(id, action, value, in_board); });
      };
    };
    // A lock removes play and seek but leaves the time and the volume. The test is made twice
    // because the time stands between the two seek buttons.
    if (!locked) {
      const bool playing = state->playing;
      row.emplace_back(ui::icon_button(toolkit::ElementId("video-play", position), playing ? ui::Icon::Pause : ui::Icon::Play,
                                       toolkit::SharedString(std::string(playing ? "暂停" : "播放")), false, true, cx,
                                       video(playing ? kVideoPause : kVideoPlay, 0))
                           .size(toolkit::px(26)));
      row.emplace_back(ui::dark_button(toolkit::ElementId("video-back", position), toolkit::SharedString(std::string("\u22125s")),
                                       false, cx, video(kVideoSeek, windows::back_target(state->position)))
                           .height(toolkit::px(24))
                           .padding_x(toolkit::rems(0.5f)));
    }
    // A flex item doesn't normally shrink below its content; the zero minimum width allows it, so
    // a narrow window cuts the time short instead of pushing the volume out.
    row.emplace_back(control_line(windows::time_text(state->position, state->duration), windows::kLabel, true)
                         .whitespace_nowrap()
                         .truncate()
                         .min_width(toolkit::px(0)));
    if (!locked) {
      row.emplace_back(ui::dark_button(toolkit::ElementId("video-forward", position), toolkit::SharedString(std::string("+5s")),
                                       false, cx, video(kVideoSeek, windows::forward_target(state->position, state->duration)))
                           .height(toolkit::px(24))
                           .padding_x(toolkit::rems(0.5f)));
    }
    // The player's 0 to 1 becomes a percent here, 0.8 giving 80, and `set_video_sound` gets
    // percents back.
    const volume::Sound sound{windows::volume_percent(state->volume), state->muted};
    append_volume(row, volume::volume(toolkit::SharedString(std::string("video-volume")), position, sound,
                               toolkit::SharedString(std::string("静音素材")), toolkit::SharedString(std::string("开启素材声音")), cx,
                               [id](ClassroomView& view, volume::Sound next, toolkit::Window&, Context& inner) {
                                 on_material_board(view, inner, [&](Board& b, toolkit::Context<Board>& in_board) {
                                   b.set_video_sound(id, next.muted, next.percent, in_board);
                                 });
                               }));
  }
  // Reached with the finished video row, or with an empty one for materials that have no controls.
  return row;
}

}  // namespace workspace::classroom
