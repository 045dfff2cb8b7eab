// Draws the demo document that the program carries (desktop/src/pdf/demo.pdf):
// four pages, three portrait (600 × 760 pt) and one landscape (820 × 560 pt),
// each with a header, a title, an instruction, a frame to draw in, a footer
// and its page number. Run once by make.sh; the result is committed.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Sizes are in points. A null drawing leaves out the picture and also switches the instruction to
// the landscape wording.
struct Page {
  double width;
  double height;
  const char* title;
  const char* drawing;  // the small picture's label, or nothing
};

// Only builds the path; the caller strokes it. The four arcs run clockwise from the top right
// corner, since y grows downwards, and cairo joins them with the straight sides. The new sub-path
// keeps the first arc from being joined to the point where the last text ended.
void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void text_at(cairo_t* cr, double x, double y, double size, bool bold, const char* text) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
}

void drawing(cairo_t* cr, const char* label, double x, double y) {
  // A std::string makes the comparisons below compare characters instead of pointers.
  const std::string name = label;
  cairo_set_source_rgb(cr, 0.36, 0.55, 0.32);
  if (name == "seed") {
    cairo_save(cr);
    cairo_translate(cr, x + 30, y + 30);
    // Flattens the circle of radius 18 to an ellipse 36 wide and 21.6 high. The path outlives
    // cairo_restore, so the fill still finds it.
    cairo_scale(cr, 1, 0.6);
    cairo_arc(cr, 0, 0, 18, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0.55, 0.4, 0.25);
    cairo_fill(cr);
  } else if (name == "leaf") {
    cairo_move_to(cr, x + 10, y + 50);
    cairo_curve_to(cr, x + 10, y + 10, x + 50, y + 10, x + 55, y + 5);
    cairo_curve_to(cr, x + 50, y + 45, x + 30, y + 55, x + 10, y + 50);
    cairo_fill(cr);
  } else {
    // Any label other than the two above gets the sun, in yellow instead of the green set at the
    // start.
    cairo_set_source_rgb(cr, 0.95, 0.72, 0.2);
    cairo_arc(cr, x + 30, y + 30, 16, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_line_width(cr, 3);
    for (int ray = 0; ray < 8; ++ray) {
      const double angle = ray * M_PI / 4;
      // Rays stand 45 degrees apart and run from 21 to 28 points from the centre, clear of the
      // disc's radius of 16.
      cairo_move_to(cr, x + 30 + 21 * std::cos(angle), y + 30 + 21 * std::sin(angle));
      cairo_line_to(cr, x + 30 + 28 * std::cos(angle), y + 30 + 28 * std::sin(angle));
    }
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0.2, 0.25, 0.3);
  text_at(cr, x + 12, y + 78, 13, false, label);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.pdf\n", argv[0]);
    return 2;
  }
  const Page pages[] = {
      {600, 760, "A little seed", "seed"},
      {600, 760, "Hello, sunshine!", "sun"},
      {600, 760, "Watch it grow", "leaf"},
      {820, 560, "Turn the page", nullptr},
  };
  cairo_surface_t* surface = cairo_pdf_surface_create(argv[1], pages[0].width, pages[0].height);
  cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_4);
  cairo_t* cr = cairo_create(surface);
  int number = 1;
  for (const Page& page : pages) {
    // The size has to be set before anything is drawn on the page.
    cairo_pdf_surface_set_size(surface, page.width, page.height);
    cairo_set_source_rgb(cr, 1.0, 0.98, 0.92);  // pale cream
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.2, 0.55, 0.35);
    text_at(cr, 40, 50, 12, true, "KELU CLASSROOM / REAL PDF TEST");
    cairo_set_source_rgb(cr, 0.15, 0.2, 0.3);
    text_at(cr, 40, 105, 36, true, page.title);
    cairo_set_source_rgb(cr, 0.35, 0.4, 0.45);
    text_at(cr, 40, 135, 14, false,
            page.drawing ? "Draw on this page with the pen, then check the marks." : "Landscape page: test zoom, drag and annotations.");
    const double frame_top = 160;
    // Leaves 90 points for the footer: the frame is 760 - 90 - 160 = 510 high in portrait and 310
    // in landscape.
    const double frame_bottom = page.height - 90;
    cairo_set_source_rgb(cr, 0.55, 0.62, 0.7);
    cairo_set_line_width(cr, 2);
    rounded_rectangle(cr, 40, frame_top, page.width - 80, frame_bottom - frame_top, 18);
    cairo_stroke(cr);
    if (page.drawing) drawing(cr, page.drawing, page.width - 150, frame_top + 20);
    cairo_set_source_rgb(cr, 0.35, 0.4, 0.45);
    text_at(cr, 40, page.height - 50, 12, false, "Mark this page, turn away, then come back. Your marks should stay.");
    char counter[16];
    // The total is written out, so it has to follow the number of entries in pages.
    std::snprintf(counter, sizeof counter, "%d / 4", number++);
    text_at(cr, page.width - 80, page.height - 50, 12, true, counter);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out the rest of the document, so the status read afterwards also covers a
  // failed write; it must be read before the surface is destroyed.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cairo: %s\n", cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
