// The web engine: everything that calls WebKitGTK, behind one table of
// functions. WebKit, JavaScriptCore and libsoup bring about a hundred
// shared libraries whose loading and symbol binding would otherwise come
// before the first window; the program loads the engine, a module beside its
// executable, only when the first web object is made. Programs that link the
// engine's objects themselves (tests, benchmarks) use those instead.
//
// The table is filled by the engine (`quro_web_engine`); the `kelu_web_`
// functions of kelu_web.h and the media lab's page forward to it. Main
// thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace toolkit {
class App;
}

namespace kelu_media {
struct Placement;
}

namespace kelu::web {

struct Engine {
  // The web objects of kelu_web.h, with the same contracts.
  void* (*create)(void* view, const char* address, const char* fixture_html, const char* package_root,
                  std::int32_t kind, std::int32_t on_stage, double page_height);
  void* (*site)(void* view, const char* address, const char* configuration);
  void (*release)(void* handle);
  void (*place)(void* handle, std::uint32_t flags, double x, double y, double width, double height, double clip_x,
                double clip_y, double clip_width, double clip_height);
  void (*mask)(void* handle, const float* values, std::int32_t count);
  void (*action)(void* handle, std::uint32_t action);
  void (*open)(void* handle, const char* entry);
  void (*check)(void* handle, std::uint32_t index);
  const char* (*status)(void* handle);
  std::int32_t (*frame)(void* handle, std::uint8_t* buffer, std::uint32_t capacity);
  const char* (*poll)(void* handle);
  void (*call)(void* handle, const char* json);
  std::uint64_t (*dropped)(void* handle);
  std::int32_t (*pages)(void* view, double* rects, std::int32_t capacity);

  // The media lab's web page (see native/media/lab.h): made on the lab's
  // window, writing its results into `state`.
  void* (*lab_create)(toolkit::App* app, std::uint64_t window_id, nlohmann::json* state);
  void (*lab_release)(void* page);
  // `html` is built-in text, else `text` is an http or https address.
  void (*lab_load)(void* page, const char* text, bool html);
  void (*lab_browser_action)(void* page, std::int32_t action);
  // The script of an embed check step, whose boolean answer lands under
  // `key` in the state.
  void (*lab_evaluate)(void* page, const char* script, const char* key);
  void (*lab_place)(void* page, const kelu_media::Placement* placement);
};

// The file name of the engine module beside the executable.
inline constexpr const char* kEngineModuleName = "quroclass-web.so";

// The engine: the one linked into this program, else the module loaded on
// the first call. A missing or broken module is an error in Simplified
// Chinese (logged once) and stays one.
[[nodiscard]] std::expected<const Engine*, std::string> engine();

// Loads an engine module from `path` (what `engine` does with the module
// beside the executable).
[[nodiscard]] std::expected<const Engine*, std::string> load_engine(const std::filesystem::path& path);

}  // namespace kelu::web

// The engine's entry, defined by its objects; weak where it is called, so
// that a program without them links and loads the module instead.
extern "C" const kelu::web::Engine* quro_web_engine();
