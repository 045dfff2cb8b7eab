// The web objects behind kelu_web.h: the web engine's half of it.
#include "native/web/web_object.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <nlohmann/json.hpp>

#include "app.h"
#include "kit/files.h"
#include "kit/hex.h"
#include "kit/log.h"
#include "kit/random.h"
#include "native/web/engine.h"
#include "native/web/lab_page.h"
#include "native/web/load_failure.h"
#include "native/web/package_scheme.h"
#include "native/web/site_token.h"

namespace kelu::web {

namespace {

namespace log = quro_core::kit::log;

// Pages out of view are parked here: 1024 wide at -4096, they end at -3072, left of the layer's
// origin, yet keep their full size for layout and pictures.
constexpr double kParkX = -4096;
// In microseconds, like g_get_monotonic_time. The watchdog ticks every 200 ms, so a page is hidden
// some 600 to 800 ms after its last page_place call.
constexpr std::int64_t kLayoutTimeoutUs = 600'000;

WebObject* object_of(void* handle) {
  auto* holder = static_cast<WebHandle*>(handle);
  return holder == nullptr ? nullptr : holder->object.get();
}

std::string text_or_empty(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// A weak reference for a callback that may outlive the object.
struct Weak {
  // Callbacks get a heap copy of this box instead of a raw pointer; lock() fails once the handle's
  // reference is gone.
  std::weak_ptr<WebObject> object;
  // Compared in snapshot_done alone; the other users pass 0 and check just whether the object
  // still lives.
  std::uint64_t generation = 0;
};

// For boxes that serve many calls (the timer, the URI scheme). One-shot callbacks take their box
// into a unique_ptr instead.
void free_weak(gpointer data) { delete static_cast<Weak*>(data); }

// 16 random bytes, written as 32 hex digits.
std::string new_secret() { return quro_core::kit::hex_encode(quro_core::kit::system_random().bytes(16)); }

// --- Snapshots ------------------------------------------------------------------

void hide(WebObject& object);

// Turns WebKit's picture into a buffer 1024 pixels wide and page_height high, which page_frame
// hands out later. It owns the Weak box from its first line, so each early return frees it.
void snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
  GError* raw_error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw_error);
  if (raw_error != nullptr) g_error_free(raw_error);
  // Owned before the staleness check below, so that a picture nobody wants any more is still
  // freed.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(surface, &cairo_surface_destroy);
  auto object = weak->object.lock();
  // The generation rises with each load start and on release, so a picture of the previous
  // document is dropped. pending is left alone here: the new load has already reset it, and it may
  // by now belong to a newer snapshot.
  if (!object || object->disposed || object->generation != weak->generation) return;
  object->pending = false;
  if (!image) {
    // Pixels of an earlier good snapshot stay available; a failure changes the error text and
    // nothing else of the picture.
    object->error = "网页预览失败，请重新加载";
  } else {
    const int h = static_cast<int>(object->page_height);
    // 4096 bytes is one row of 1024 four-byte pixels; a page 768 high takes 3,145,728 bytes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(4096) * static_cast<std::size_t>(h));
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> target(
        cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_ARGB32, 1024, h, 4096), &cairo_surface_destroy);
    const int sw = cairo_image_surface_get_width(image.get());
    const int sh = cairo_image_surface_get_height(image.get());
    if (cairo_surface_status(target.get()) == CAIRO_STATUS_SUCCESS && sw > 0 && sh > 0) {
      cairo_t* cr = cairo_create(target.get());
      // The picture may have another size than the target, for instance on a scaled display: a
      // source 2048 wide is drawn at 0.5. The two axes are scaled separately, so the target is
      // filled exactly.
      cairo_scale(cr, 1024.0 / sw, static_cast<double>(h) / sh);
      cairo_set_source_surface(cr, image.get(), 0, 0);
      // SOURCE copies the alpha as it is instead of blending the page over the empty buffer.
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_destroy(cr);
      // Cairo may hold drawing back; the bytes are read directly below, so it must be finished
      // first.
      cairo_surface_flush(target.get());
      bool differs = false;
      // Compares the first pixel with every 32nd one after it (128 bytes apart), 32 samples to a
      // row. A page of one flat colour leaves `differs` false, and the loop ends at the first
      // difference.
      for (std::size_t at = 128; at + 4 <= bytes.size() && !differs; at += 128) {
        differs = std::memcmp(bytes.data(), bytes.data() + at, 4) != 0;
      }
      object->nonblank = differs;
      // The target surface still points at this memory, but moving a vector keeps its heap block,
      // and nothing is painted after this.
      object->pixels = std::move(bytes);
      object->has_pixels = true;
      object->frames += 1;
      object->error.clear();
    }
  }
  // A page hidden while its snapshot was taken goes away now.
  if (!object->shown && !object->courseware && object->container != nullptr) gtk_widget_hide(object->container);
}

// Asks for one picture at a time, and only of a page that finished loading. Site pages are
// excluded, so they have no frames to hand out. The result arrives later in snapshot_done, on the
// main loop.
void snapshot(WebObject& object) {
  if (object.disposed || object.pending || !object.ready || object.site || object.web == nullptr) return;
  // Besides blocking a second request, this keeps hide() from unmapping the container before the
  // picture is taken.
  object.pending = true;
  auto* weak = new Weak{object.weak_from_this(), object.generation};
  webkit_web_view_get_snapshot(object.web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               &snapshot_done, weak);
}

// --- Geometry ---------------------------------------------------------------------

