/*
 * Runs the lab's web page, its looping video player and its modal prompt for one window. The page
 * half checks what it is given and forwards it to the web engine, which is fetched on the first
 * load and shares the host's state record. The player half builds one view on the first open; from
 * then on a timer polls the player, copies its newest picture into a cairo surface and queues a
 * redraw. Later opens swap only the player inside that view. Without a stage there is no widget,
 * yet the timer still runs.
 */
#include "native/media/lab.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kit/text.h"
#include "native/media/host.h"
#include "native/media/lab_stage.h"
#include "native/player/video_player.h"
#include "native/web/engine.h"
#include "native/web/stage.h"
#include "toolkit/app.h"
#include "toolkit/platform/platform.h"
#include "toolkit/window.h"

namespace kelu_media {

// --- The web page -----------------------------------------------------------------
// The page itself is the web engine's (native/web/lab_page.cpp), loaded with
// the engine on the first page the lab shows.

namespace {

std::string lab_js_text(std::string_view text) {
  // The phrase as a JavaScript string (JSON's form is one).
  return nlohmann::json(std::string(text)).dump();
}

}  // namespace

LabWeb::LabWeb(toolkit::App& app, std::uint64_t window_id, nlohmann::json& state)
    : app_(app), window_id_(window_id), state_(state) {}

LabWeb::~LabWeb() {
  if (view_ != nullptr) engine_->lab_release(view_);
}

// Everything else here tests `view_` alone: `engine_` is set just before it, so a non-null view
// implies an engine. A failed attempt is tried again on the next load.
bool LabWeb::ensure_view() {
  if (view_ != nullptr) return true;
  auto engine = kelu::web::engine();
  if (!engine) {
    state_["webStatus"] = engine.error();
    return false;
  }
  engine_ = *engine;
  view_ = engine_->lab_create(&app_, window_id_, &state_);
  return view_ != nullptr;
}

void LabWeb::load(std::string_view text) {
  state_["webReady"] = false;
  state_["webTest"] = false;
  state_["webPersist"] = false;
  state_["webStatus"] = kLabLoadingText;
  const std::string owned = quro_core::kit::replace_invalid_utf8(text);
  // This test must come before the scheme check, which would refuse markup because "<" cannot
  // occur in a scheme. It is case-sensitive: text beginning "<!DOCTYPE" is treated as an address
  // and refused.
  if (owned.starts_with("<!doctype")) {
    if (ensure_view()) engine_->lab_load(view_, owned.c_str(), true);
    return;
  }
  const std::string scheme = lab_scheme(owned);
  if (scheme != "http" && scheme != "https") {
    state_["webStatus"] = kLabAddressText;
    return;
  }
  if (ensure_view()) engine_->lab_load(view_, owned.c_str(), false);
}

void LabWeb::browser_action(std::int32_t action) {
  if (view_ != nullptr) engine_->lab_browser_action(view_, action);
}

void LabWeb::embed_check(std::int32_t step) {
  if ((step != 0 && step != 1) || view_ == nullptr) return;
  const std::string phrase = lab_js_text(kLabTestPhrase);
  // Each script ends in a boolean expression, its verdict. Step 0 fills the field, clicks once and
  // expects a count of 1; step 1 changes neither, so it can pass only after step 0 on the same
  // page, and only if the page is tall enough to scroll.
  const std::string script =
      step == 0 ? "var a=document.querySelector('#answer'),b=document.querySelector('#count'),"
                  "r=document.querySelector('#result');a.value=" + phrase +
                      ";b.click();r.textContent.trim()==='1'&&a.value===" + phrase + ";"
                : "window.scrollTo(0,300);var a=document.querySelector('#answer'),r=document.querySelector('#result');"
                  "r.textContent.trim()==='1'&&a.value===" + phrase + "&&window.scrollY>0;";
  engine_->lab_evaluate(view_, script.c_str(), step == 0 ? "webTest" : "webPersist");
}

void LabWeb::place(const Placement& placement) {
  if (view_ != nullptr) engine_->lab_place(view_, &placement);
}

// --- The player -------------------------------------------------------------------

struct LabPlayer::View : kelu::web::StageMember {
  std::unique_ptr<native::VideoPlayer> player;
  cairo_surface_t* picture = nullptr;
  std::vector<std::uint8_t> pixels;
  bool shown_frame = false;  // a picture has been drawn: ready for display
  bool showing = false;
  // The state at the previous tick; looping reacts to the change from playing to stopped, not to
  // being stopped.
  bool was_playing = false;
  guint timer = 0;
  // Removing the timer also runs its destroy notify, which frees the weak pointer it was given.
  ~View() {
    if (timer != 0) g_source_remove(timer);
    if (picture != nullptr) cairo_surface_destroy(picture);
  }
};

namespace {

gboolean lab_draw_picture(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* view = static_cast<LabPlayer::View*>(data);
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  if (view->picture == nullptr) return TRUE;
  const double pw = cairo_image_surface_get_width(view->picture);
  const double ph = cairo_image_surface_get_height(view->picture);
  // The smaller ratio fits the whole picture and leaves black bars. A 1280x720 picture in an
  // 800x600 widget gets min(0.625, 0.833) = 0.625, is drawn 800x450 and starts 75 down.
  const double scale = std::min(width / std::max(pw, 1.0), height / std::max(ph, 1.0));
  cairo_translate(cr, (width - pw * scale) / 2, (height - ph * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, view->picture, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

// Every 33 ms: the player's messages, its newest picture and the loop.
gboolean lab_player_tick(gpointer data) {
  auto view = static_cast<std::weak_ptr<LabPlayer::View>*>(data)->lock();
  // The timer keeps going even with no player, since a later open may bring one. It ends through
  // the view's destructor, which needs the source id to be still valid.
  if (!view || !view->player) return G_SOURCE_CONTINUE;
  // Parsing with exceptions off gives a discarded value for bad text, which is not an object and
  // so reads as not playing.
  const nlohmann::json status = nlohmann::json::parse(view->player->status(), nullptr, false);
  const bool playing = status.is_object() && status.value("playing", false);
  if (view->was_playing && !playing && status.is_object()) {
    // The 0.04 s margin tells the end from a pause: in a 10 s video a stop at 9.97 s restarts it,
    // a stop at 4 s is left alone.
    const double duration = status.value("duration", 0.0);
    const double position = status.value("position", 0.0);
    // Played to its end: again from the start while it is on show.
    if (duration > 0 && position >= duration - 0.04 && view->showing) {
      view->player->action(native::VideoPlayer::Seek, 0);
      view->player->action(native::VideoPlayer::Play, 0);
    }
  }
  view->was_playing = playing;
  // Room for 1280 by 1280 pixels of four bytes, 6,553,600 in all; after the first tick the resize
  // changes nothing.
  view->pixels.resize(1280 * 1280 * 4);
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (view->player->frame(view->pixels.data(), static_cast<std::uint32_t>(view->pixels.size()), &width, &height) > 0 &&
      width > 0 && height > 0) {
    if (view->picture == nullptr || cairo_image_surface_get_width(view->picture) != width ||
        cairo_image_surface_get_height(view->picture) != height) {
      if (view->picture != nullptr) cairo_surface_destroy(view->picture);
      view->picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    }
    // Cairo requires a flush before its pixels are written directly and a dirty mark afterwards,
    // or it may draw stale content.
    cairo_surface_flush(view->picture);
    unsigned char* target = cairo_image_surface_get_data(view->picture);
    const int stride = cairo_image_surface_get_stride(view->picture);
    // Source rows are packed at four bytes a pixel while the surface has its own stride, so each
    // row is copied separately.
    for (int y = 0; y < height; ++y)
      std::memcpy(target + static_cast<std::ptrdiff_t>(y) * stride, view->pixels.data() + static_cast<std::size_t>(y) * width * 4,
                  static_cast<std::size_t>(width) * 4);
    cairo_surface_mark_dirty(view->picture);
    view->shown_frame = true;
    if (view->container != nullptr) gtk_widget_queue_draw(view->container);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

LabPlayer::LabPlayer(toolkit::App& app, std::uint64_t window_id) : app_(app), window_id_(window_id) {}

LabPlayer::~LabPlayer() {
  if (!view_) return;
  if (view_->player) view_->player->action(native::VideoPlayer::Pause, 0);
  // The draw handler holds a raw pointer to the view, so it is cut off before the widget and the
  // view go.
  if (view_->container != nullptr) g_signal_handlers_disconnect_by_data(view_->container, view_.get());
  lab_leave_stage(*view_);
}

void LabPlayer::open(std::string_view path) {
  if (!view_) {
    view_ = std::make_shared<View>();
    if (kelu::web::Stage* stage = lab_stage(app_, window_id_)) {
      view_->container = gtk_drawing_area_new();
      // Takes a reference of our own besides the parent's; `lab_leave_stage` gives it back.
      g_object_ref_sink(view_->container);
      g_signal_connect(view_->container, "draw", G_CALLBACK(&lab_draw_picture), view_.get());
      gtk_fixed_put(GTK_FIXED(stage->layer(true)), view_->container, 0, 0);
      gtk_widget_hide(view_->container);
      stage->join(view_.get());
    }
    // The timer holds a weak pointer, so it does not keep the view alive once the player object is
    // gone.
    view_->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, 33, &lab_player_tick,
                                      new std::weak_ptr<View>(view_),
                                      [](gpointer data) { delete static_cast<std::weak_ptr<View>*>(data); });
  }
  if (view_->player) view_->player->action(native::VideoPlayer::Pause, 0);
  view_->player.reset();
  // With these cleared, "videoVisible" stays false until the new video's first picture, and the
  // old video's playing state cannot be mistaken for the new one reaching its end.
  view_->shown_frame = false;
  view_->was_playing = false;
  if (view_->picture != nullptr) {
    cairo_surface_destroy(view_->picture);
    view_->picture = nullptr;
  }
  view_->player = native::VideoPlayer::open(std::string(path), 0);
  if (view_->player) view_->player->action(native::VideoPlayer::Volume, 0.5);
}

void LabPlayer::action(std::int32_t action) {
  if (!view_ || !view_->player) return;
  if (action == 0) {
    // Matches the exact compact spelling of the status; with a space after the colon a playing
    // video would read as paused.
    const bool playing = view_->player->status().find("\"playing\":true") != std::string::npos;
    view_->player->action(playing ? native::VideoPlayer::Pause : native::VideoPlayer::Play, 0);
    return;
  }
  view_->player->action(native::VideoPlayer::Seek, action == 1 ? 0.0 : 5.0);
}

void LabPlayer::pause() {
  if (view_ && view_->player) view_->player->action(native::VideoPlayer::Pause, 0);
}

// Before the first open there is no view to remember a placement, so it must be given again
// afterwards.
void LabPlayer::place(const Placement& placement, bool showing) {
  if (!view_) return;
  view_->showing = showing;
  lab_lay_out(*view_, placement);
}

void LabPlayer::report(nlohmann::json& state) {
  nlohmann::json status;
  if (view_ && view_->player) status = nlohmann::json::parse(view_->player->status(), nullptr, false);
  // No player and unreadable status both become an empty object, so the keys below fall back to
  // their defaults.
  if (!status.is_object()) status = nlohmann::json::object();
  state["videoVisible"] = view_ != nullptr && view_->shown_frame;
  state["videoReady"] = status.value("ready", false);
  state["videoPlaying"] = status.value("playing", false);
  const double position = status.value("position", 0.0);
  // A position of 1.5 s becomes 1500. NaN and infinity are caught first because converting them to
  // an integer is undefined.
  state["videoMs"] = std::isfinite(position) ? static_cast<std::int64_t>(position * 1000) : 0;
  // The player's failures carry texts, not codes: a failed item reads -1.
  if (!status.value("error", std::string()).empty()) {
    state["videoError"] = -1;
  } else {
    state.erase("videoError");
  }
}

// --- The prompt -------------------------------------------------------------------

std::string lab_prompt(toolkit::App& app, std::uint64_t window_id, std::int32_t kind, std::string_view initial) {
  kelu::web::Stage* stage = lab_stage(app, window_id);
  // A headless window gives the empty text, which the caller cannot tell from a cancelled prompt.
  if (stage == nullptr) return {};
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(stage->toplevel()), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", kind != 0 ? "打开网页" : "房间名");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      kind != 0 ? "输入 http 或 https 地址。网页在独立的 WebKit 进程中加载。"
                : "双方输入相同房间名。支持字母、数字、下划线和短横线。");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "取消", GTK_RESPONSE_CANCEL);
  GtkWidget* field = gtk_entry_new();
  gtk_widget_set_name(field, "lab-prompt-field");
  gtk_widget_set_size_request(field, 420, 26);
  const std::string text = quro_core::kit::replace_invalid_utf8(initial);
  gtk_entry_set_text(GTK_ENTRY(field), text.c_str());
  gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), field);
  gtk_widget_show(field);
  gtk_widget_grab_focus(field);
  std::string answer;
  {
    // The dialog runs a nested main loop, so timers such as the player's go on firing during the
    // wait; the guard covers just that stretch.
    const toolkit::NestedWaitGuard waiting;
    // The entry owns its text, so it is copied before the dialog is destroyed. Any response but
    // OK, closing the dialog included, leaves the answer empty.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) answer = gtk_entry_get_text(GTK_ENTRY(field));
  }
  gtk_widget_destroy(dialog);
  return answer;
}

}  // namespace kelu_media
