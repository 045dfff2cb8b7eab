// The media lab's web page on WebKit (the engine's half of LabWeb).
#include "native/web/lab_page.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "kit/text.h"
#include "native/media/host.h"
#include "native/media/lab.h"
#include "native/media/lab_stage.h"
#include "native/web/stage.h"

namespace kelu::web {

namespace {

using kelu_media::kLabLoadedText;
using kelu_media::kLabProcessEndedText;
using kelu_media::kLabUntitled;

// The signal handlers get this object's plain address as their data, so it must stay in place
// until lab_page_release has disconnected them.
struct LabView : StageMember {
  WebKitWebView* web = nullptr;
  // Borrowed from the caller of lab_page_create and written from WebKit's callbacks, so it must
  // outlive the page; nothing here frees it.
  nlohmann::json* state = nullptr;
  bool failed = false;  // the current load failed: its end is no success
};

// What the lab holds: the view, shared with the answers still on their way.
struct LabHolder {
  std::shared_ptr<LabView> view;
};

struct LabWeak {
  // Weak, so a script that is still running does not keep the view alive, and its late answer
  // cannot reach the state record after the release.
  std::weak_ptr<LabView> view;
  std::string key;
};

LabView& view_of(void* page) { return *static_cast<LabHolder*>(page)->view; }

void lab_on_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
  auto* view = static_cast<LabView*>(data);
  // A load that failed never commits; one that commits may still finish.
  if (event == WEBKIT_LOAD_COMMITTED) view->failed = false;
  // WebKit sends FINISHED after a failed load too. Without the flag that event would replace the
  // failure text from lab_on_load_failed with the loaded text.
  if (event != WEBKIT_LOAD_FINISHED || view->failed) return;
  const gchar* title = webkit_web_view_get_title(web);
  (*view->state)["webReady"] = true;
  (*view->state)["webTitle"] =
      title != nullptr && *title != '\0' ? quro_core::kit::replace_invalid_utf8(title) : std::string(kLabUntitled);
  (*view->state)["webStatus"] = kLabLoadedText;
}

// WebKit may tell the title only after the load finished: a finished page
// keeps its title current.
void lab_on_title(WebKitWebView* web, GParamSpec*, gpointer data) {
  auto* view = static_cast<LabView*>(data);
  // value() gives false while the record has no webReady yet, so a title told before the first
  // finished load is left to lab_on_load_changed.
  if (view->state->value("webReady", false) != true) return;
  const gchar* title = webkit_web_view_get_title(web);
  (*view->state)["webTitle"] =
      title != nullptr && *title != '\0' ? quro_core::kit::replace_invalid_utf8(title) : std::string(kLabUntitled);
}

gboolean lab_on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  auto* view = static_cast<LabView*>(data);
  view->failed = true;
  char text[64];
  // The six Chinese characters take 18 bytes in UTF-8; with the space, the brackets, at most 20
  // characters of number and the final NUL that makes 42, within the 64.
  std::snprintf(text, sizeof(text), "网页加载失败 (%ld)", static_cast<long>(error != nullptr ? error->code : 0));
  (*view->state)["webStatus"] = text;
  return TRUE;  // no error page of WebKit's own
}

void lab_on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* view = static_cast<LabView*>(data);
  (*view->state)["webStatus"] = kLabProcessEndedText;
  (*view->state)["webReady"] = false;
}