void run_script(WebObject& object, const std::string& script) {
  // Fire and forget: without a callback, neither a result nor a script error comes back. The null
  // world name runs the script among the page's own globals.
  webkit_web_view_evaluate_javascript(object.web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void set_media_suspended(WebObject& object, bool suspended) {
  // Repeated calls with the same state do nothing, so callers need not track it.
  if (object.suspended == suspended || object.web == nullptr) return;
  object.suspended = suspended;
  // Pausing marks the elements that were playing, and resuming starts just the marked ones; media
  // the user had already paused stays paused. The empty catch swallows the rejection when play()
  // is refused.
  run_script(object, suspended
                         ? "document.querySelectorAll('audio,video').forEach(function(e){if(!e.paused){"
                           "e.dataset.quroSuspended='1';e.pause();}});"
                         : "document.querySelectorAll('[data-quro-suspended]').forEach(function(e){"
                           "delete e.dataset.quroSuspended;e.play().catch(function(){});});");
}

// Puts the container at (x, y) with the page at (px, py) inside it, shown
// at `zoom`; only what changed goes to GTK.
void lay_out(WebObject& object, int x, int y, int w, int h, int px, int py, int pw, int ph, double zoom) {
  // The caller must have checked that the object still has a stage; park() and page_place both do.
  GtkWidget* layer = object.stage->layer(object.on_stage);
  if (x != object.frame_x || y != object.frame_y) gtk_fixed_move(GTK_FIXED(layer), object.container, x, y);
  if (w != object.frame_w || h != object.frame_h) {
    gtk_widget_set_size_request(object.container, w, h);
    gtk_layout_set_size(GTK_LAYOUT(object.container), static_cast<guint>(std::max(pw, w)),
                        static_cast<guint>(std::max(ph, h)));
  }
  if (px != object.page_x || py != object.page_y) gtk_layout_move(GTK_LAYOUT(object.container), object.page, px, py);
  if (pw != object.page_w || ph != object.page_h) gtk_widget_set_size_request(object.page, pw, ph);
  // Zoom is what keeps the layout 1024 CSS pixels wide at any scale: at 0.5 the widget is 512 wide
  // and the page still sees 1024.
  if (zoom != object.zoom) webkit_web_view_set_zoom_level(object.web, zoom);
  // Remembered last, since the comparisons above need the previous values.
  object.frame_x = x;
  object.frame_y = y;
  object.frame_w = w;
  object.frame_h = h;
  object.page_x = px;
  object.page_y = py;
  object.page_w = pw;
  object.page_h = ph;
  object.zoom = zoom;
}

void park(WebObject& object) {
  // The window may have been destroyed before the page was released; then there is no layer left
  // to move the container in.
  if (object.stage == nullptr) return;
  const int ph = static_cast<int>(object.page_height);
  lay_out(object, static_cast<int>(kParkX), 0, 1024, ph, 0, 0, 1024, ph, 1.0);
}

// Parks the page and gives its input back to the UI. Courseware stays mapped and keeps its media
// playing while parked; other pages are paused and unmapped.
void hide(WebObject& object) {
  object.interactive = false;
  // Cleared before anything else because snapshot_done reads it: if a picture is still being
  // taken, that callback does the unmapping left out below.
  object.shown = false;
  object.placement.visible = false;
  if (object.container == nullptr) return;
  park(object);
  if (!object.courseware) {
    set_media_suspended(object, true);
    // Kept mapped until a snapshot being taken has its picture.
    if (!object.pending) gtk_widget_hide(object.container);
  }
  // Comes after placement.visible was cleared, so the container's input shape becomes empty and
  // the drawing area closes the cut it had for this page.
  if (object.stage != nullptr) object.stage->changed(&object);
}

// Hides a page whose owner stopped calling page_place, so that it does not stay on top of a UI
// that no longer draws a place for it.
gboolean watch_layout(gpointer data) {
  auto object = static_cast<Weak*>(data)->object.lock();
  // Removing the source here covers an object that went away without page_release having stopped
  // the timer.
  if (!object || object->disposed) return G_SOURCE_REMOVE;
  if ((object->interactive || object->shown) && g_get_monotonic_time() - object->last_layout > kLayoutTimeoutUs) {
    hide(*object);
  }
  return G_SOURCE_CONTINUE;
}

// --- Bridges ------------------------------------------------------------------------

// Installs the bridge once, before the first load, with the object's one
// secret. The script is never swapped while the view lives: the web process
// takes a change of scripts in its own time, and a document that began
// between a removal and an addition would get no bridge, or one signing with
// a secret the object no longer expects. One secret is enough: the page's own
// scripts run after the bridge and never see it, other frames and origins
// never get the bridge, and a message is heard only while the view shows the
// configured origin.
void install_site_bridge(WebObject& object) {
  // Configuration and origin must be set before this call, since both are written into the script;
  // page_site does so and starts the load afterwards.
  object.secret = new_secret();
  const std::string script = site_bridge_script(object.configuration, object.policy.origin, object.secret);
  // The two null lists put no address filter on the injection, so the script itself is given the
  // origin to test.
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(object.manager, user_script);
  webkit_user_script_unref(user_script);
}

// Does not convert other types: null, numbers and objects all give an empty string. A caller that
// must tell an empty string from a non-string has to test the type itself.
std::string js_string(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) return {};
  char* text = jsc_value_to_string(value);
  std::string result = text == nullptr ? std::string() : std::string(text);
  g_free(text);
  return result;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* object = static_cast<WebObject*>(data);
  if (object->disposed) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Without the site flag the whole message is one string, which goes to the inbox as it is;
  // anything else is counted as refused.
  if (!object->site) {
    if (!jsc_value_is_string(value)) {
      object->inbox.refuse();
      return;
    }
    object->inbox.offer(js_string(value));
    return;
  }
  // A site message is [secret, text] from the bridge of the current load,
  // while the view shows the configured origin.
  if (!jsc_value_is_array(value)) {
    object->inbox.refuse();
    return;
  }
  // Both calls return new references, released below. An array that is too short yields undefined,
  // which js_string turns into an empty secret.
  JSCValue* secret = jsc_value_object_get_property_at_index(value, 0);
  JSCValue* body = jsc_value_object_get_property_at_index(value, 1);
  const std::string given = js_string(secret);
  // Tested before the value is released, because `text` is empty both for an empty string and for
  // a body that is no string.
  const bool string_body = body != nullptr && jsc_value_is_string(body);
  const std::string text = js_string(body);
  if (secret != nullptr) g_object_unref(secret);
  if (body != nullptr) g_object_unref(body);
  // The address is read at the moment of the message, not at load time, so a view that has since
  // moved to another origin is no longer heard.
  const char* uri = webkit_web_view_get_uri(object->web);
  if (!token_message_heard(uri == nullptr ? "" : uri, object->policy.origin, object->secret, given) || !string_body) {
    object->inbox.refuse();
    // Logged when the refusal count stands at one, so a page that keeps sending does not fill the
    // log.
    if (object->inbox.drops().refused == 1) log::warn("网页消息来源不符，已忽略");
    return;
  }
  object->inbox.offer(text);
}

// --- Navigation -----------------------------------------------------------------------

// The engine refuses some ports outright (a port of mail, FTP, X11 and
// the like, which a web page could be used to talk to): it then commits an
// empty about:blank in place of the address and reports no failure, which
// left a white page without a word.
bool substituted_blank(WebKitWebView* view, const WebObject& object) {
  // leaves_blank was noted when the load started, so a page meant to be about:blank, such as
  // fixture HTML loaded without a base address, is not taken for a refused port.
  return object.leaves_blank && text_or_empty(webkit_web_view_get_uri(view)) == "about:blank";
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* object = static_cast<WebObject*>(data);
  if (object->disposed) return;
  if (event == WEBKIT_LOAD_STARTED) {
    object->ready = false;
    object->failed = false;
    object->error.clear();
    // Makes a snapshot still under way stale. Its callback then returns before clearing pending,
    // which is why the next line clears it here.
    object->generation += 1;
    object->pending = false;
    object->leaves_blank = text_or_empty(webkit_web_view_get_uri(view)) != "about:blank";
  } else if (event == WEBKIT_LOAD_COMMITTED && substituted_blank(view, *object)) {
    object->failed = true;
    // WebKit still reports this load as finished; `failed` keeps the next branch from calling the
    // empty page ready.
    object->error = load_failure_text(LoadFailure::RestrictedPort, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT);
  } else if (event == WEBKIT_LOAD_FINISHED && !object->failed) {
    object->ready = true;
    snapshot(*object);
  }
}

// A load that was stopped, replaced by another or turned down by on_decide_policy ends with one of
// these errors. None of them is a failure the user should read about.
bool is_cancellation(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

LoadFailure failure_of(const GError* error) {
  // Name and certificate errors are recognised by domain alone, whatever their code; the other
  // domains mix causes and need their codes compared.
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::NameNotFound;
  if (error->domain == G_TLS_ERROR) return LoadFailure::Certificate;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return LoadFailure::TimedOut;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT)) {
    return LoadFailure::Unreachable;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST)) {
    return LoadFailure::MissingFile;
  }
  // Must come before the next test, which takes the entire policy domain as NotShown.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT)) {
    return LoadFailure::RestrictedPort;
  }
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
      error->domain == WEBKIT_POLICY_ERROR) {
    return LoadFailure::NotShown;
  }
  return LoadFailure::Other;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  auto* object = static_cast<WebObject*>(data);
  // TRUE for cancellations as well, so WebKit does not put its error page over the load that
  // replaced this one.
  if (object->disposed || is_cancellation(error)) return TRUE;
  // `ready` is already false since the load started, and this flag keeps it so when the finish
  // event follows.
  object->failed = true;
  object->error = load_failure_text(failure_of(error), static_cast<long>(error->code));
  return TRUE;  // no built-in error page
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* object = static_cast<WebObject*>(data);
  if (object->disposed) return;
  object->ready = false;
  object->crashes += 1;
  // Cleared before hide(), which would otherwise leave the container mapped, waiting for a picture
  // from a process that is gone.
  object->pending = false;
  object->error = "网页进程已退出，请重新加载";
  hide(*object);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* object = static_cast<WebObject*>(data);
  // For responses the question is whether WebKit can show the type; anything else would become a
  // download.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);  // downloads are refused
    }
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = text_or_empty(webkit_uri_request_get_uri(request));
  // Navigation that does not ask for a new window is judged as Subframe, main-frame navigation
  // included; the address rules in decide() make the difference.
  const Target target = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? Target::NewWindow : Target::Subframe;
  // A released object refuses everything, whatever its policy says.
  switch (object->disposed ? Decision::Refuse : decide(object->policy, uri, target)) {
    case Decision::Allow: webkit_policy_decision_use(decision); break;
    case Decision::Refuse: webkit_policy_decision_ignore(decision); break;
    case Decision::LoadInPlace:
      // The request for a new window is dropped and its address opened in this same view. That
      // load is a navigation of its own and passes through this handler again.
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_uri(view, uri.c_str());
      break;
  }
  return TRUE;
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);  // camera, microphone and everything else
  return TRUE;
}

