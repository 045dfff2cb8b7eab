// Finding and loading the web engine, and the kelu_web_ functions that
// forward to it.
#include "native/web/engine.h"

#include "native/module.h"
#include "native/web/kelu_web.h"

// Defined only where the engine's objects are linked in.
extern "C" const kelu::web::Engine* quro_web_engine() __attribute__((weak));

namespace kelu::web {

namespace {

// Drops the error text, because the C functions below can only report failure as null or zero.
const Engine* engine_or_null() {
  auto loaded = engine();
  return loaded ? *loaded : nullptr;
}

}  // namespace

// Goes around the table kept by engine(): a module loaded here does not change what the kelu_web_
// functions forward to. The module's entry yields an untyped pointer, so program and module must
// be built with the same field order in Engine.
std::expected<const Engine*, std::string> load_engine(const std::filesystem::path& path) {
  auto table = load_module(path, "quro_web_engine", "网页组件");
  if (!table) return std::unexpected(table.error());
  return static_cast<const Engine*>(*table);
}

std::expected<const Engine*, std::string> engine() {
  // Loaded once per process; a failure is reported once and kept.
  static const std::expected<const Engine*, std::string> loaded = []() -> std::expected<const Engine*, std::string> {
    // A weak function that was not linked has a null address, so it has to be tested before it is
    // called. Null then leaves module_table to work from the module name and entry name.
    auto table = module_table(quro_web_engine != nullptr ? quro_web_engine() : nullptr, kEngineModuleName,
                              "quro_web_engine", "网页组件");
    if (!table) return std::unexpected(table.error());
    return static_cast<const Engine*>(*table);
  }();
  // Returns a copy of the kept result, so after a failure each later call gets the same error text
  // without another load.
  return loaded;
}

}  // namespace kelu::web

using kelu::web::engine_or_null;

extern "C" {

// May be the call that first loads the engine. A failed load gives null, just like an address the
// engine refuses, so the caller handles both in one way.
void* kelu_web_create(void* view, const char* address, const char* fixture_html, const char* package_root,
                      std::int32_t kind, std::int32_t on_stage, double page_height) {
  const auto* engine = engine_or_null();
  return engine == nullptr ? nullptr : engine->create(view, address, fixture_html, package_root, kind, on_stage, page_height);
}

void* kelu_web_site(void* view, const char* address, const char* configuration) {
  const auto* engine = engine_or_null();
  return engine == nullptr ? nullptr : engine->site(view, address, configuration);
}

// A handle exists only where the engine made it, so the calls on one find
// the engine loaded.
void kelu_web_release(void* handle) {
  // The null test comes first, so releasing nothing does not load the engine.
  if (handle != nullptr) engine_or_null()->release(handle);
}

void kelu_web_place(void* handle, std::uint32_t flags, double x, double y, double width, double height, double clip_x,
                    double clip_y, double clip_width, double clip_height) {
  if (handle != nullptr) engine_or_null()->place(handle, flags, x, y, width, height, clip_x, clip_y, clip_width, clip_height);
}

void kelu_web_mask(void* handle, const float* values, std::int32_t count) {
  if (handle != nullptr) engine_or_null()->mask(handle, values, count);
}

void kelu_web_action(void* handle, std::uint32_t action) {
  if (handle != nullptr) engine_or_null()->action(handle, action);
}

void kelu_web_open(void* handle, const char* entry) {
  if (handle != nullptr) engine_or_null()->open(handle, entry);
}

void kelu_web_check(void* handle, std::uint32_t index) {
  if (handle != nullptr) engine_or_null()->check(handle, index);
}

const char* kelu_web_status(void* handle) {
  return handle == nullptr ? "{}" : engine_or_null()->status(handle);
}

std::int32_t kelu_web_frame(void* handle, std::uint8_t* buffer, std::uint32_t capacity) {
  // Zero also means that no new snapshot was copied, so a null handle reads as nothing to draw.
  return handle == nullptr ? 0 : engine_or_null()->frame(handle, buffer, capacity);
}

// Null for a missing handle looks the same as an empty inbox, which ends a polling loop either
// way.
const char* kelu_web_poll(void* handle) { return handle == nullptr ? nullptr : engine_or_null()->poll(handle); }

void kelu_web_call(void* handle, const char* json) {
  if (handle != nullptr) engine_or_null()->call(handle, json);
}

std::uint64_t kelu_web_dropped(void* handle) { return handle == nullptr ? 0 : engine_or_null()->dropped(handle); }

// Takes a view instead of a handle, so nothing proves that the engine is loaded and its pointer
// must be tested here.
std::int32_t kelu_web_pages(void* view, double* rects, std::int32_t capacity) {
  const auto* engine = engine_or_null();
  return engine == nullptr || view == nullptr ? 0 : engine->pages(view, rects, capacity);
}

}
