// The engines kept out of the program's start: the module loader (where a
// module is looked for, what a missing or unfit one reports), the engines
// that programs linking their objects use, and the program itself, which
// must not load the engines' libraries before it needs them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "native/media/engine.h"
#include "native/module.h"
#include "native/recording/probe.h"
#include "native/web/engine.h"
#include "pdf/engine.h"
#include "workspace/paste/picture_engine.h"

namespace {

namespace fs = std::filesystem;

struct Table {
  std::uint32_t marker;
  std::uint32_t (*twice)(std::uint32_t);
};

TEST(EngineModules, ModuleIsLookedForBesideTheExecutableWhateverTheWorkingFolder) {
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  const fs::path before = fs::current_path();
  for (const fs::path& folder : {before, fs::temp_directory_path(), fs::path("/")}) {
    fs::current_path(folder);
    const auto path = kelu::module_path("quroclass-web.so");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, executable.parent_path() / "quroclass-web.so") << folder;
  }
  fs::current_path(before);
}

TEST(EngineModules, ModuleThatLoadsGivesItsTable) {
  const auto table = kelu::load_module(DESKTOP_TEST_MODULE, "quro_test_engine", "测试组件");
  ASSERT_TRUE(table.has_value()) << table.error();
  const auto* loaded = static_cast<const Table*>(*table);
  EXPECT_EQ(loaded->marker, 0x51524f43u);
  EXPECT_EQ(loaded->twice(21), 42u);
  // A second load is the same module.
  const auto again = kelu::load_module(DESKTOP_TEST_MODULE, "quro_test_engine", "测试组件");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *table);
}

TEST(EngineModules, UnfitModulesAreRefusedInChinese) {
  const fs::path missing = fs::temp_directory_path() / ("no-such-module-" + std::to_string(::getpid()) + ".so");
  const fs::path not_a_module = fs::temp_directory_path() / ("not-a-module-" + std::to_string(::getpid()) + ".so");
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(not_a_module.c_str(), "w"), &std::fclose);
    ASSERT_NE(file, nullptr);
    std::fputs("not a shared object", file.get());
  }
  struct Case {
    const char* name;
    fs::path path;
    const char* entry;
    std::string expected_start;
    std::string also_named;
  };
  const std::array<Case, 4> cases{{
      {"missing file", missing, "quro_test_engine", "测试组件无法加载（" + missing.string() + "）：", missing.filename()},
      {"not a shared object", not_a_module, "quro_test_engine", "测试组件无法加载（" + not_a_module.string() + "）：", ""},
      {"no such entry", DESKTOP_TEST_MODULE, "quro_absent_engine", "测试组件不完整（", "缺少入口 quro_absent_engine"},
      {"entry gives no table", DESKTOP_TEST_MODULE, "quro_test_empty_engine", "测试组件不完整（", "缺少入口 quro_test_empty_engine"},
  }};
  for (const auto& c : cases) {
    const auto table = kelu::load_module(c.path, c.entry, "测试组件");
    ASSERT_FALSE(table.has_value()) << c.name;
    EXPECT_TRUE(table.error().starts_with(c.expected_start)) << c.name << ": " << table.error();
    EXPECT_NE(table.error().find(c.also_named), std::string::npos) << c.name << ": " << table.error();
  }
  fs::remove(not_a_module);
}

// Programs that link the engines' objects (this one) use them as linked,
// never a module from beside the executable.
TEST(EngineModules, LinkedEnginesAreUsedDirectly) {
  const auto web = kelu::web::engine();
  ASSERT_TRUE(web.has_value()) << web.error();
  EXPECT_EQ(*web, quro_web_engine());
  const auto pdf = pdf::backend::engine();
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  EXPECT_EQ(*pdf, quro_pdf_engine());
  const auto media = kelu_media::engine();
  ASSERT_TRUE(media.has_value()) << media.error();
  EXPECT_EQ(*media, quro_media_engine());
  const auto pictures = workspace::paste::codecs::engine();
  ASSERT_TRUE(pictures.has_value()) << pictures.error();
  EXPECT_EQ(*pictures, quro_picture_engine());
}