// TRUE means the dialog is dealt with here and WebKit shows none. Site pages on screen get the
// real dialogs except prompts; other pages get silent answers, since a dialog nobody can see would
// hold up their scripts.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  auto* object = static_cast<WebObject*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) return TRUE;  // no text, ever
  const bool in_window = gtk_widget_get_mapped(GTK_WIDGET(view));
  if (object->site && !object->disposed && in_window) return FALSE;  // WebKit's own dialog on the window
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  // Leaving is agreed to, so that a page with a beforeunload handler cannot stop a reload or a new
  // address.
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

gboolean on_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
  auto* object = static_cast<WebObject*>(data);
  // Same rule as for dialogs: a real chooser for a visible site page. Otherwise the request is
  // cancelled, so the page is not left waiting for files.
  if (object->site && !object->disposed && gtk_widget_get_mapped(GTK_WIDGET(view))) return FALSE;
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

// --- The courseware scheme and its offline rules ---------------------------------------

void serve_package(WebKitURISchemeRequest* request, gpointer data) {
  // The context can make a request after the object is gone. Such a request still has to be
  // finished, so it gets the answer for an empty root and address.
  auto object = static_cast<Weak*>(data)->object.lock();
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  // Media elements ask for parts of a file when seeking; the header is passed on so that the
  // answer can be a partial one.
  const char* range = request_headers != nullptr ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
  PackageAnswer answer;
  if (object && !object->disposed) {
    answer = answer_package_request(object->root, uri == nullptr ? "" : uri, text_or_empty(range));
  } else {
    answer = answer_package_request({}, "", "");
  }
  // Copies the body, so the stream does not depend on `answer`, which dies when this function
  // returns while WebKit may still be reading.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The type is set on the response as well, besides being among its headers.
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Rules apply in order: the first blocks every address, and the later ones lift that for four
// schemes. An https address matches the first alone and stays blocked; a block rule placed last
// would win over the exceptions.
constexpr const char* kOfflineRules =
    R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^quro-courseware:"},"action":{"type":"ignore-previous-rules"}},)"
    R"({"trigger":{"url-filter":"^data:"},"action":{"type":"ignore-previous-rules"}},)"
    R"({"trigger":{"url-filter":"^blob:"},"action":{"type":"ignore-previous-rules"}},)"
    R"({"trigger":{"url-filter":"^about:"},"action":{"type":"ignore-previous-rules"}}])";

// The compiled rules, kept for the life of the process once made, and the
// package objects waiting for them.
WebKitUserContentFilter* offline_rules = nullptr;
// True from the save call until rules_compiled, so pages made meanwhile join the queue instead of
// starting a second compilation.
bool rules_compiling = false;
// Weak references, so a page released while it waits is skipped rather than kept alive.
std::vector<std::weak_ptr<WebObject>>* rules_waiting = nullptr;

// Needs compiled rules. The filter goes in before the load, so that the first requests of the
// package already fall under it.
void load_package(WebObject& object) {
  webkit_user_content_manager_add_filter(object.manager, offline_rules);
  webkit_web_view_load_uri(object.web, object.original.c_str());
}

void rules_compiled(GObject* source, GAsyncResult* result, gpointer) {
  GError* raw_error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &raw_error);
  // Drops the reference with_offline_rules made; the store was kept until its work was done.
  g_object_unref(source);
  rules_compiling = false;
  if (raw_error != nullptr) {
    log::error(std::string("courseware rules: ") + raw_error->message);
    g_error_free(raw_error);
  }
  // Null after a failure. The next package page then finds neither rules nor a compilation under
  // way and tries again.
  offline_rules = filter;
  std::vector<std::weak_ptr<WebObject>> waiting;
  // The list is emptied before it is walked, so entries added during the walk would go to the
  // fresh list and not disturb the loop.
  if (rules_waiting != nullptr) waiting.swap(*rules_waiting);
  for (auto& weak : waiting) {
    auto object = weak.lock();
    if (!object || object->disposed) continue;
    // Without rules the package is not loaded at all; the page shows the error instead of running
    // with network access.
    if (offline_rules == nullptr) {
      object->error = "无法隔离课件网络";
    } else {
      load_package(*object);
    }
  }
}

