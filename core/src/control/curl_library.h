// libcurl, opened by the dynamic loader at the first exchange instead of
// linked into the program: it brings some two dozen libraries of its own
// (TLS, HTTP/2, Kerberos, LDAP, SSH, IDN...) that a start would otherwise map
// and relocate before the first window, which makes no exchange itself.
//
// Only libcurl's headers are compiled in, for its types and constants; every
// call goes through the table here, which holds exactly the functions the
// program uses, each of libcurl's own type.
#pragma once

#include <curl/curl.h>

#include "kit/result.h"

namespace quro_core::control::curl {

struct Library {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
};

// An opened libcurl's table, or why there is none (the user's message).
using Loaded = Result<Library>;

// The soname the system's libcurl is opened by, searched for as the dynamic
// loader searches for any library the program needs.
inline constexpr const char* kSystemLibrary = "libcurl.so.4";

// Opens `name` and looks up every function of the table. A library that
// does not open, or lacks one of them, gives "无法加载网络库 libcurl：" and the
// reason. An opened library is never closed, so a table stays usable for as
// long as it is kept.
[[nodiscard]] Loaded open(const char* name);

// The system's libcurl: opened and initialised (curl_global_init) once for
// the process, by whichever thread comes first, then the same table on
// every call. When it cannot be opened, the failure is logged once and every
// call gives it.
[[nodiscard]] const Loaded& system();

}  // namespace quro_core::control::curl