TEST(EngineModules, MissingMediaModuleIsNamedInChinese) {
  const fs::path missing = fs::temp_directory_path() / ("no-media-module-" + std::to_string(::getpid()) + ".so");
  const auto engine = kelu_media::load_engine(missing);
  ASSERT_FALSE(engine.has_value());
  EXPECT_TRUE(engine.error().starts_with("媒体组件无法加载（" + missing.string() + "）：")) << engine.error();
}

// Without the media engine every call refuses as its header says a call
// refuses: nothing crashes, handles that callers treat as fatal when null
// still come, and every text handed out carries the engine's error.
TEST(EngineModules, CallsWithoutTheMediaEngineRefuse) {
  const auto& absent = kelu_media::absent_engine();
  const auto error_of = [](const char* text) {
    const auto parsed = nlohmann::json::parse(text == nullptr ? "" : text, nullptr, false);
    return parsed.is_object() && parsed.contains("error") ? parsed["error"].get<std::string>() : std::string("(none)");
  };
  int view = 0;

  // The host: made for a window (a class window aborts on a null host), in
  // phase 0 with the error, refusing every choice and copy.
  EXPECT_EQ(absent.host.create(nullptr), nullptr);
  KeluHostHandle* host = absent.host.create(&view);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(error_of(absent.host.status(host)), kelu_media::kEngineAbsentText);
  EXPECT_EQ(nlohmann::json::parse(absent.host.status(host))["phase"], 0);
  EXPECT_NE(absent.host.status_version(host), 0u);
  EXPECT_EQ(absent.host.phase(host), 0);
  EXPECT_EQ(absent.host.phase(nullptr), -1);
  EXPECT_EQ(absent.host.status(nullptr), nullptr);
  absent.host.join(host, 1, "user", "sig", "room", "key", true, true, true, true);
  EXPECT_EQ(absent.host.phase(host), 0);
  std::array<std::uint8_t, 64> buffer{};
  std::array<char, 16> sender{};
  std::uint32_t width = 7;
  std::uint32_t height = 7;
  std::uint64_t sequence = 7;
  std::uint32_t rotation = 7;
  const std::array<std::pair<const char*, std::int64_t>, 10> refusals{{
      {"copy_frame", absent.host.copy_frame(host, "user", 0, buffer.data(), buffer.size(), &width, &height, &sequence,
                                            &rotation)},
      {"copy_screen", absent.host.copy_screen(host, 0, buffer.data(), buffer.size(), &width, &height, &sequence)},
      {"send_preview", absent.host.send_preview(host, 1, buffer.data(), 4)},
      {"read_preview", absent.host.read_preview(host, 1, sender.data(), sender.size(), buffer.data(), buffer.size())},
      {"update_map_key", absent.host.update_map_key(host, "key")},
      {"select_camera", absent.host.select_camera(host, "")},
      {"select_microphone", absent.host.select_microphone(host, "")},
      {"select_speaker", absent.host.select_speaker(host, "")},
      {"test_speaker", absent.host.test_speaker(host, "sound.wav", 100)},
      {"start_screen", absent.host.start_screen(host, 0)},
  }};
  for (const auto& [name, result] : refusals) EXPECT_EQ(result, 0) << name;
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(sequence, 7u);
  EXPECT_STREQ(absent.host.prompt(host, 0, "room"), "");
  const auto sources = nlohmann::json::parse(absent.host.screen_sources(host));
  EXPECT_EQ(sources["permission"], false);
  EXPECT_TRUE(sources["sources"].empty());
  absent.host.media_server("http://127.0.0.1:1/janus");
  absent.host.leave(host);
  absent.host.release(host);

  // Recording: never starts, says why, and has nothing to finish.
  EXPECT_EQ(absent.recorder.start(&view, "/tmp/never.mp4", 720, 0, 0, 100, 100), 0);
  EXPECT_FALSE(absent.recorder.active());
  EXPECT_EQ(error_of(absent.recorder.status()), kelu_media::kEngineAbsentText);
  EXPECT_EQ(nlohmann::json::parse(absent.recorder.status())["active"], false);
  EXPECT_EQ(absent.recorder.detach(), nullptr);
  EXPECT_EQ(absent.recorder.finish(nullptr), 1);
  const std::array<std::int16_t, 4> samples{};
  absent.recorder.mic(samples.data(), 2, 48000, 2);
  absent.recorder.share(1, 0);
  absent.recorder.stop();

  // Reading recordings back.
  EXPECT_EQ(error_of(absent.probe.probe("/tmp/any.mp4")), kelu_media::kEngineAbsentText);
  EXPECT_EQ(absent.probe.frame("/tmp/any.mp4", 0, buffer.data(), buffer.size(), &width, &height), 0);
  const auto picture = absent.probe.read_frame("/tmp/any.mp4", 0, std::chrono::seconds(1));
  ASSERT_FALSE(picture.has_value());
  EXPECT_EQ(picture.error(), kelu_media::kEngineAbsentText);

  // The board's video: a player that never becomes ready and says why.
  EXPECT_EQ(absent.video.create(nullptr, 0), nullptr);
  void* player = absent.video.create("/tmp/any.mp4", 0);
  ASSERT_NE(player, nullptr);
  absent.video.action(player, 1, 0);
  const auto status = nlohmann::json::parse(absent.video.status(player));
  EXPECT_EQ(status.size(), 10u) << status.dump();
  EXPECT_EQ(status["ready"], false);
  EXPECT_EQ(status["error"], kelu_media::kEngineAbsentText);
  std::int32_t frame_width = 0;
  std::int32_t frame_height = 0;
  EXPECT_EQ(absent.video.frame(player, buffer.data(), buffer.size(), &frame_width, &frame_height), 0u);
  EXPECT_STREQ(absent.video.status(nullptr), "");
  absent.video.release(player);
}