void with_offline_rules(WebObject& object) {
  // Three cases: rules ready, so load at once; compilation under way, so just queue; neither, so
  // queue and start it. In the last two the load happens in rules_compiled.
  if (offline_rules != nullptr) {
    load_package(object);
    return;
  }
  if (rules_waiting == nullptr) rules_waiting = new std::vector<std::weak_ptr<WebObject>>();
  rules_waiting->push_back(object.weak_from_this());
  if (rules_compiling) return;
  rules_compiling = true;
  // The engine would make the folder and its parent readable by everyone;
  // made here first, both are this user's alone.
  const std::filesystem::path folder = quro_core::app::web_rules();
  // Parent first, since the inner folder lies in it. A failure is logged and the compilation is
  // tried all the same; if that fails too, rules_compiled reports it to the waiting pages.
  for (const std::filesystem::path& private_folder : {folder.parent_path(), folder}) {
    if (auto made = quro_core::kit::make_private_folder(private_folder); !made) {
      log::error("courseware rules: " + made.error());
    }
  }
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  // The bytes are not copied; the rule text is a constant that lives as long as the process.
  GBytes* source = g_bytes_new_static(kOfflineRules, std::strlen(kOfflineRules));
  webkit_user_content_filter_store_save(store, "quro-courseware-offline-v2", source, nullptr, &rules_compiled, nullptr);
  g_bytes_unref(source);
}

// --- Making and dropping objects -------------------------------------------------------

