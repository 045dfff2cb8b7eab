#include "control/curl_library.h"

#include <dlfcn.h>

#include <string>

#include "kit/log.h"

namespace quro_core::control::curl {
namespace {

constexpr std::string_view kCannotLoad = "无法加载网络库 libcurl：";

// Points `slot` at the library's function `name`; false when it has none.
template <class Function>
bool find(void* library, const char* name, Function& slot) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) return false;
  slot = reinterpret_cast<Function>(symbol);
  return true;
}

Loaded open_system() {
  Loaded loaded = open(kSystemLibrary);
  if (!loaded) {
    kit::log::error(loaded.error());
    return loaded;
  }
  // Once for the process, before any handle, as libcurl asks: it is not
  // thread-safe itself, and this runs only inside `system`'s one
  // initialisation.
  (void)loaded->global_init(CURL_GLOBAL_DEFAULT);
  return loaded;
}

}  // namespace

Loaded open(const char* name) {
  // Bound at once, so that a library that cannot find what it needs fails
  // here rather than in the middle of an exchange; local, so that libraries
  // loaded later bind none of their symbols to it. Nothing in its chain uses
  // GLib, so no constructor waits for GModule's lock while this holds the
  // loader's (the deadlock desktop/native/module.cpp avoids).
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    return fail(std::string(kCannotLoad) + (reason != nullptr ? reason : name));
  }
  Library table;
  std::string missing;
  const auto need = [&](const char* symbol, auto& slot) {
    if (find(library, symbol, slot)) return;
    if (!missing.empty()) missing += "、";
    missing += symbol;
  };
  need("curl_global_init", table.global_init);
  need("curl_easy_init", table.easy_init);
  need("curl_easy_cleanup", table.easy_cleanup);
  need("curl_easy_reset", table.easy_reset);
  need("curl_easy_setopt", table.easy_setopt);
  need("curl_easy_perform", table.easy_perform);
  need("curl_easy_getinfo", table.easy_getinfo);
  need("curl_easy_strerror", table.easy_strerror);
  need("curl_slist_append", table.slist_append);
  need("curl_slist_free_all", table.slist_free_all);
  need("curl_share_init", table.share_init);
  need("curl_share_setopt", table.share_setopt);
  need("curl_share_cleanup", table.share_cleanup);
  if (!missing.empty()) {
    ::dlclose(library);
    return fail(std::string(kCannotLoad) + name + " 缺少函数 " + missing);
  }
  return table;
}

const Loaded& system() {
  // A function-local static: one opening and one curl_global_init for the
  // process, whichever thread comes first; the others wait for it.
  static const Loaded loaded = open_system();
  return loaded;
}

}  // namespace quro_core::control::curl
