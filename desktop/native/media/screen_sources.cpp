/*
 * Lists what can be shared from an X11 display: the connected screens first, then the visible
 * windows of other programs, with a small BGRA picture where one can be read. The whole listing
 * runs on one short-lived connection, opened at the start and closed on return. Meanwhile X errors
 * are swallowed, so a window that vanishes midway costs only its own entry or picture. The order
 * of the result matters, because the host takes thumbnails and starts shares by index into it.
 */
#include "native/media/screen_sources.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace kelu_media {
namespace {

// These deleters hand each Xlib result to its matching free call. unique_ptr skips them for null,
// so a failed request needs no cleanup.
struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageFree {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
struct XFreeAny {
  void operator()(void* data) const { XFree(data); }
};
struct ResourcesFree {
  void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputFree {
  void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
struct CrtcFree {
  void operator()(XRRCrtcInfo* info) const { XRRFreeCrtcInfo(info); }
};

// X errors (a window that vanished between listing and reading) are
// answers here, not reasons to stop the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Prefers the UTF-8 title and falls back to the older WM_NAME; empty when the window has neither.
// The length 1024 counts 32-bit units, so at most 4096 bytes of a title are read.
std::string window_name(Display* display, Window window) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    std::unique_ptr<unsigned char, XFreeAny> owned(data);
    if (type == utf8 && format == 8 && count > 0) return std::string(reinterpret_cast<char*>(data), count);
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    std::unique_ptr<char, XFreeAny> owned(name);
    return name;
  }
  return {};
}

// Takes the window manager's own list when there is one, even an empty one, and walks the root's
// children only without it.
std::vector<Window> client_windows(Display* display, Window root) {
  std::vector<Window> windows;
  // True asks only for an existing atom: None means that no client has ever named this property on
  // the server.
  const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", True);
  if (list != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      std::unique_ptr<unsigned char, XFreeAny> owned(data);
      if (type == XA_WINDOW && format == 32) {
        // Xlib returns format 32 items as unsigned longs, 8 bytes each on 64-bit Linux, so reading
        // them as 32-bit numbers would split every id.
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        windows.assign(ids, ids + count);
        return windows;
      }
    }
  }
  // No window manager: the mapped, named top-level windows, bottom to top.
  Window root_back = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root_back, &parent, &children, &count)) return windows;
  std::unique_ptr<Window, XFreeAny> owned(children);
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    // Leaves out hidden windows, input-only ones, which have no pixels, and override-redirect ones
    // such as menus and tooltips.
    if (attributes.map_state != IsViewable || attributes.c_class != InputOutput || attributes.override_redirect) {
      continue;
    }
    if (window_name(display, children[i]).empty()) continue;
    windows.push_back(children[i]);
  }
  return windows;
}

// A thumbnail of `area` of `drawable`, fitted into the box with its
// proportions kept (nearest pixel).
void make_thumbnail(Display* display, Drawable drawable, int x, int y, std::uint32_t width, std::uint32_t height,
                    std::uint32_t box_width, std::uint32_t box_height, ScreenSource& source) {
  if (width == 0 || height == 0 || box_width == 0 || box_height == 0) return;
  std::unique_ptr<XImage, ImageFree> image(XGetImage(display, drawable, x, y, width, height, AllPlanes, ZPixmap));
  // A failed read, for example of a window partly off the screen, or another pixel size leaves the
  // thumbnail empty; the source is still listed, and the host's screen_thumbnail answers 0 for it.
  if (!image || image->bits_per_pixel != 32) return;
  // The tighter side decides, and 1.0 prevents enlarging: 1920 x 1080 in a 384 x 216 box gives 0.2
  // and fills it, 800 x 600 gives 0.36 and becomes 288 x 216.
  const double scale = std::min({1.0, static_cast<double>(box_width) / width, static_cast<double>(box_height) / height});
  // At least one pixel a side: a 3000 x 2 strip scales by 0.128, and its height of 0.256 would
  // otherwise be cut to 0.
  const auto out_width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(width * scale));
  const auto out_height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(height * scale));
  source.thumbnail.assign(std::size_t{out_width} * out_height * 4, 0);
  for (std::uint32_t row = 0; row < out_height; ++row) {
    // Maps back to the source row, so row 215 at scale 0.2 reads row 1075; the clamp keeps a
    // rounded quotient inside the image.
    const auto from_y = std::min<std::uint32_t>(height - 1, static_cast<std::uint32_t>(row / scale));
    for (std::uint32_t column = 0; column < out_width; ++column) {
      const auto from_x = std::min<std::uint32_t>(width - 1, static_cast<std::uint32_t>(column / scale));
      const unsigned long pixel = XGetPixel(image.get(), static_cast<int>(from_x), static_cast<int>(from_y));
      // Rows are packed without padding, which the host's check of width x 4 x height against the
      // size relies on.
      std::uint8_t* out = source.thumbnail.data() + (std::size_t{row} * out_width + column) * 4;
      out[0] = static_cast<std::uint8_t>(pixel & 0xFF);
      out[1] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
      out[2] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
      out[3] = 255;
    }
  }
  source.thumbnail_width = out_width;
  source.thumbnail_height = out_height;
}