void connect_view(WebObject& object) {
  // Handlers get the raw object pointer, so page_release must disconnect them before the object is
  // freed.
  g_signal_connect(object.web, "load-changed", G_CALLBACK(&on_load_changed), &object);
  g_signal_connect(object.web, "load-failed", G_CALLBACK(&on_load_failed), &object);
  g_signal_connect(object.web, "web-process-terminated", G_CALLBACK(&on_process_terminated), &object);
  g_signal_connect(object.web, "decide-policy", G_CALLBACK(&on_decide_policy), &object);
  g_signal_connect(object.web, "permission-request", G_CALLBACK(&on_permission), &object);
  g_signal_connect(object.web, "script-dialog", G_CALLBACK(&on_script_dialog), &object);
  g_signal_connect(object.web, "run-file-chooser", G_CALLBACK(&on_file_chooser), &object);
}

// Builds the view, its container and its watchdog; the caller loads.
std::shared_ptr<WebObject> build(Stage& stage, bool on_stage, bool media_needs_gesture, const std::string& handler,
                                 const std::string& script, bool package) {
  auto object = std::make_shared<WebObject>();
  object->on_stage = on_stage;
  // One context per object, with cookies and storage in memory only: pages share no session, and
  // nothing of it outlasts the object.
  object->context = webkit_web_context_new_ephemeral();
  if (package) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(object->context);
    // Secure lets package pages use features WebKit reserves for secure origins; CORS-enabled lets
    // their scripts fetch other files of the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, "quro-courseware");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quro-courseware");
    // The box holds a weak reference, so object and context do not keep each other alive;
    // free_weak runs when the context lets go of it.
    webkit_web_context_register_uri_scheme(object->context, "quro-courseware", &serve_package,
                                           new Weak{object, 0}, &free_weak);
  }
  object->manager = webkit_user_content_manager_new();
  // Plain pages pass no handler and so cannot send messages. Site pages pass a handler but no
  // script: their bridge needs the origin and secret, which install_site_bridge adds later.
  if (!handler.empty()) {
    object->handler_name = handler;
    if (!script.empty()) {
      WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(object->manager, user_script);
      webkit_user_script_unref(user_script);
    }
    webkit_user_content_manager_register_script_message_handler(object->manager, handler.c_str());
    // The signal detail limits the callback to messages sent under this handler name.
    const std::string signal = "script-message-received::" + handler;
    g_signal_connect(object->manager, signal.c_str(), G_CALLBACK(&on_script_message), object.get());
  }
  object->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", object->context,
                                             "user-content-manager", object->manager, nullptr));
  // Our own reference: a window destroyed before its pages are released
  // destroys the views with it, and the release must still find them.
  g_object_ref_sink(object->web);
  object->page = GTK_WIDGET(object->web);
  WebKitSettings* settings = webkit_web_view_get_settings(object->web);
  webkit_settings_set_media_playback_requires_user_gesture(settings, media_needs_gesture ? TRUE : FALSE);
  connect_view(*object);

  // A GtkLayout clips its child and accepts negative positions, so a page larger than its visible
  // cut can be shifted inside it.
  object->container = gtk_layout_new(nullptr, nullptr);
  g_object_ref_sink(object->container);
  gtk_layout_put(GTK_LAYOUT(object->container), object->page, 0, 0);
  gtk_widget_show(object->page);
  gtk_fixed_put(GTK_FIXED(stage.layer(on_stage)), object->container, static_cast<int>(kParkX), 0);
  // These must match where the widgets were just put, because lay_out moves a widget only when the
  // remembered position differs.
  object->frame_x = static_cast<int>(kParkX);
  object->frame_y = 0;
  object->page_x = 0;
  object->page_y = 0;
  // shape_container skips containers that are not realized; this applies the shape as soon as
  // there is a window for it.
  g_signal_connect_swapped(object->container, "realize", G_CALLBACK(+[](gpointer data) {
                             auto* o = static_cast<WebObject*>(data);
                             if (!o->disposed && o->stage != nullptr) o->stage->changed(o);
                           }),
                           object.get());
  // The box is weak, so the timer does not keep the object alive. The source id is kept for
  // page_release to stop it.
  object->watch = g_timeout_add_full(G_PRIORITY_DEFAULT, 200, &watch_layout, new Weak{object, 0}, &free_weak);
  stage.join(object.get());
  return object;
}

// The handle is a heap holder of the strong reference; page_release deletes it, after which the
// pointer must not be used again.
void* handle_for(std::shared_ptr<WebObject> object) { return new WebHandle{std::move(object)}; }

// Web objects are made only on the thread that runs the main loop.
void require_ui_thread() {
  // GTK is not thread-safe, so a call from elsewhere ends the process rather than corrupting
  // widgets.
  if (g_main_context_is_owner(g_main_context_default())) return;
  log::error("UI thread");
  std::abort();
}

}  // namespace

}  // namespace kelu::web

using kelu::web::WebObject;
namespace web = kelu::web;

