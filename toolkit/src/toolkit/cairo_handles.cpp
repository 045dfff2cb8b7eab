/*
 * Ends each owner's hold with Cairo's matching destroy call: surfaces, contexts and patterns lose
 * one reference and live on if others remain, while font options are freed.
 */
#include "toolkit/cairo_handles.h"

#include <cairo.h>

namespace toolkit {

void SurfaceRelease::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
void ContextRelease::operator()(cairo_t* context) const { cairo_destroy(context); }
void PatternRelease::operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
void FontOptionsRelease::operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }

}  // namespace toolkit
