/*
 * Checks board geometry from plain frames up to whole documents: overlap and clamping rules, ids
 * that carry a page index, then where attached objects appear and what a point or a box meets. The
 * document tests share a fixture that appends objects straight to the document's list, where later
 * means higher in the stack. An object attached to a parent keeps its stored frame in the parent's
 * space, and the document works out its board frame from the parent's present state, or gives none
 * when the mark is not showing. Hits and touches are tested against those worked-out frames,
 * together with clipping and covering.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "kit/random.h"
#include "scene/model/document.h"
#include "scene/pen_stroke.h"
#include "scene/model/page_id.h"

namespace quro_core::scene::model {
namespace {

constexpr float kNanValue = NAN;

// An overlap needs a positive size on both axes, so a shared edge or corner gives no frame. From
// 0..10 and 9..14 the common part is 9..10, hence the 1 by 1 result. A NaN in either operand's
// position or size also gives none, as does a frame with zero width.
TEST(BoardFrame, IntersectsOnlyOnStrictOverlap) {
  struct Case {
    Frame a;
    Frame b;
    std::optional<Frame> expected;
  };
  const Case cases[] = {
      {{{0, 0}, {10, 10}}, {{10, 0}, {5, 5}}, std::nullopt},  // touching edges
      {{{0, 0}, {10, 10}}, {{0, 10}, {5, 5}}, std::nullopt},
      {{{0, 0}, {10, 10}}, {{10, 10}, {5, 5}}, std::nullopt},  // touching corners
      {{{0, 0}, {10, 10}}, {{9, 9}, {5, 5}}, Frame{{9, 9}, {1, 1}}},
      {{{0, 0}, {10, 10}}, {{0, 0}, {10, 10}}, Frame{{0, 0}, {10, 10}}},
      {{{2, 3}, {4, 5}}, {{-10, -10}, {100, 100}}, Frame{{2, 3}, {4, 5}}},
      {{{0, 0}, {10, 10}}, {{kNanValue, 0}, {5, 5}}, std::nullopt},
      {{{0, 0}, {10, 10}}, {{0, 0}, {5, kNanValue}}, std::nullopt},
      {{{kNanValue, 0}, {10, 10}}, {{0, 0}, {5, 5}}, std::nullopt},
      {{{0, 0}, {0, 10}}, {{0, 0}, {5, 5}}, std::nullopt},  // empty width
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Frame::intersection(c.a, c.b), c.expected)
        << c.a.position.x << "," << c.a.position.y << " with " << c.b.position.x << "," << c.b.position.y;
  }
}

// The minimum and maximum drop a NaN and return the other operand, whereas clamping passes the NaN
// on. Code that clamps a value therefore still has to deal with NaN itself.
TEST(BoardFrame, NanOperandsYieldTheOtherOne) {
  EXPECT_EQ(min_of(kNanValue, 3), 3);
  EXPECT_EQ(min_of(3, kNanValue), 3);
  EXPECT_EQ(max_of(kNanValue, -3), -3);
  EXPECT_TRUE(std::isnan(clamped(kNanValue, 0.0f, 1.0f)));
}

// The index must survive a round trip through the id, including 0, and a default id must read as
// no page rather than as page 0.
TEST(BoardPageIds, CarryThePageIndexAfterTheMagic) {
  const kit::Uuid seven = page_id(7);
  EXPECT_EQ(seven.to_string(), "7175726f-7061-4765-8000-000000000007");
  EXPECT_EQ(page_index(seven), 7u);
  EXPECT_EQ(page_index(page_id(0)), 0u);
  EXPECT_EQ(page_index(page_id(19)), 19u);
  EXPECT_EQ(page_index(kit::Uuid{}), std::nullopt);
  // The flag bit must be set.
  auto bytes = seven.bytes();
  // In the printed id byte 8 is 80 hex, so writing 0 clears its top bit while the magic and the
  // index stay intact.
  bytes[8] = 0;
  EXPECT_EQ(page_index(kit::Uuid(bytes)), std::nullopt);
  bytes = seven.bytes();
  // The first byte was a lower case q (71 hex), so the magic is compared exactly, letter case
  // included.
  bytes[0] = 'Q';
  EXPECT_EQ(page_index(kit::Uuid(bytes)), std::nullopt);
}

// A fresh fixture is built for each test, so objects, views and minimised ids do not carry over.
// The fixed seed makes the generated ids repeat from run to run.
class Geometry : public ::testing::Test {
 protected:
  Geometry() { document.use_random(random); }

  // Appends at the end of the list, which puts the new object above the earlier ones. The frame is
  // stored as given: board units for a free object, the parent's space for an attached one.
  Uuid add(Content content, Frame frame, std::optional<Attachment> attachment = std::nullopt) {
    BoardObject object{Uuid::v4(random), "", std::move(content), frame, attachment};
    document.objects.push_back(object);
    return object.id;
  }
  // Pages are 600 by 800 units, so a 300 by 400 frame shows them at half size. `shown` counts from
  // zero.
  Uuid add_pdf(std::size_t pages, std::size_t shown, Frame frame) {
    return add(Pdf{Uuid{}, SharedPoints(std::vector<XY>(pages, XY{600, 800})), shown}, frame);
  }
  // A free stroke through `points` (board units) with a margin, as the pen makes it.
  Uuid add_stroke(std::vector<XY> points, float width,
                  std::optional<Attachment> attachment = std::nullopt) {
    auto [ink, frame] = scene_test::pen_stroke(std::move(points), width, 0);
    return add(ink, frame, attachment);
  }
  // Dereferences the lookup without a check, so the id must belong to an object in the document.
  const BoardObject& object(const Uuid& id) const { return *document.get(id); }
  // Gives the frame as worked out on the board, which differs from the stored `frame` field for
  // attached objects and is empty when the object is not showing.
  std::optional<Frame> frame_of(const Uuid& id) const { return document.frame(object(id)); }

  // Declared before `document` so that it is constructed first and destroyed last; the constructor
  // hands it to the document.
  kit::SeededRandom random{11};
  Document document;
};

TEST_F(Geometry, InkOnAPdfPageFollowsThePageShown) {
  const Uuid pdf = add_pdf(4, 2, {{0, 0}, {300, 400}});
  // The stored frame is in page units. At 300 / 600 = 0.5 the position (60, 80) becomes (30, 40)
  // and the size (120, 160) becomes (60, 80). The ink has no points because only its frame matters
  // here.
  const Uuid stroke = add(Ink{{1, 1}, {}, 0, 1}, {{60, 80}, {120, 160}},
                          Attachment{AttachmentKind::Page, 2, pdf, {}});
  EXPECT_EQ(frame_of(stroke), (Frame{{30, 40}, {60, 80}}));
  EXPECT_EQ(document.clip(object(stroke)), (Frame{{0, 0}, {300, 400}}));
  // Turning the page hides the mark without altering its stored frame, so turning back gives the
  // same result as before.
  document.pdf_page(pdf, 3);
  EXPECT_EQ(frame_of(stroke), std::nullopt);
  document.pdf_page(pdf, 2);
  EXPECT_EQ(frame_of(stroke), (Frame{{30, 40}, {60, 80}}));
}

TEST_F(Geometry, InkOnAPdfPageFollowsTheReaderView) {
  const Frame pdf_frame{{0, 0}, {300, 400}};
  const Uuid pdf = add_pdf(8, 1, pdf_frame);
  // The stroke fills the whole of page 5, so its board frame must equal the frame the reader gives
  // that page. It has none at first because page 1 is showing.
  const Uuid stroke = add(Ink{{1, 1}, {}, 0, 1}, {{0, 0}, {600, 800}},
                          Attachment{AttachmentKind::Page, 5, pdf, {}});
  EXPECT_EQ(frame_of(stroke), std::nullopt);
  ASSERT_TRUE(document.read_pdf(pdf, PdfZoom{150, 200, 0.5f}, 0, 0));
  // Going to page 5 lists pages 4, 5 and 6. The middle one is 150 by 200 and centred in the 300 by
  // 400 frame: (300 - 150) / 2 = 75 and (400 - 200) / 2 = 100.
  document.views.at(pdf).go_to(5, pdf_frame);
  const auto pages = document.pdf_frames(object(pdf));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].first, 4u);
  EXPECT_EQ(pages[2].first, 6u);
  EXPECT_EQ(frame_of(stroke), (Frame{{75, 100}, {150, 200}}));
  EXPECT_EQ(frame_of(stroke), pages[1].second);
  // Reading moves only the view; the page stored in the object's content stays at 1.
  EXPECT_EQ(std::get<Pdf>(object(pdf).content).page, 1u);
}

// A PDF takes only page marks, and only on the page shown; a picture takes only object marks. A
// web object takes both: an object mark ignores its page number, while a page mark needs an entry
// in `web_pages` equal to it.
TEST_F(Geometry, AttachmentKindMustSuitTheParent) {
  const Uuid pdf = add_pdf(2, 0, {{0, 0}, {300, 400}});
  const Uuid picture = add(Image{}, {{500, 0}, {100, 100}});
  const Uuid web = add(Web{}, {{0, 500}, {200, 100}});
  struct Case {
    Uuid parent;
    AttachmentKind kind;
    std::uint64_t page;
    std::optional<std::uint64_t> web_page;
    bool visible;
  };
  const Case cases[] = {
      {pdf, AttachmentKind::Object, 0, {}, false},
      {pdf, AttachmentKind::Page, 0, {}, true},
      {pdf, AttachmentKind::Page, 1, {}, false},
      {pdf, AttachmentKind::Page, 9, {}, false},
      {picture, AttachmentKind::Page, 0, {}, false},
      {picture, AttachmentKind::Object, 0, {}, true},
      {web, AttachmentKind::Object, 3, {}, true},
      {web, AttachmentKind::Page, 3, {}, false},
      {web, AttachmentKind::Page, 3, 3, true},
      {web, AttachmentKind::Page, 3, 2, false},
  };
  for (const auto& c : cases) {
    // Cleared for each case so that a page set by an earlier row cannot make a later mark visible.
    document.web_pages.clear();
    if (c.web_page) document.web_pages[web] = *c.web_page;
    const Uuid stroke = add(Ink{{1, 1}, {}, 0, 1}, {{10, 10}, {20, 20}},
                            Attachment{c.kind, c.page, c.parent, {100, 100}});
    EXPECT_EQ(frame_of(stroke).has_value(), c.visible) << static_cast<int>(c.kind) << " " << c.page;
    // Takes the stroke off again, leaving just the three parents for the next row.
    document.objects.pop_back();
  }
}

TEST_F(Geometry, MinimisedParentsHideTheirMarks) {
  const Uuid picture = add(Image{}, {{0, 0}, {100, 100}});
  const Uuid stroke = add(Ink{{100, 100}, {}, 0, 1}, {{10, 10}, {20, 20}},
                          Attachment{AttachmentKind::Object, 0, picture, {100, 100}});
  const Uuid free_text = add(Text{}, {{0, 0}, {5, 5}});
  // Being listed as minimised hides a free object but not an attached one, which follows its
  // parent instead.
  document.minimized = {stroke, free_text};
  EXPECT_EQ(frame_of(stroke), (Frame{{10, 10}, {20, 20}}));  // its own id does not hide it
  EXPECT_EQ(frame_of(free_text), std::nullopt);
  document.minimized = {picture};
  EXPECT_EQ(frame_of(picture), std::nullopt);
  EXPECT_EQ(frame_of(stroke), std::nullopt);
  // The point lies inside both the picture and the stroke, so an empty result shows that hit
  // testing passes over minimised objects and their marks.
  EXPECT_EQ(document.hit({15, 15}, Marks::Include), std::nullopt);
}

// The parent's frame decides whether a mark has a frame at all, by strict overlap, but does not
// trim it: a stroke reaching to 140 keeps its full size over a picture that ends at 100.
TEST_F(Geometry, AttachedFramesOutsideTheClipAreNone) {
  const Uuid picture = add(Image{}, {{0, 0}, {100, 100}});
  const auto stroke_at = [&](Frame stored) {
    return add(Ink{{1, 1}, {}, 0, 1}, stored, Attachment{AttachmentKind::Object, 0, picture, {100, 100}});
  };
  EXPECT_EQ(frame_of(stroke_at({{90, 90}, {50, 50}})), (Frame{{90, 90}, {50, 50}}));  // not clipped
  EXPECT_EQ(frame_of(stroke_at({{100, 0}, {50, 50}})), std::nullopt);  // touches the edge only
  EXPECT_EQ(frame_of(stroke_at({{-50, -50}, {50, 50}})), std::nullopt);
  // The parent id is freshly generated and matches nothing in the document, so neither a frame nor
  // a clip can be worked out.
  const Uuid orphan = add(Ink{{1, 1}, {}, 0, 1}, {{0, 0}, {5, 5}},
                          Attachment{AttachmentKind::Object, 0, Uuid::v4(random), {1, 1}});
  EXPECT_EQ(frame_of(orphan), std::nullopt);
  EXPECT_EQ(document.clip(object(orphan)), std::nullopt);
  // A free object has no clip either. An empty clip therefore means both "not attached" and
  // "parent not found", and callers must tell the two apart.
  EXPECT_EQ(document.clip(object(picture)), std::nullopt);
}

// Unlike frame overlap, a point on the border counts: the second picture ends at 50 + 100 = 150,
// so x = 150 hits and 150.001 misses. Where the two overlap, the later one wins.
TEST_F(Geometry, HitCountsEdgesAsInside) {
  add(Image{}, {{0, 0}, {100, 50}});
  const Uuid top = add(Image{}, {{50, 0}, {100, 50}});
  struct Case {
    XY point;
    bool hit;
  };
  const Case cases[] = {
      {{150, 25}, true}, {{150.001f, 25}, false}, {{0, 50}, true},
      {{0, 50.001f}, false}, {{-0.001f, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(document.hit(c.point, Marks::Include).has_value(), c.hit) << c.point.x << "," << c.point.y;
  }
  EXPECT_EQ(document.hit({75, 25}, Marks::Include), top);
}

TEST_F(Geometry, HitSkipsMarksUnlessAsked) {
  const Uuid pdf = add_pdf(1, 0, {{0, 0}, {300, 400}});
  const Uuid stroke = add(Ink{{1, 1}, {}, 0, 1}, {{0, 0}, {600, 800}},
                          Attachment{AttachmentKind::Page, 0, pdf, {}});
  EXPECT_EQ(document.hit({100, 100}, Marks::Skip), pdf);
  EXPECT_EQ(document.hit({100, 100}, Marks::Include), stroke);
  // Outside its clip an attached mark is never hit, even inside its frame.
  const Uuid spill = add(Text{}, {{500, 700}, {200, 200}},
                         Attachment{AttachmentKind::Page, 0, pdf, {}});
  EXPECT_EQ(document.hit({299, 399}, Marks::Include), spill);
  EXPECT_EQ(document.hit({301, 401}, Marks::Include), std::nullopt);
}

TEST_F(Geometry, TouchedMarksRespectCoveringMaterials) {
  const Uuid stroke = add_stroke({{-20, 10}, {90, 10}}, 2);
  add(Image{}, {{0, 0}, {100, 100}});  // above the stroke (later in the list)
  // This box lies wholly under the picture, so the stroke is hidden there. The next one spans x
  // from -30 to 10 and meets the stroke's uncovered part left of 0.
  EXPECT_TRUE(document.touched({{20, 0}, {20, 20}}).empty());
  EXPECT_EQ(document.touched({{-30, 0}, {40, 20}}), std::vector<Uuid>{stroke});
}

TEST_F(Geometry, TouchedTextNeedsAStrictOverlapAndNoCover) {
  const Uuid picture = add(Image{}, {{0, 0}, {100, 40}});  // a board picture, below
  const Uuid text = add(Text{}, {{0, 0}, {100, 40}});
  add_pdf(1, 0, {{500, 500}, {10, 10}});
  const Uuid raised = add(Image{}, {{0, 0}, {100, 40}});
  struct Case {
    Frame box;
    bool covered_by_raised;
    bool touched;
  };
  const Case cases[] = {
      {{{100, 0}, {10, 10}}, false, false},  // only meets the edge
      {{{10, 10}, {5, 5}}, false, true},     // inside
      {{{90, 30}, {50, 50}}, false, true},
      {{{10, 10}, {5, 5}}, true, false},  // under the raised image
  };
  for (const auto& c : cases) {
    // Each row works on a copy, because erasing the raised picture from the shared document would
    // change the rows after it.
    Document copy = document;
    if (!c.covered_by_raised) std::erase_if(copy.objects, [&](const auto& o) { return o.id == raised; });
    // Comparing with a list of just the text also shows that the pictures are not reported and
    // that the one below the text does not cover it.
    EXPECT_EQ(copy.touched(c.box) == std::vector<Uuid>{text}, c.touched) << c.box.position.x;
  }
  (void)picture;
}

TEST_F(Geometry, TouchedInkWithinHalfItsWidth) {
  const Uuid stroke = add_stroke({{0, 50}, {100, 50}}, 4);
  struct Case {
    float top;
    bool touched;
  };
  // The line is at y = 50 and reaches half its width, 2, to either side. A box starting at 51.9 is
  // 1.9 away and touches; at 52.1 it does not.
  const Case cases[] = {{51.9f, true}, {52.1f, false}, {49, true}, {53.9f, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(document.touched({{20, c.top}, {10, 10}}) == std::vector<Uuid>{stroke}, c.touched) << c.top;
  }
  // From above, the bottom edge counts the same way.
  EXPECT_EQ(document.touched({{20, 38.1f}, {10, 10}}), std::vector<Uuid>{stroke});
  EXPECT_TRUE(document.touched({{20, 37.9f}, {10, 10}}).empty());
}

TEST_F(Geometry, TouchedInkLoopOnlyNearTheLine) {
  const Uuid loop = add_stroke({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 0}}, 4);
  // The box is inside the loop's frame but 50 units from its nearest side, so overlapping the
  // frame is not enough.
  EXPECT_TRUE(document.touched({{50, 50}, {100, 100}}).empty());
  EXPECT_EQ(document.touched({{50, 1.5f}, {100, 100}}), std::vector<Uuid>{loop});
  // A single point acts as a disc of radius 1. The box corner is about 0.71 away, since 0.5
  // squared twice is 0.5.
  const Uuid dot = add_stroke({{500, 500}}, 2);
  EXPECT_EQ(document.touched({{500.5f, 500.5f}, {3, 3}}), std::vector<Uuid>{dot});
  add(Ink{{10, 10}, {}, 0, 2}, {{800, 800}, {10, 10}});  // no points: never touched
  EXPECT_TRUE(document.touched({{790, 790}, {30, 30}}).empty());
}

TEST_F(Geometry, TouchedAttachedInkOnlyInsideItsClip) {
  const Uuid picture = add(Image{}, {{0, 0}, {100, 100}});
  // Stored in the picture's local space, reaching past its right edge.
  const Uuid stroke = add(Ink{{200, 10}, SharedPoints({{0, 5}, {200, 5}}), 0, 2}, {{50, 20}, {200, 10}},
                          Attachment{AttachmentKind::Object, 0, picture, {100, 100}});
  EXPECT_EQ(document.touched({{60, 20}, {10, 10}}), std::vector<Uuid>{stroke});
  EXPECT_TRUE(document.touched({{150, 20}, {10, 10}}).empty());
}

}  // namespace
}  // namespace quro_core::scene::model