namespace {

// Kind 1 is courseware at a web address, 2 and 3 are local packages, and 3 also accepts
// page_check. Returns null when the window has no stage, or when kind 0 or 1 names an address that
// allowed() turns down and there is no fixture HTML.
void* page_create(void* view, const char* address_text, const char* fixture_html, const char* package_root,
                      std::int32_t kind, std::int32_t on_stage, double page_height) {
  web::require_ui_thread();
  const std::string address = web::text_or_empty(address_text);
  const bool fixture = fixture_html != nullptr && fixture_html[0] != 0;
  if ((kind == 0 || kind == 1) && !fixture && !web::allowed(address)) return nullptr;
  web::Stage* stage = web::Stage::of(view);
  if (stage == nullptr) return nullptr;
  const bool courseware = kind >= 1 && kind <= 3;
  const bool package = kind == 2 || kind == 3;
  auto object = web::build(*stage, on_stage != 0, !courseware, courseware ? "quro" : "",
                           courseware ? std::string(web::courseware_bridge_script()) : std::string(), package);
  object->original = address;
  object->fixture = fixture;
  object->courseware = courseware;
  object->checker = kind == 3;
  // Zero, negative and NaN heights fail the comparison and become 768.
  object->page_height = page_height > 0 ? page_height : 768;
  object->policy.fixture = fixture;
  if (kind == 1) {
    object->policy.kind = web::PageKind::Courseware;
    object->policy.scope = web::scope_of(address);
  } else if (package) {
    object->policy.kind = web::PageKind::Package;
    object->root = web::text_or_empty(package_root);
  }
  // Parked before loading, so the page is laid out 1024 wide from its first document on.
  web::park(*object);
  // Courseware is mapped from the start, which fits hide() leaving it mapped; other pages are
  // first shown by page_place.
  if (courseware) gtk_widget_show(object->container);
  // Fixture HTML goes before the kind: with it, a package page loads neither its entry nor the
  // offline rules.
  if (fixture) {
    object->fixture_html = fixture_html;
    webkit_web_view_load_html(object->web, fixture_html, nullptr);
  } else if (package) {
    object->original = "quro-courseware://pkg/" + address;
    web::with_offline_rules(*object);
  } else {
    webkit_web_view_load_uri(object->web, address.c_str());
  }
  return web::handle_for(std::move(object));
}

void* page_site(void* view, const char* address_text, const char* configuration) {
  web::require_ui_thread();
  const std::string address = web::text_or_empty(address_text);
  const auto origin = web::site_origin(address, web::text_or_empty(configuration));
  // No origin means the configuration does not fit the address, and no page is made, since the
  // bridge would have nothing to check against.
  if (!origin) return nullptr;
  web::Stage* stage = web::Stage::of(view);
  if (stage == nullptr) return nullptr;
  auto object = web::build(*stage, true, false, "quroApp", "", false);
  object->site = true;
  object->original = address;
  object->configuration = web::text_or_empty(configuration);
  object->policy.kind = web::PageKind::Site;
  object->policy.origin = *origin;
  object->page_height = 768;
  web::park(*object);
  // Must stay between setting the configuration and origin above and the load below; a document
  // begun earlier would run without the bridge.
  web::install_site_bridge(*object);
  webkit_web_view_load_uri(object->web, address.c_str());
  return web::handle_for(std::move(object));
}

void page_release(void* handle) {
  auto* holder = static_cast<web::WebHandle*>(handle);
  if (holder == nullptr) return;
  WebObject& object = *holder->object;
  // Set first, because stopping the load and destroying the widgets can call back into handlers,
  // and those return early on this flag.
  object.disposed = true;
  object.generation += 1;
  // Removing the source also frees its Weak box through free_weak.
  if (object.watch != 0) g_source_remove(object.watch);
  object.watch = 0;
  webkit_web_view_stop_loading(object.web);
  if (!object.handler_name.empty()) {
    g_signal_handlers_disconnect_by_data(object.manager, &object);
    webkit_user_content_manager_unregister_script_message_handler(object.manager, object.handler_name.c_str());
  }
  g_signal_handlers_disconnect_by_data(object.web, &object);
  g_signal_handlers_disconnect_by_data(object.container, &object);
  // Done while the container still exists, so the drawing area takes back the page's region. The
  // stage is null if the window went first.
  if (object.stage != nullptr) object.stage->leave(&object);
  gtk_widget_destroy(object.container);  // and the view inside it
  // build took its own references, so both pointers are still valid here even when the window had
  // already destroyed the widgets.
  g_object_unref(object.container);
  g_object_unref(object.web);
  object.container = nullptr;
  object.page = nullptr;
  object.web = nullptr;
  g_object_unref(object.manager);
  object.manager = nullptr;
  g_object_unref(object.context);
  object.context = nullptr;
  object.pixels.clear();
  object.has_pixels = false;
  // Drops the handle's strong reference. Callbacks still under way then fail to lock their weak
  // one and do nothing.
  delete holder;
}

// Must be called again and again while the page is in view, as watch_layout hides it otherwise.
// Bit 0 of `flags` asks for it to be visible, bit 1 for it to be interactive.
void page_place(void* handle, std::uint32_t flags, double x, double y, double width, double height, double clip_x,
                    double clip_y, double clip_width, double clip_height) {
  WebObject* object = web::object_of(handle);
  if (object == nullptr || object->disposed || object->stage == nullptr) return;
  // Stamped ahead of all the visibility checks, so each call counts as a sign of life.
  object->last_layout = g_get_monotonic_time();
  // Unless the page is both visible and interactive, keyboard focus inside it goes back to the
  // drawing area; keys would otherwise still reach a page the user cannot use.
  if ((flags & 3u) != 3u) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(object->stage->toplevel()));
    if (focus != nullptr && (focus == object->page || gtk_widget_is_ancestor(focus, object->container))) {
      gtk_widget_grab_focus(object->stage->area());
    }
  }
  // A cut under one point in either direction has nothing to show and counts as hidden.
  const bool visible = (flags & 1u) != 0 && clip_width >= 1 && clip_height >= 1;
  if (!visible) {
    if (object->interactive || object->shown) {
      // The order matters: the snapshot sets pending, and hide() then leaves the container mapped
      // until the picture is there.
      web::snapshot(*object);
      web::hide(*object);
    }
    return;
  }
  const web::Rect target{x, y, width, height};
  web::Placement placement;
  if (object->site) {
    // Written as a negated test so that NaN sizes are hidden too.
    if (!(width >= 1 && height >= 1)) {
      web::hide(*object);
      return;
    }
    // A site page has no fixed height; it follows its rectangle and is laid out at scale 1.
    object->page_height = height;
    placement.visible = true;
    placement.scale = 1;
    placement.frame = target;
  } else {
    placement = web::place_page(target, {clip_x, clip_y, clip_width, clip_height}, object->page_height);
    if (!placement.visible) {
      web::hide(*object);
      return;
    }
  }
  // Runs on the change from hidden to shown, before `shown` is set; later calls while visible
  // leave the media alone.
  if (!object->shown && !object->courseware) web::set_media_suspended(*object, false);
  object->shown = true;
  object->interactive = (flags & 2u) != 0;
  gtk_widget_set_can_focus(object->page, object->interactive ? TRUE : FALSE);
  object->placement = placement;
  gtk_widget_show(object->container);
  const double s = placement.scale;
  // Edges are rounded and sizes taken from them: x 10.6 with width 20.3 gives 11 to 31, so 20
  // wide. Neighbours sharing an edge then neither overlap nor leave a gap, and Stage::shown_pages
  // reports the same numbers.
  const int left = static_cast<int>(std::lround(placement.frame.x));
  const int top = static_cast<int>(std::lround(placement.frame.y));
  web::lay_out(*object, left, top, static_cast<int>(std::lround(placement.frame.right())) - left,
               static_cast<int>(std::lround(placement.frame.bottom())) - top,
               static_cast<int>(std::lround(placement.frame.x + placement.page_x)) - left,
               static_cast<int>(std::lround(placement.frame.y + placement.page_y)) - top,
               // A site page fills its rectangle at scale 1, as wide as it is.
               object->site ? static_cast<int>(std::lround(placement.frame.right())) - left
                            : static_cast<int>(std::lround(web::kPageWidth * s)),
               static_cast<int>(std::lround(object->page_height * s)), object->site ? 1.0 : s);
  // Last, so that the input shapes are computed from the new placement and interactivity.
  object->stage->changed(object);
}