// Other kinds, such as response decisions, return FALSE and keep WebKit's default. TRUE says the
// decision was answered here, so each path returning it has first called use or ignore.
gboolean lab_on_decide_policy(WebKitWebView* web, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr || !kelu_media::lab_navigation_allowed(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A new window opens in this view instead.
    const std::string address = uri;
    // The address is copied before this call because uri belongs to the request behind the
    // decision. The load that follows raises a navigation decision of its own and so passes the
    // same check again.
    webkit_policy_decision_ignore(decision);
    webkit_web_view_load_uri(web, address.c_str());
    return TRUE;
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

gboolean lab_on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Only camera and microphone requests are refused here; FALSE hands the others to WebKit's
  // default handler.
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  webkit_permission_request_deny(request);
  return TRUE;
}

void lab_on_checked(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the LabWeak allocated in lab_page_evaluate, so it is freed on both ways out.
  std::unique_ptr<LabWeak> weak(static_cast<LabWeak*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Only a real boolean true passes: a script that yields 1 or "true", or that throws, is recorded
  // as false.
  const bool passed = error == nullptr && value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (error != nullptr) g_error_free(error);
  if (value != nullptr) g_object_unref(value);
  // The page may have been released while the script ran; then the result is dropped, since the
  // state pointer is known only through the view.
  auto view = weak->view.lock();
  if (!view) return;
  (*view->state)[weak->key] = passed;
}

}  // namespace

void* lab_page_create(toolkit::App* app, std::uint64_t window_id, nlohmann::json* state) {
  auto view = std::make_shared<LabView>();
  view->state = state;
  view->web = WEBKIT_WEB_VIEW(webkit_web_view_new());
  view->container = view->page = GTK_WIDGET(view->web);
  // A new widget has a floating reference; sinking it gives the view a reference of its own,
  // whether or not a stage takes the widget in below.
  g_object_ref_sink(view->container);
  view->interactive = true;
  g_signal_connect(view->web, "load-changed", G_CALLBACK(&lab_on_load_changed), view.get());
  g_signal_connect(view->web, "load-failed", G_CALLBACK(&lab_on_load_failed), view.get());
  g_signal_connect(view->web, "notify::title", G_CALLBACK(&lab_on_title), view.get());
  g_signal_connect(view->web, "web-process-terminated", G_CALLBACK(&lab_on_process_ended), view.get());
  g_signal_connect(view->web, "decide-policy", G_CALLBACK(&lab_on_decide_policy), view.get());
  g_signal_connect(view->web, "permission-request", G_CALLBACK(&lab_on_permission), view.get());
  // Without a stage for the window the page is still created and returned, only not placed in any
  // layer.
  if (Stage* stage = kelu_media::lab_stage(*app, window_id)) {
    gtk_fixed_put(GTK_FIXED(stage->layer(true)), view->container, 0, 0);
    gtk_widget_hide(view->container);
    stage->join(view.get());
  }
  return new LabHolder{std::move(view)};
}

void lab_page_release(void* page) {
  std::unique_ptr<LabHolder> holder(static_cast<LabHolder*>(page));
  LabView& view = *holder->view;
  if (view.web != nullptr) {
    webkit_web_view_stop_loading(view.web);
    // Matches the handlers by the data pointer given to g_signal_connect. It must run before the
    // holder goes out of scope, or a later signal would reach a freed LabView.
    g_signal_handlers_disconnect_by_data(view.web, &view);
  }
  kelu_media::lab_leave_stage(view);
}

void lab_page_load(void* page, const char* text, bool html) {
  LabView& view = view_of(page);
  if (html) {
    webkit_web_view_load_html(view.web, text, nullptr);
  } else {
    webkit_web_view_load_uri(view.web, text);
  }
}

void lab_page_browser_action(void* page, std::int32_t action) {
  LabView& view = view_of(page);
  // 0 reloads and 1 goes back; every other value goes forward.
  if (action == 0) {
    webkit_web_view_reload(view.web);
  } else if (action == 1) {
    webkit_web_view_go_back(view.web);
  } else {
    webkit_web_view_go_forward(view.web);
  }
}

void lab_page_evaluate(void* page, const char* script, const char* key) {
  auto* holder = static_cast<LabHolder*>(page);
  const std::string text = script;
  // The length is given in bytes, so the script need not end at a NUL. The key is copied into the
  // LabWeak, and the caller's text may go once this returns.
  webkit_web_view_evaluate_javascript(holder->view->web, text.c_str(), static_cast<gssize>(text.size()), nullptr,
                                      nullptr, nullptr, &lab_on_checked, new LabWeak{holder->view, key});
}

void lab_page_place(void* page, const kelu_media::Placement* placement) {
  kelu_media::lab_lay_out(view_of(page), *placement);
}

}  // namespace kelu::web
