// Keystroke to drawn frame for the text input, headless: one key event, the
// edit or caret move it causes, and the frame drawn after it. The inputs are
// at their sizes of concern: a single-line field of 16,000 bytes of Chinese
// and a board text box of 4,000 characters, typed into at the end, and Left
// and Right at the end (each a grapheme scan of the whole text). The frame
// budget is 16 ms; the goal is a median of 4 ms or less.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "text_input/actions.h"
#include "text_input/text_input.h"
#include "toolkit/toolkit.h"

namespace {

using workspace::input::TextInput;

struct BenchRoot {
  toolkit::Entity<TextInput> input;
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<BenchRoot>&) {
    return toolkit::div().size_full().padding(toolkit::px(20)).child(toolkit::div().width(toolkit::px(600)).child(input));
  }
};

std::string chinese(std::size_t characters, std::size_t line_every) {
  static const char* const kSyllables[] = {"你", "好", "课", "堂", "老", "师", "学", "生", "写", "字"};
  std::string text;
  for (std::size_t i = 0; i < characters; ++i) {
    if (line_every > 0 && i > 0 && i % line_every == 0) {
      text.push_back('\n');
      continue;
    }
    text.append(kSyllables[i % 10]);
  }
  return text;
}

// A headless window showing one input, focused, caret at the end.
struct Scene {
  Scene(std::string text, bool multiline) : start(std::move(text)) {
    toolkit::AppOptions options;
    options.background_threads = 2;
    app = toolkit::App::create(toolkit::headless_platform(), options);
    workspace::input::bind_keys(*app);
    input = app->new_entity<TextInput>([&](TextInput::Context& cx) {
      TextInput made = TextInput::create(start, "", cx);
      made.multiline = multiline;
      return made;
    });
    toolkit::WindowOptions window_options;
    window_options.size = {1300, 900};
    auto opened = app->open_window<BenchRoot>(window_options, [&](toolkit::Window&, toolkit::App& cx) {
      return cx.make_entity<BenchRoot>(BenchRoot{input});
    });
    window = *opened;
    app->run_until_idle();
    app->window(window.id())->focus(input.read(*app).focus_handle);
    reset();
  }
  ~Scene() {
    input = {};
    app.reset();
  }

  void reset() {
    input.update(*app, [&](TextInput& t, TextInput::Context& cx) {
      t.set(start, cx);
      t.undo_stack.clear();
    });
    app->run_until_idle();
  }
  // One key press and the frame drawn after it.
  void press(std::string_view keystroke) {
    auto parsed = toolkit::Keystroke::parse(keystroke);
    app->window(window.id())->dispatch(toolkit::KeyDownEvent{*parsed, false});
    app->run_until_idle();
  }
  std::size_t size() { return input.read(*app).content.size(); }

  std::string start;
  std::unique_ptr<toolkit::App> app;
  toolkit::Entity<TextInput> input;
  toolkit::AnyWindowHandle window;
};

void type_at_end(benchmark::State& state, Scene& scene, std::size_t reset_after) {
  std::size_t typed = 0;
  for (auto _ : state) {
    scene.press("a");
    if (++typed == reset_after) {
      state.PauseTiming();
      scene.reset();
      typed = 0;
      state.ResumeTiming();
    }
  }
}

void BM_TypeAtEndOfChineseField(benchmark::State& state) {
  Scene scene(chinese(5333, 0) + "a", false);  // 16,000 bytes
  type_at_end(state, scene, 300);
}

void BM_TypeAtEndOfBoardText(benchmark::State& state) {
  Scene scene(chinese(4000, 40), true);
  type_at_end(state, scene, 90);
}

void left_right_at_end(benchmark::State& state, Scene& scene) {
  bool left = true;
  for (auto _ : state) {
    scene.press(left ? "left" : "right");
    left = !left;
  }
}

void BM_LeftRightAtEndOfChineseField(benchmark::State& state) {
  Scene scene(chinese(5333, 0) + "a", false);
  left_right_at_end(state, scene);
}

void BM_LeftRightAtEndOfBoardText(benchmark::State& state) {
  Scene scene(chinese(4000, 40), true);
  left_right_at_end(state, scene);
}

}  // namespace

BENCHMARK(BM_TypeAtEndOfChineseField)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TypeAtEndOfBoardText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LeftRightAtEndOfChineseField)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LeftRightAtEndOfBoardText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