void page_mask(void* handle, const float* values, std::int32_t count) {
  WebObject* object = web::object_of(handle);
  if (object == nullptr || object->disposed) return;
  auto holes = web::read_mask(values, count);
  if (object->stage == nullptr) return;
  // An unchanged mask ends here, which spares the reshaping when the UI sends the same holes every
  // frame.
  if (holes == object->holes) return;
  object->holes = std::move(holes);
  object->stage->changed(object);
}

void page_action(void* handle, std::uint32_t action) {
  WebObject* object = web::object_of(handle);
  if (object == nullptr || object->disposed) return;
  switch (action) {
    case 0:
      // Snapshot before hiding, for the same reason as in page_place.
      web::snapshot(*object);
      web::hide(*object);
      break;
    case 1: {
      // A page whose process ended before it had an address (fixture HTML)
      // has nothing to reload: it is loaded afresh, as is one whose load
      // failed (its view may hold the engine's empty stand-in page).
      const char* uri = webkit_web_view_get_uri(object->web);
      if (uri != nullptr && uri[0] != 0 && !object->failed) {
        webkit_web_view_reload(object->web);
      } else if (object->fixture) {
        webkit_web_view_load_html(object->web, object->fixture_html.c_str(), nullptr);
      } else if (object->policy.kind == web::PageKind::Package) {
        // If the rules are not compiled yet, nothing is loaded from here; a page still in the
        // waiting list loads once they are.
        if (web::offline_rules != nullptr) webkit_web_view_load_uri(object->web, object->original.c_str());
      } else {
        webkit_web_view_load_uri(object->web, object->original.c_str());
      }
      break;
    }
    case 2:
      if (webkit_web_view_can_go_back(object->web)) webkit_web_view_go_back(object->web);
      break;
    case 3: web::snapshot(*object); break;
    case 10: {
      // The script clicks and fills elements that the fixture HTML is expected to have, so other
      // pages ignore this action.
      if (!object->fixture) break;
      static constexpr const char* kFixtureScript =
          "document.querySelector('button').click();document.querySelector('input').value='中文测试';"
          "window.scrollTo(0,200);";
      // The picture is taken in the callback, after the script has run, so that it is requested
      // with the script's changes already made.
      webkit_web_view_evaluate_javascript(
          object->web, kFixtureScript, -1, nullptr, nullptr, nullptr,
          +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<web::Weak> weak(static_cast<web::Weak*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value != nullptr) g_object_unref(value);
            if (auto o = weak->object.lock(); o && !o->disposed) web::snapshot(*o);
          },
          new web::Weak{object->weak_from_this(), 0});
      break;
    }
    default: break;
  }
}

void page_open(void* handle, const char* entry) {
  WebObject* object = web::object_of(handle);
  if (object == nullptr || object->disposed || !object->courseware) return;
  const std::string text = web::text_or_empty(entry);
  // Package entries are paths inside the package; for web courseware the entry is a full address.
  // Either way in_scope() has the last word.
  const std::string address = object->policy.kind == web::PageKind::Package ? "quro-courseware://pkg/" + text : text;
  if (web::in_scope(object->policy, address)) webkit_web_view_load_uri(object->web, address.c_str());
}