// What the program needs its engines for comes with the modules beside it;
// their libraries are not among those it loads at its start.
TEST(EngineModules, ProgramLeavesTheEnginesLibrariesToTheModules) {
  const fs::path program = QURO_PROGRAM;
  for (const char* module : {"quroclass-web.so", "quroclass-media.so", "quroclass-pdf.so", "quroclass-pictures.so"}) {
    EXPECT_TRUE(fs::is_regular_file(program.parent_path() / module)) << module;
  }
  const std::string command = "readelf -d '" + program.string() + "'";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  ASSERT_NE(pipe, nullptr);
  std::string needed;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), pipe.get()) != nullptr) {
    const std::string text = line.data();
    if (text.find("(NEEDED)") != std::string::npos) needed += text;
  }
  ASSERT_NE(needed.find("libgtk-3.so"), std::string::npos) << needed;
  // A sanitizer build links the engines into the program (see
  // desktop/CMakeLists.txt); every other build leaves them to the modules.
  for (const char* library : {"libwebkit2gtk", "libjavascriptcoregtk", "libsoup", "libpoppler", "libgstreamer",
                              "libgstwebrtc", "libpulse", "libwebrtc_audio_processing", "libgif", "libwebp",
                              "libtiff", "libstb"}) {
    if (QURO_PROGRAM_LINKS_ENGINES) {
      EXPECT_NE(needed.find(library), std::string::npos) << library << " is not linked:\n" << needed;
    } else {
      EXPECT_EQ(needed.find(library), std::string::npos) << library << " is loaded at the start:\n" << needed;
    }
  }
  // libcurl is opened at the first exchange in every build.
  EXPECT_EQ(needed.find("libcurl"), std::string::npos) << needed;
}

}  // namespace
