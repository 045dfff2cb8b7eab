// RAII owners for what GLib hands over: GObject references (Pango, librsvg
// and GDK objects alike), memory to g_free, string arrays, lists, errors and
// main-loop sources. Only source files include this header: it pulls in
// GLib's headers.
#pragma once

#include <glib-object.h>

#include <memory>

namespace toolkit {

struct ObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// A GObject reference (PangoLayout, RsvgHandle, PangoContext, GdkCursor, ...).
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectRelease>;

// A shared GObject reference, for objects kept in caches.
template <class T>
std::shared_ptr<T> share_object(T* object) {
  return std::shared_ptr<T>(object, [](T* o) {
    if (o != nullptr) g_object_unref(o);
  });
}

struct MemoryRelease {
  void operator()(gpointer memory) const { g_free(memory); }
};
// A string or an array that GLib (or GTK, or Pango) leaves to g_free.
template <class T>
using GlibMemory = std::unique_ptr<T, MemoryRelease>;

struct StringArrayRelease {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
// A NULL-terminated array of strings, each freed with the array.
using StringArrayPtr = std::unique_ptr<gchar*, StringArrayRelease>;

struct ListRelease {
  void operator()(GList* list) const { g_list_free(list); }
};
// A list whose nodes are ours, not the data they point to.
using ListPtr = std::unique_ptr<GList, ListRelease>;

struct ErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorRelease>;

struct SourceRelease {
  void operator()(GSource* source) const {
    g_source_destroy(source);  // detaches it from its main context, if any
    g_source_unref(source);
  }
};
// A main-loop source, detached and released together.
using SourcePtr = std::unique_ptr<GSource, SourceRelease>;

}  // namespace toolkit