void page_check(void* handle, std::uint32_t index) {
  WebObject* object = web::object_of(handle);
  if (object == nullptr || object->disposed || !object->checker) return;
  // Collects the enabled elements in view that look clickable, by selector or by a pointer cursor,
  // leaving out those 2 pixels or less in a direction. It picks number n modulo their count and
  // sends it a press, release and click at its centre: index 7 among 3 elements takes the second,
  // as 7 % 3 is 1.
  const std::string script =
      "(function(n){var seen=new Set(),list=[];"
      "document.querySelectorAll('button,a[href],[onclick],[role=button],input,select,label,[data-quro-click],*')"
      ".forEach(function(e){if(seen.has(e))return;var c=e.matches('button,a[href],[onclick],[role=button],input,"
      "select,label,[data-quro-click]')||getComputedStyle(e).cursor==='pointer';if(!c)return;"
      "var r=e.getBoundingClientRect(),s=getComputedStyle(e);"
      "if(r.width<=2||r.height<=2||r.right<0||r.bottom<0||r.left>innerWidth||r.top>innerHeight)return;"
      "if(s.visibility==='hidden'||s.display==='none'||s.pointerEvents==='none'||e.disabled)return;"
      "seen.add(e);list.push(e);});if(!list.length)return 0;var e=list[n%list.length],r=e.getBoundingClientRect(),"
      "x=r.left+r.width/2,y=r.top+r.height/2,o={bubbles:true,cancelable:true,clientX:x,clientY:y,pointerId:1,"
      "isPrimary:true};e.dispatchEvent(new PointerEvent('pointerdown',o));e.dispatchEvent(new MouseEvent("
      "'mousedown',o));e.dispatchEvent(new PointerEvent('pointerup',o));e.dispatchEvent(new MouseEvent('mouseup',o));"
      "e.dispatchEvent(new MouseEvent('click',o));return list.length;})(" +
      std::to_string(index) + ")";
  web::run_script(*object, script);
}

// The text belongs to the object: it holds until the next status call on the same handle or its
// release, so the caller must copy what it keeps.
const char* page_status(void* handle) {
  WebObject* object = web::object_of(handle);
  if (object == nullptr) return "{}";
  const char* title = object->web != nullptr ? webkit_web_view_get_title(object->web) : nullptr;
  const char* uri = object->web != nullptr ? webkit_web_view_get_uri(object->web) : nullptr;
  nlohmann::json status{
      {"ready", object->ready},
      {"interactive", object->interactive},
      {"shown", object->shown},
      {"frames", object->frames},
      {"nonblank", object->nonblank},
      {"crashes", object->crashes},
      {"error", object->error},
      {"title", title != nullptr && title[0] != 0 ? std::string(title) : std::string("网页")},
      {"url", uri != nullptr && uri[0] != 0 ? std::string(uri) : object->original},
  };
  // Page titles and error texts may hold invalid UTF-8; by default dump() would throw on it, here
  // the bad bytes are replaced.
  object->json = status.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return object->json.c_str();
}

// Hands each picture out once. A buffer that is too small gives 0 and leaves the pixels in place,
// so the caller can try again with a larger one.
std::int32_t page_frame(void* handle, std::uint8_t* buffer, std::uint32_t capacity) {
  WebObject* object = web::object_of(handle);
  if (object == nullptr || !object->has_pixels || buffer == nullptr || capacity < object->pixels.size()) return 0;
  std::memcpy(buffer, object->pixels.data(), object->pixels.size());
  const auto length = static_cast<std::int32_t>(object->pixels.size());
  object->pixels.clear();
  object->has_pixels = false;
  return length;
}

const char* page_poll(void* handle) {
  WebObject* object = web::object_of(handle);
  return object == nullptr ? nullptr : object->inbox.poll();
}

void page_call(void* handle, const char* json) {
  WebObject* object = web::object_of(handle);
  if (object == nullptr || object->disposed || (!object->courseware && !object->site) || json == nullptr || json[0] == 0) {
    return;
  }
  if (object->site) {
    const char* uri = webkit_web_view_get_uri(object->web);
    // The answer may hold data meant for the site alone, so it is not run in a page outside the
    // policy's scope that the view has moved to.
    if (!web::in_scope(object->policy, uri == nullptr ? "" : uri)) return;
    web::run_script(*object, web::site_call(json));
  } else {
    web::run_script(*object, web::courseware_call(json));
  }
}

std::uint64_t page_dropped(void* handle) {
  WebObject* object = web::object_of(handle);
  return object == nullptr ? 0 : object->inbox.drops().total();
}

// `capacity` counts rectangles, not doubles: 3 of them need room for 12 values. The return is the
// full number of pages even when fewer were written, so a call with null `rects` asks for the
// count.
std::int32_t stage_pages(void* view, double* rects, std::int32_t capacity) {
  web::Stage* stage = web::Stage::of(view);
  if (stage == nullptr) return 0;
  const std::vector<web::Rect> pages = stage->shown_pages();
  // cmp_less compares signed with unsigned correctly, so a negative capacity writes nothing
  // instead of turning into a huge number.
  for (std::size_t i = 0; i < pages.size() && std::cmp_less(i, capacity) && rects != nullptr; ++i) {
    rects[i * 4] = pages[i].x;
    rects[i * 4 + 1] = pages[i].y;
    rects[i * 4 + 2] = pages[i].width;
    rects[i * 4 + 3] = pages[i].height;
  }
  return static_cast<std::int32_t>(pages.size());
}

}  // namespace

// The page functions have internal linkage, so this table is how callers reach them. It is a
// static constant, and the pointer stays valid for the life of the process.
extern "C" const kelu::web::Engine* quro_web_engine() {
  static constexpr kelu::web::Engine engine{
      .create = page_create,
      .site = page_site,
      .release = page_release,
      .place = page_place,
      .mask = page_mask,
      .action = page_action,
      .open = page_open,
      .check = page_check,
      .status = page_status,
      .frame = page_frame,
      .poll = page_poll,
      .call = page_call,
      .dropped = page_dropped,
      .pages = stage_pages,
      .lab_create = kelu::web::lab_page_create,
      .lab_release = kelu::web::lab_page_release,
      .lab_load = kelu::web::lab_page_load,
      .lab_browser_action = kelu::web::lab_page_browser_action,
      .lab_evaluate = kelu::web::lab_page_evaluate,
      .lab_place = kelu::web::lab_page_place,
  };
  return &engine;
}
