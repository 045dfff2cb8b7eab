// RAII owners for the C objects of Cairo, Pango, GLib and librsvg. Only
// source files include this header: it pulls in the libraries' headers.
#pragma once

#include <cairo.h>
#include <glib-object.h>

#include <memory>

namespace toolkit {

struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct PatternRelease {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
struct ObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};

using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using ContextPtr = std::unique_ptr<cairo_t, ContextRelease>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternRelease>;

// A GObject reference (PangoLayout, RsvgHandle, PangoContext, ...).
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectRelease>;

// A shared GObject reference, for objects kept in caches.
template <class T>
std::shared_ptr<T> share_object(T* object) {
  return std::shared_ptr<T>(object, [](T* o) {
    if (o != nullptr) g_object_unref(o);
  });
}

}  // namespace toolkit