// The program's own windows carry its process number (GTK sets it).
bool owned_by_us(Display* display, Window window, Atom pid_atom) {
  // Without the atom no window can carry a process number, so none counts as ours.
  if (pid_atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      data == nullptr) {
    return false;
  }
  std::unique_ptr<unsigned char, XFreeAny> owned(data);
  return type == XA_CARDINAL && format == 32 && count == 1 &&
         *reinterpret_cast<const unsigned long*>(data) == static_cast<unsigned long>(::getpid());
}

}  // namespace

std::vector<ScreenSource> list_screen_sources(const std::string& display_name, std::uint32_t thumb_width,
                                              std::uint32_t thumb_height, const std::set<std::uint64_t>& own) {
  std::vector<ScreenSource> sources;
  std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str()));
  if (!display) return sources;
  // The handler is process-wide, not per connection, so the previous one is kept and put back
  // before returning.
  auto* previous_handler = XSetErrorHandler(ignore_x_error);
  Display* x = display.get();
  const Window root = DefaultRootWindow(x);

  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(x, &event_base, &error_base)) {
    std::unique_ptr<XRRScreenResources, ResourcesFree> resources(XRRGetScreenResourcesCurrent(x, root));
    for (int i = 0; resources && i < resources->noutput; ++i) {
      std::unique_ptr<XRROutputInfo, OutputFree> output(XRRGetOutputInfo(x, resources.get(), resources->outputs[i]));
      // A connected output without a CRTC is switched off and shows no area to capture.
      if (!output || output->connection != RR_Connected || output->crtc == 0) continue;
      std::unique_ptr<XRRCrtcInfo, CrtcFree> crtc(XRRGetCrtcInfo(x, resources.get(), output->crtc));
      if (!crtc || crtc->width == 0 || crtc->height == 0) continue;
      ScreenSource screen;
      // The id is the position in the list, taken before the push: "0", "1" and so on.
      screen.source_id = std::to_string(sources.size());
      screen.x = crtc->x;
      screen.y = crtc->y;
      screen.width = crtc->width;
      screen.height = crtc->height;
      sources.push_back(std::move(screen));
    }
  }
  // Without RandR, or with no active output, the whole root window stands in as one screen.
  if (sources.empty()) {
    ScreenSource whole;
    whole.source_id = "0";
    whole.width = static_cast<std::uint32_t>(DisplayWidth(x, DefaultScreen(x)));
    whole.height = static_cast<std::uint32_t>(DisplayHeight(x, DefaultScreen(x)));
    sources.push_back(std::move(whole));
  }
  // An output's own name ("screen", "HDMI-1") means nothing to a user:
  // one screen goes unnamed (the picker calls it the whole screen), several
  // are numbered in the order the server lists them.
  if (sources.size() > 1) {
    for (std::size_t i = 0; i < sources.size(); ++i) sources[i].name = "屏幕 " + std::to_string(i + 1);
  }
  for (auto& screen : sources) {
    make_thumbnail(x, root, screen.x, screen.y, screen.width, screen.height, thumb_width, thumb_height, screen);
  }
  const Atom pid_atom = XInternAtom(x, "_NET_WM_PID", True);
  for (const Window window : client_windows(x, root)) {
    // Both tests are needed: the caller may pass an empty set, and the process number then still
    // keeps our windows out.
    if (own.contains(window) || owned_by_us(x, window, pid_atom)) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable) continue;
    ScreenSource source;
    source.type = kSourceWindow;
    source.source_id = std::to_string(window);
    source.name = window_name(x, window);
    source.width = static_cast<std::uint32_t>(attributes.width);
    source.height = static_cast<std::uint32_t>(attributes.height);
    source.window = window;
    make_thumbnail(x, window, 0, 0, source.width, source.height, thumb_width, thumb_height, source);
    sources.push_back(std::move(source));
  }
  // Waits until the server has handled every request, so late errors still meet the ignoring
  // handler and not the restored one.
  XSync(x, False);
  XSetErrorHandler(previous_handler);
  return sources;
}

}  // namespace kelu_media
