// RAII owners for Cairo's objects. Cairo's types are only declared here and
// the releases are defined in cairo_handles.cpp, so a header may hold an
// owner as a member (the painter does) while Cairo's own headers stay
// private to the toolkit's sources.
#pragma once

#include <memory>

// Declared as cairo.h declares them.
using cairo_t = struct _cairo;
using cairo_surface_t = struct _cairo_surface;
using cairo_pattern_t = struct _cairo_pattern;
using cairo_font_options_t = struct _cairo_font_options;

namespace toolkit {

struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const;
};
struct ContextRelease {
  void operator()(cairo_t* context) const;
};
struct PatternRelease {
  void operator()(cairo_pattern_t* pattern) const;
};
struct FontOptionsRelease {
  void operator()(cairo_font_options_t* options) const;
};

using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using ContextPtr = std::unique_ptr<cairo_t, ContextRelease>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternRelease>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, FontOptionsRelease>;

}  // namespace toolkit
