// Whether an X window still exists, asked from a thread other than the UI
// thread on an X connection of the watch's own, through xcb.
//
// Xlib cannot serve such a thread: XOpenDisplay holds Xlib's process-wide
// lock until the server answers the new connection, and while GTK holds a
// server grab on the UI thread the server answers nobody else; GTK lets the
// grab go only after its error traps took that same lock, so the program
// froze for good. xcb takes no lock of Xlib's: a grab held elsewhere only
// delays the watch until the grab ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kelu_media {

enum class WindowAnswer {
  Exists,
  Gone,      // no such window, or the display went away
  NoAnswer,  // no connection to the display could be made
};

class WindowWatch {
 public:
  // Connects to `display` (empty: $DISPLAY); waits for the server's answer,
  // as long as another client holds the server grabbed.
  explicit WindowWatch(const std::string& display);
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  // Asks the server about `window`; one round trip.
  WindowAnswer ask(std::uint64_t window);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace kelu_media
