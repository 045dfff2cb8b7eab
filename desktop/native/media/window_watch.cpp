/*
 * Asks the X server for a window's attributes over a private xcb connection, opened in the
 * constructor and closed with the object; a connection that fails at the start is left null, and
 * each ask then returns NoAnswer.
 */
#include "native/media/window_watch.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace kelu_media {

struct WindowWatch::Connection {
  xcb_connection_t* xcb = nullptr;
  ~Connection() {
    if (xcb != nullptr) xcb_disconnect(xcb);
  }
};

WindowWatch::WindowWatch(const std::string& display) : connection_(std::make_unique<Connection>()) {
  xcb_connection_t* xcb = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  // A connection that failed at once is an object too, to be let go.
  if (xcb_connection_has_error(xcb) != 0) {
    xcb_disconnect(xcb);
    return;
  }
  connection_->xcb = xcb;
}

WindowWatch::~WindowWatch() = default;

WindowAnswer WindowWatch::ask(std::uint64_t window) {
  xcb_connection_t* xcb = connection_->xcb;
  if (xcb == nullptr) return WindowAnswer::NoAnswer;
  // An xcb connection in error stays so, hence once it breaks each later ask returns Gone.
  if (xcb_connection_has_error(xcb) != 0) return WindowAnswer::Gone;
  xcb_generic_error_t* error = nullptr;
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, static_cast<xcb_window_t>(window)), &error);
  // Reply and error are the caller's to free; free accepts whichever is null.
  std::free(error);
  const bool exists = reply != nullptr;
  std::free(reply);
  return exists ? WindowAnswer::Exists : WindowAnswer::Gone;
}

}  // namespace kelu_media
