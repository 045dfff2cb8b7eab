/*
 * Builds the text from the inside out: each `describe` returns a finished string, which the
 * overload of the enclosing value splices into its own. Points are the innermost piece, used by
 * frames, ink sizes and point lists alike, and the overload for `Content` picks its wording by the
 * alternative the variant holds. Nothing is kept between calls.
 */
#include "kit/overloaded.h"
#include "scene/model/describe.h"

#include <fmt/format.h>

namespace quro_core::scene::model {
namespace {

// Puts a backslash before quotes and backslashes only, so the closing quote can be told from one
// in the text: a"b becomes "a\"b". Other characters, line breaks included, pass through unchanged.
std::string described_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The separator goes before every point but the first, so an empty list gives `[]` and one point
// gives no comma.
std::string points(const SharedPoints& list) {
  std::string out = "[";
  bool first = true;
  for (const XY& point : list.items()) {
    if (!first) out += ", ";
    out += describe(point);
    first = false;
  }
  out += "]";
  return out;
}

}  // namespace

// Doubled braces are fmt's escape for a literal brace; a single pair marks an argument.
std::string describe(const XY& point) { return fmt::format("XY {{ x: {}, y: {} }}", point.x, point.y); }

std::string describe(const Frame& frame) {
  return fmt::format("Frame {{ position: {}, size: {} }}", describe(frame.position), describe(frame.size));
}

std::string describe(const LiveSource& source) {
  return fmt::format("LiveSource {{ session: {}, participant: {} }}", described_quote(source.session),
                     described_quote(source.participant));
}

std::string describe(TextFont font) {
  // Looked up by `font_index`, so the order here must follow it, and a new font needs its name
  // added at the matching place.
  static constexpr const char* kNames[] = {"Sans", "Kai", "Song", "Round"};
  return kNames[font_index(font)];
}

std::string describe(const WebKind& kind) {
  switch (kind.type) {
    case WebKind::Type::Plain:
      return "Plain";
    case WebKind::Type::Courseware:
      return "Courseware";
    case WebKind::Type::Package:
      return "Package";
  }
  // Reached only when `type` holds none of the listed values. With no `default` in the switch, a
  // compiler can warn when a new type is left out.
  return "Plain";
}

std::string describe(const Content& content) {
  // The visitor has one lambda per content type and no catch-all, so a new alternative in
  // `Content` does not compile until it is described here.
  return std::visit(
      kit::Overloaded{
          [](const Text& text) {
            return fmt::format("Text {{ text: {}, font_size: {}, color: {}, bold: {}, font: {} }}",
                               described_quote(text.text), text.font_size, text.color, text.bold,
                               describe(text.font));
          },
          [](const Pdf& pdf) {
            return fmt::format("Pdf {{ asset: {}, sizes: {}, page: {} }}", pdf.asset.to_string(),
                               points(pdf.sizes), pdf.page);
          },
          [](const Image& image) { return fmt::format("Image {{ asset: {} }}", image.asset.to_string()); },
          [](const Ink& ink) {
            return fmt::format("Ink {{ size: {}, points: {}, color: {}, width: {} }}", describe(ink.size),
                               points(ink.points), ink.color, ink.width);
          },
          [](const Video& video) {
            return fmt::format("Video {{ asset: {}, position: {} }}", video.asset.to_string(), video.position);
          },
          [](const Web& web) {
            return fmt::format("Web {{ asset: {}, url: {}, kind: {} }}", web.asset.to_string(), described_quote(web.url),
                               describe(web.kind));
          },
      },
      content);
}

}  // namespace quro_core::scene::model
