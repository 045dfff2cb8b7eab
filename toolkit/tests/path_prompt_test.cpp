/*
 * Opens path prompts on a headless window, with a Driver giving the answers a person would. Asking
 * for paths returns a task, and the driver's answer becomes its result, whether it is given to the
 * open prompt or queued beforehand. A newer prompt or the window's removal ends an open one with
 * an empty answer. Tests run the app until idle before checking a task that had to wait.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

using Paths = std::vector<std::filesystem::path>;

// A window with nothing in it, opened and drawn.
struct PromptFixture {
  // Order matters: members are initialized as declared, and handle needs app while driver needs
  // both.
  HeadlessApp app{Fonts::None};
  WindowHandle<FunctionView> handle =
      testing::open(*app, {300, 200}, [](Window&, Context<FunctionView>&) -> AnyElement { return div().size_full(); });
  Driver driver{*app, handle};

  // Looked up by id at each call and dereferenced unchecked, so it is for use while the window is
  // open.
  Window& window() { return *app->window(handle.id()); }
};

// Every call builds an equal value, so a test can pass one to the window and compare another with
// what the driver reports.
PathPrompt library_prompt() {
  PathPrompt prompt;
  prompt.title = "上传 PNG / JPEG / PDF / MP4 / PPTX 到课程素材库";
  prompt.files = true;
  prompt.folders = false;
  prompt.several = true;
  prompt.filters = {{"PDF 文档", {"*.pdf", "*.PDF"}}, {"图片", {"*.png", "*.jpg"}}};
  return prompt;
}

TEST(PathPrompt, ItsOptionsReachThePlatformAndEachAnswerCompletesTheTaskOnce) {
  struct Case {
    const char* name;
    PathAnswer answer;
  };
  // PathAnswer has two layers, an error outside and an optional list inside, so cancelling is a
  // success without paths and differs from failing. The list is unsorted and one name holds the
  // byte FF, which is not valid UTF-8; both must come through unchanged.
  const std::vector<Case> cases = {
      {"paths in the system's order", PathAnswer(Paths{"/home/t/b.pdf", "/home/t/a.png", "/home/t/\xff-raw.pdf"})},
      {"cancelled", PathAnswer(std::nullopt)},
      {"failed", PathAnswer(quro_core::fail("无法打开文件面板"))},
  };
  for (const Case& c : cases) {
    PromptFixture f;
    auto task = f.window().prompt_for_paths(library_prompt());
    auto shown = f.driver.path_prompt();
    ASSERT_TRUE(shown.has_value()) << c.name;
    EXPECT_EQ(*shown, library_prompt()) << c.name;
    EXPECT_FALSE(task.ready()) << c.name;

    ASSERT_TRUE(f.driver.answer_path_prompt(c.answer).has_value()) << c.name;
    f.app->run_until_idle();
    ASSERT_TRUE(task.ready()) << c.name;
    EXPECT_EQ(*task.result(), c.answer) << c.name;
    // Answered once: the prompt is gone and a second answer finds none.
    EXPECT_FALSE(f.driver.path_prompt().has_value()) << c.name;
    auto again = f.driver.answer_path_prompt(PathAnswer(Paths{"/other"}));
    ASSERT_FALSE(again.has_value()) << c.name;
    EXPECT_EQ(again.error(), "no path prompt");
    EXPECT_EQ(*task.result(), c.answer) << c.name;
  }
}

TEST(PathPrompt, AQueuedAnswerIsTakenAtOnceAndInOrder) {
  PromptFixture f;
  ASSERT_TRUE(f.driver.queue_path_answer(PathAnswer(Paths{"/courseware/第一课"})).has_value());
  ASSERT_TRUE(f.driver.queue_path_answer(PathAnswer(std::nullopt)).has_value());
  auto first = f.window().prompt_for_paths(library_prompt());
  // Checked without running the app: the task is ready as soon as the call returns.
  ASSERT_TRUE(first.ready());
  EXPECT_EQ(*first.result(), PathAnswer(Paths{"/courseware/第一课"}));
  EXPECT_FALSE(f.window().path_prompt().has_value()) << "no panel shows for a queued answer";
  auto second = f.window().prompt_for_paths(library_prompt());
  ASSERT_TRUE(second.ready());
  EXPECT_EQ(*second.result(), PathAnswer(std::nullopt));
  auto third = f.window().prompt_for_paths(library_prompt());
  EXPECT_FALSE(third.ready()) << "the queue is used up: this one waits for the person";
}

TEST(PathPrompt, ANewPromptOrTheWindowClosingEndsTheOpenOneWithNothing) {
  PromptFixture f;
  auto first = f.window().prompt_for_paths(library_prompt());
  PathPrompt folders;
  folders.title = "选择课件文件夹（根目录有 index.html）";
  folders.files = false;
  folders.folders = true;
  auto second = f.window().prompt_for_paths(folders);
  f.app->run_until_idle();
  ASSERT_TRUE(first.ready());
  EXPECT_EQ(*first.result(), PathAnswer(std::nullopt));
  EXPECT_EQ(f.window().path_prompt(), folders);
  EXPECT_FALSE(second.ready());

  f.window().remove_window();
  f.app->run_until_idle();
  ASSERT_TRUE(second.ready());
  EXPECT_EQ(*second.result(), PathAnswer(std::nullopt));
}

TEST(PathPrompt, TitlesAreShownWhateverTheirLengthWithInvalidUtf8Replaced) {
  PromptFixture f;
  PathPrompt prompt;
  prompt.title = "发送\xff\xfe图片";
  auto broken = f.window().prompt_for_paths(prompt);
  // Each bad byte becomes its own U+FFFD (EF BF BD), so FF FE gives two, and the text around them
  // is kept.
  EXPECT_EQ(f.window().path_prompt()->title, "发送\xEF\xBF\xBD\xEF\xBF\xBD图片");
  prompt.title = std::string(10'000, 'x');
  auto long_title = f.window().prompt_for_paths(prompt);
  EXPECT_EQ(f.window().path_prompt()->title.size(), 10'000u);
}

TEST(PathPrompt, AnAwaitingTaskGetsThePathsAsTheyWereChosen) {
  PromptFixture f;
  std::vector<Paths> received;
  f.app->spawn([&, handle = f.handle](App& cx) -> Task<> {
         auto prompt = handle.update(cx, [](FunctionView&, Window& w, Context<FunctionView>&) { return w.prompt_for_paths(library_prompt()); });
         if (!prompt) co_return;
         PathAnswer answer = co_await std::move(*prompt);
         // The first condition passes over an error, the second a cancel, so received gains an
         // entry only for chosen paths.
         if (answer && *answer) received.push_back(**answer);
       })
      .detach();
  // Brings the coroutine to its co_await with the prompt open; an answer given while no prompt is
  // open is refused.
  f.app->run_until_idle();
  ASSERT_TRUE(f.driver.answer_path_prompt(PathAnswer(Paths{"/b.pdf", "/a.pdf"})).has_value());
  f.app->run_until_idle();
  EXPECT_EQ(received, (std::vector<Paths>{{"/b.pdf", "/a.pdf"}}));
}

}  // namespace
}  // namespace toolkit
