// Pictures: the kept and placed sizes, the file and decoding limits, bad
// files, the pixel layout, and on the board the picture budget and the
// release of pictures nothing can bring back.
#include "pdf/pdf_fixtures.h"
#include "scene/board/board.h"
#include "scene/board/board_support.h"
#include "scene/board/picture_fixtures.h"
#include "scene/board/pictures.h"
#include "testkit/environment.h"
#include "toolkit/div.h"
#include "toolkit/image_element.h"

namespace board_pictures_tests {
namespace {

using namespace board_testing;
using namespace picture_testing;
namespace pictures = scene::pictures;

// Three sizes are told apart here: the size whose pixels are kept, the fitted size, and the size
// the object takes on the board. Placing goes through the fitted size and its rounding: 1000×800
// fits to 2048×1638, so at 600 wide its height is 1638 × 600 / 2048 = 479.8828, not the 480 the
// original sides would give.
TEST(Pictures, KeptWithoutEnlargingAndPlacedFromTheFittedSize) {
  struct Case {
    std::uint32_t width, height;
    pictures::Size kept;
    float placed_width, placed_height;
  };
  // The rows meet both placing limits, 600 wide and 500 high. 1638×2048 stops at the height,
  // leaving 1638 × 500 / 2048 = 399.90234 of width, while 4000×3000 stops at the width. For
  // 5000×10 the kept height is 10 × 2048 / 5000 = 4.096, cut to 4.
  const Case cases[] = {
      {1000, 800, {1000, 800}, 600, 479.8828f},
      {1638, 2048, {1638, 2048}, 399.90234f, 500},
      {2048, 2048, {2048, 2048}, 500, 500},
      {5000, 10, {2048, 4}, 600, 1.171875f},
      {1, 1, {1, 1}, 500, 500},
      {4000, 3000, {2048, 1536}, 600, 450},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pictures::kept_size(c.width, c.height), c.kept) << c.width << "×" << c.height;
    const auto placed = pictures::placed_size(pictures::fitted_size(c.width, c.height));
    EXPECT_FLOAT_EQ(placed.width, c.placed_width) << c.width << "×" << c.height;
    EXPECT_FLOAT_EQ(placed.height, c.placed_height) << c.width << "×" << c.height;
  }
  // Unlike kept_size, fitted_size does enlarge: 800 × 2048 / 1000 = 1638.4 becomes 1638. This is
  // why the 1×1 row above is kept at one pixel and still placed at 500×500.
  EXPECT_EQ(pictures::fitted_size(1000, 800), (pictures::Size{2048, 1638}));
}

TEST(Pictures, DecodedIntoPremultipliedBgraAndReducedByAreaAverage) {
  // Straight (200, 100, 50) at alpha 128: each colour × 128 / 255, truncated.
  auto half = pictures::decode(png_bytes(3, 2, 0xC8643280));
  ASSERT_TRUE(half) << half.error();
  ASSERT_EQ(half->raster.width, 3);
  // Three pixels of four bytes with no padding at the end of a row. The loops below that step
  // through pixels by four bytes lean on the same layout.
  ASSERT_EQ(half->raster.stride, 12);
  EXPECT_EQ(std::vector<std::uint8_t>(half->raster.pixels.begin(), half->raster.pixels.begin() + 4),
            (std::vector<std::uint8_t>{25, 50, 100, 128}));

  // JPEG is lossy, so its colours are compared within 3 instead of exactly. The colour is given as
  // red, green, blue, and the raster holds blue first, so 0xD0 is expected in byte 0 and 0x20 in
  // byte 2. Alpha must be exactly 255, as the format carries none.
  auto photo = pictures::decode(jpeg_bytes(16, 8, 0x2050D0));
  ASSERT_TRUE(photo) << photo.error();
  EXPECT_EQ(photo->raster.pixels.size(), 16u * 8 * 4);
  const auto* p = photo->raster.pixels.data();
  EXPECT_NEAR(p[0], 0xD0, 3);
  EXPECT_NEAR(p[1], 0x50, 3);
  EXPECT_NEAR(p[2], 0x20, 3);
  EXPECT_EQ(p[3], 255);

  // A long strip is reduced, its colour kept exactly.
  auto strip = pictures::decode(png_bytes(5000, 10, 0x336699FF));
  ASSERT_TRUE(strip) << strip.error();
  EXPECT_EQ(strip->raster.width, 2048);
  EXPECT_EQ(strip->raster.height, 4);
  // Averaging equal source pixels must give the same value back, so a rounding error in the
  // weights would show in some pixel. The assertions stop at the first wrong one, because a fault
  // here would otherwise be reported for up to 8192 pixels.
  for (std::size_t i = 0; i < strip->raster.pixels.size(); i += 4) {
    ASSERT_EQ(strip->raster.pixels[i], 0x99) << i;
    ASSERT_EQ(strip->raster.pixels[i + 1], 0x66) << i;
    ASSERT_EQ(strip->raster.pixels[i + 2], 0x33) << i;
    ASSERT_EQ(strip->raster.pixels[i + 3], 0xFF) << i;
  }
}

TEST(Pictures, FileLimitAndBadFilesEndWithTheirTexts) {
  quro_test::TempDir dir;
  // Exactly 32 MiB is read: a picture followed by zeros.
  std::vector<std::uint8_t> exact = png_bytes(2, 2, 0xFF0000FF);
  // 33554432 is 32 × 1024 × 1024. The padding comes after the end of the PNG data, so the file
  // still decodes, and the one byte added next is the only difference between the accepted file
  // and the refused one.
  exact.resize(33554432, 0);
  write_file(dir / "exact.png", exact);
  exact.push_back(0);
  write_file(dir / "over.png", exact);
  write_file(dir / "text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  const auto png = png_bytes(64, 64, 0x10203040);
  write_file(dir / "cut.png", std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)));
  const auto jpeg = jpeg_bytes(64, 64, 0, true);
  write_file(dir / "cut.jpg", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)));
  // At four bytes a pixel, 10000 × 10000 would take 400,000,000 bytes, far past the 128 MB
  // (134,217,728 bytes) named in the expected text. The file itself is tiny, so the limit on file
  // size cannot be what refuses it.
  write_file(dir / "huge.png", png_header_only(10000, 10000));
  write_file(dir / "empty.png", {});

  // The name handed back is the file name without its directory. It becomes the object's name on
  // the board, as the insertion test further down shows.
  auto taken = pictures::load(dir / "exact.png");
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken->name, "exact.png");
  // An empty file gets the same text as one of an unknown format. For the two cut files only the
  // common beginning is listed, since what follows it is the decoder's own wording. The missing
  // file reports the system's message without the decoding prefix.
  const std::pair<std::string, std::string> refused[] = {
      {"over.png", "图片超过 32 MB"},
      {"text.png", "图片无法解码：不支持的图片格式"},
      {"empty.png", "图片无法解码：不支持的图片格式"},
      {"cut.png", "图片无法解码："},
      {"cut.jpg", "图片无法解码："},
      {"huge.png", "图片无法解码：解码需要超过 128 MB 内存"},
      {"missing.png", "No such file or directory"},
  };
  for (const auto& [name, text] : refused) {
    auto result = pictures::load(dir / name);
    ASSERT_FALSE(result) << name;
    EXPECT_TRUE(result.error().starts_with(text)) << name << ": " << result.error();
  }
}

// Inserts a picture file and waits for it.
void insert_picture(BoardHarness& h, const std::filesystem::path& path) {
  // The insertion only begins inside the update. The object, or the notice of a failure, is there
  // once the app has gone idle, so callers may look at the board straight after this helper.
  h.with([&](scene::Board& b, auto& cx) { b.insert_image(path, cx); });
  h.app->run_until_idle();
}

TEST(BoardPictures, InsertionKeepsThePixelsAndPlacesTheObject) {
  quro_test::TempDir dir;
  write_file(dir / "照片.png", png_bytes(1000, 800, 0x00FF00FF));
  BoardHarness h;
  // Both insertions are asked for within one update. The picture is then still being read when the
  // second call comes, which is the state this test needs; running the app in between would end
  // the loading.
  h.with([&](scene::Board& b, auto& cx) {
    b.insert_image(dir / "照片.png", cx);
    EXPECT_EQ(b.notice, "正在读取图片…");
    EXPECT_TRUE(b.loading);
    b.insert_pdf(std::nullopt, std::nullopt, cx);  // ignored while loading
  });
  h.app->run_until_idle();
  auto& b = h.state();
  ASSERT_EQ(b.model.doc.objects.size(), 1u);
  const auto& object = b.model.doc.objects[0];
  EXPECT_EQ(object.name, "照片.png");
  EXPECT_EQ(b.notice, "照片.png");
  // The frame is the placed size from the first test, while the raster below keeps its full
  // 1000×800. What the object measures on the board and what it costs in memory are separate
  // numbers.
  EXPECT_FLOAT_EQ(object.frame.size.x, 600);
  EXPECT_FLOAT_EQ(object.frame.size.y, 479.8828f);
  EXPECT_EQ(b.model.target(), object.id);
  // The object carries only an asset id; the pixels are held by the board in `images` under that
  // id. Its bytes are width × height × 4, here 3,200,000.
  const auto& image = b.images.at(std::get<model::Image>(object.content).asset);
  EXPECT_EQ(image->width, 1000);
  EXPECT_EQ(image->height, 800);
  EXPECT_EQ(b.picture_bytes(), 1000u * 800 * 4);

  // A failed read must leave the document as it was and only replace the notice. `notice_at` being
  // set is checked as well as the text.
  insert_picture(h, dir / "missing.png");
  EXPECT_EQ(b.model.doc.objects.size(), 1u);
  EXPECT_EQ(b.notice, "No such file or directory");
  EXPECT_TRUE(b.notice_at.has_value());
}

// `count` pictures of 2048 × 2048 held as if the cloud scene had put them.
void hold_large(scene::Board& b, std::uint8_t count) {
  // Ids start at 200 to stay clear of the small numbers used elsewhere, and they are cut to one
  // byte, so a count above 56 would wrap round. Each raster takes 2048 × 2048 × 4 = 16,777,216
  // bytes. No object is added to the document, so object counts in the tests are those of the real
  // insertions.
  for (std::uint8_t i = 0; i < count; ++i) {
    b.images[fixed_id(200 + i)] = std::make_shared<const toolkit::Raster>(toolkit::Raster::blank(2048, 2048));
  }
}

TEST(BoardPictures, TheBudgetCountsWhatIsHeld) {
  quro_test::TempDir dir;
  write_file(dir / "dot.png", png_bytes(1, 1, 0xFF0000FF));
  write_file(dir / "full.png", png_bytes(2048, 2048, 0x0000FFFF));
  {
    // Six tiny pictures leave room for a full-size one.
    BoardHarness h;
    // Each of these costs 4 bytes although it is placed at 500×500. Counted at the full-size 16
    // MiB apiece, six of them with the four large ones would already pass 96 MiB and the next
    // insertion would be refused.
    for (int i = 0; i < 6; ++i) insert_picture(h, dir / "dot.png");
    h.with([](scene::Board& b, auto&) { hold_large(b, 4); });
    insert_picture(h, dir / "full.png");
    EXPECT_EQ(h.state().model.doc.objects.size(), 7u);
    // Five large rasters and six dots make 83,886,104 bytes. The large ones held without an object
    // still count and outlive the insertion, so it does not release just whatever the document
    // fails to mention.
    EXPECT_EQ(h.state().picture_bytes(), 5u * 16777216 + 6 * 4);
  }
  {
    // Five held: a sixth full one fits exactly; then nothing more does.
    BoardHarness h;
    h.with([](scene::Board& b, auto&) { hold_large(b, 5); });
    insert_picture(h, dir / "full.png");
    EXPECT_EQ(h.state().model.doc.objects.size(), 1u);
    // Six times 16,777,216 is 100,663,296, which is 96 MiB to the byte, so the limit itself is
    // still allowed. After that even the 4 bytes of the dot are too many.
    EXPECT_EQ(h.state().picture_bytes(), 100663296u);
    // Cleared so that the time found after the next insertion can only have been set by the
    // refusal.
    h.with([](scene::Board& b, auto&) { b.notice_at.reset(); });
    insert_picture(h, dir / "dot.png");
    auto& b = h.state();
    EXPECT_EQ(b.model.doc.objects.size(), 1u);
    EXPECT_EQ(b.notice, "当前课堂图片缓存已达 96 MB，请开启新的课堂");
    EXPECT_TRUE(b.notice_at.has_value());
    EXPECT_EQ(b.images.size(), 6u);
  }
}

TEST(BoardPictures, APictureStaysWhileUndoCanBringItBackAndIsReleasedAfter) {
  quro_test::TempDir dir;
  write_file(dir / "a.png", png_bytes(30, 20, 0xFF0000FF));
  write_file(dir / "b.png", png_bytes(10, 10, 0x00FF00FF));
  BoardHarness h;
  insert_picture(h, dir / "a.png");
  auto& b = h.state();
  // The ids are copied out, because the object they come from leaves the document and returns
  // during the test. The asset id is a separate value from the object's id and is the key into
  // `images`.
  const Uuid a = b.model.doc.objects.at(0).id;
  const Uuid asset = std::get<model::Image>(b.model.doc.objects.at(0).content).asset;

  // Removed, then undone: the picture comes back with its pixels.
  h.with([&](scene::Board& board, auto& cx) { board.remove_object(a, cx); });
  EXPECT_TRUE(b.images.contains(asset));
  h.with([&](scene::Board& board, auto& cx) { board.undo(false, cx); });
  ASSERT_NE(b.model.doc.get(a), nullptr);
  EXPECT_TRUE(b.images.contains(asset));

  // Its insertion undone, it can still be redone; once a new edit clears
  // the redo history nothing refers to it and its bytes are free.
  h.with([&](scene::Board& board, auto& cx) { board.undo(false, cx); });
  EXPECT_EQ(b.model.doc.get(a), nullptr);
  EXPECT_TRUE(b.images.contains(asset));
  // This insertion is the new edit that clears the redo history. What remains is the 10×10 picture
  // alone, 400 bytes, and its single entry in `local_images`.
  insert_picture(h, dir / "b.png");
  EXPECT_FALSE(b.images.contains(asset));
  EXPECT_EQ(b.picture_bytes(), 10u * 10 * 4);
  EXPECT_EQ(b.local_images.size(), 1u);
}

TEST(BoardPictures, SharedPicturesAreSwappedByIdentity) {
  BoardHarness h;
  auto red = std::make_shared<const toolkit::Raster>(toolkit::Raster::blank(2, 2));
  auto blue = std::make_shared<const toolkit::Raster>(toolkit::Raster::blank(3, 3));
  h.with([&](scene::Board& b, auto& cx) { b.shared_images({{fixed_id(1), red}, {fixed_id(2), blue}}, cx); });
  auto& b = h.state();
  EXPECT_EQ(b.images.size(), 2u);
  // The new map replaces the old one as a whole: id 1 is missing from it and is dropped, and id 2
  // now names the red raster. The check below compares pointers, so a board that kept its old
  // raster because the id was known would fail.
  h.with([&](scene::Board& board, auto& cx) { board.shared_images({{fixed_id(2), red}}, cx); });
  EXPECT_FALSE(b.images.contains(fixed_id(1)));
  EXPECT_EQ(b.images.at(fixed_id(2)), red);
  // An empty map releases every shared picture, and `known_images` has to be emptied along with
  // the rasters.
  h.with([&](scene::Board& board, auto& cx) { board.shared_images({}, cx); });
  EXPECT_TRUE(b.images.empty());
  EXPECT_TRUE(b.known_images.empty());
}

TEST(BoardPaint, PdfPagesAndPicturesShowTheirPixels) {
  quro_test::TempDir dir;
  const std::vector<pdf_testing::FixturePage> page{pdf_testing::page_of(424, 600, 0, std::nullopt, pdf_testing::top_left_square(600))};
  write_file(dir / "page.pdf", pdf_testing::make_pdf(page));
  write_file(dir / "red.png", png_bytes(4, 4, 0xFF0000FF));
  BoardHarness h({800, 600});
  h.with([&](scene::Board& b, auto& cx) {
    b.model.set_view({0, 0}, 0.5f);
    b.insert_pdf(dir / "page.pdf", model::XY{20, 20}, cx);
  });
  h.app->run_until_idle();
  insert_picture(h, dir / "red.png");
  h.with([&](scene::Board& b, auto&) {
    b.model.set_target(std::nullopt);
    // At zoom 0.5 and no pan, board position (600, 100) with size 200×200 lands on window pixels
    // (300, 50) to (400, 150). `rewrote_objects` follows because the list was changed directly and
    // not through an edit of the document.
    b.model.doc.objects.back().frame = {{600, 100}, {200, 200}};
    b.model.doc.rewrote_objects();
  });
  h.redraw();
  h.redraw();
  auto& b = h.state();
  ASSERT_EQ(b.pdf_rasters.size(), 1u);
  EXPECT_GT(b.pdf_images_painted, 0u);
  // The page at (10, 10)–(264, 370): its black corner square, white inside.
  EXPECT_EQ(h.rgb_at({16, 16}), 0x000000u);
  EXPECT_EQ(h.rgb_at({120, 200}), 0xFFFFFFu);
  // The picture fills (300, 50)–(400, 150).
  EXPECT_EQ(h.rgb_at({350, 100}), 0xFF0000u);
  // Beyond the picture's right side the board's own ground colour must show, so the picture does
  // not spill out of its frame.
  EXPECT_EQ(h.rgb_at({450, 100}), 0x24282Du);
}

// A picture is resampled once per size it is shown at and then only
// copied, as a page is: a pasted screenshot resampled at each repaint of
// the board under it was most of the board's drawing. The copy follows its
// raster and goes with the picture.
TEST(BoardPaint, APictureIsResampledOncePerSizeAndFollowsItsRaster) {
  quro_test::TempDir dir;
  write_file(dir / "red.png", png_bytes(400, 400, 0xFF0000FF));
  BoardHarness h({800, 600});
  // With a frame 200 wide and a raster 400 wide, the zoom alone decides the copy: 0.5 shows it at
  // 100 pixels, 0.25 at 50, and 2.0 at 400, the raster's own size.
  h.with([](scene::Board& b, auto&) { b.model.set_view({0, 0}, 0.5f); });
  insert_picture(h, dir / "red.png");
  h.with([&](scene::Board& b, auto&) {
    b.model.set_target(std::nullopt);
    b.model.doc.objects.back().frame = {{200, 200}, {200, 200}};
    b.model.doc.rewrote_objects();
  });
  auto& b = h.state();
  const Uuid asset = std::get<model::Image>(b.model.doc.objects.back().content).asset;
  h.redraw();
  ASSERT_TRUE(b.image_scaled.contains(asset));
  const auto first = b.image_scaled.at(asset).scaled;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 100);
  EXPECT_EQ(first->height, 100);
  EXPECT_EQ(h.rgb_at({150, 150}), 0xFF0000u);

  // A repaint with nothing changed. The check after it compares the pointer and not the pixels,
  // since a second resampling would look the same.
  h.with([](scene::Board&, auto& cx) { cx.notify(); });
  h.redraw();
  EXPECT_EQ(b.image_scaled.at(asset).scaled, first) << "the same size reuses the copy";

  h.with([](scene::Board& board, auto& cx) {
    board.model.set_view({0, 0}, 0.25f);
    cx.notify();
  });
  h.redraw();
  EXPECT_EQ(b.image_scaled.at(asset).scaled->width, 50) << "a new zoom, a new copy";

  h.with([](scene::Board& board, auto& cx) {
    board.model.set_view({0, 0}, 2.0f);
    cx.notify();
  });
  h.redraw();
  // The entry stays in the map with a null copy, so code reading `image_scaled` has to allow for
  // null even when the asset is found.
  EXPECT_EQ(b.image_scaled.at(asset).scaled, nullptr) << "at its own size the picture needs no copy";
  EXPECT_EQ(h.rgb_at({500, 500}), 0xFF0000u);

  // Goes back to a zoom that needs a copy. One made from the red raster then exists when the
  // raster is replaced, and painting it by mistake would show.
  h.with([](scene::Board& board, auto& cx) {
    board.model.set_view({0, 0}, 0.25f);
    cx.notify();
  });
  h.redraw();

  // The picture's raster replaced (here: solid blue) shows at once.
  auto blue = toolkit::Raster::blank(400, 400);
  for (std::size_t at = 0; at < blue.pixels.size(); at += 4) {
    blue.pixels[at] = 0xFF;
    blue.pixels[at + 3] = 0xFF;
  }
  h.with([&](scene::Board& board, auto& cx) {
    // The asset id and the size on screen both stay the same, so the copy can only be renewed by
    // noticing that the raster behind it is another one.
    board.images.at(asset) = std::make_shared<const toolkit::Raster>(std::move(blue));
    cx.notify();
  });
  h.redraw();
  EXPECT_EQ(h.rgb_at({75, 75}), 0x0000FFu);

  h.with([](scene::Board& board, auto& cx) {
    board.model.doc.objects.pop_back();
    board.model.doc.rewrote_objects();
    cx.notify();
  });
  h.redraw();
  EXPECT_FALSE(b.image_scaled.contains(asset)) << "a picture no frame shows keeps no copy";
}

// Camera pictures move fifteen times a second and are repainted alone:
// the board beneath such a repaint is painted only where a picture meets
// it, not wherever the bounds of all the repainted areas reach.
TEST(BoardPaint, PicturesRepaintedAlonePaintTheBoardOnlyWhereOneMeetsIt) {
  // The two outer tiles span x 20 to 180 and 620 to 780, on either side of the board's 200 to 600.
  // One box round both would cover the board and repaint it for nothing. The tile at 520 reaches
  // to 680 and so crosses the board's right edge.
  struct Tile {
    float left, top;
  };
  struct Case {
    const char* name;
    std::vector<Tile> tiles;  // 160 by 90 each; the board spans x 200 to 600
    bool board_painted;
  };
  const Case cases[] = {
      {"a tile on either side of the board", {{20, 20}, {620, 480}}, false},
      {"a tile over the board's edge", {{520, 20}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_testing::HeadlessApp app(desktop_testing::square_icons({}));
    auto board = new_board(*app);
    // `picture` and `version` are captured by reference in the view and in `follow`, so assigning
    // to them later changes what the next frame reads without the view being built again.
    auto picture = std::make_shared<const toolkit::Raster>(toolkit::Raster::blank(64, 36));
    std::uint64_t version = 1;
    auto window = desktop_testing::open_view(
        *app, {800, 600}, [&](desktop_testing::FunctionView&, toolkit::Window&, toolkit::Context<desktop_testing::FunctionView>&) {
          auto root = toolkit::div().size_full().relative_position().child(
              toolkit::div().absolute().left(toolkit::px(200)).top(toolkit::px(0)).width(toolkit::px(400)).height_full().child(
                  board));
          for (std::size_t i = 0; i < c.tiles.size(); ++i) {
            root.child(toolkit::div()
                           .absolute()
                           .left(toolkit::px(c.tiles[i].left))
                           .top(toolkit::px(c.tiles[i].top))
                           .width(toolkit::px(160))
                           .height(toolkit::px(90))
                           .child(toolkit::img(picture)
                                      .size_full()
                                      .keep_scaled(toolkit::ElementId("tile-" + std::to_string(i)), version)
                                      .follow([&](toolkit::App&) { return toolkit::LivePicture{picture, version}; })));
          }
          return toolkit::AnyElement(std::move(root));
        });
    app->run_until_idle();
    toolkit::Window& shown = *app->window(window.id());
    // Both counts are taken once the first frames are done, so the checks below see only what the
    // picture update caused.
    const auto frames = shown.frame_count();
    const auto painted = board.read(*app).paint_count;

    picture = std::make_shared<const toolkit::Raster>(toolkit::Raster::blank(64, 36));
    // The new raster has the same size as the old one; the raised version is what tells the kept
    // scaled copy that it is out of date.
    ++version;
    ASSERT_TRUE(window.update(*app, [](desktop_testing::FunctionView&, toolkit::Window&,
                                       toolkit::Context<desktop_testing::FunctionView>& cx) { cx.notify_pictures(); }));
    app->run_until_idle();
    ASSERT_EQ(shown.frame_count(), frames + 1) << "one frame for the pictures";
    ASSERT_TRUE(shown.last_damage().has_value()) << "drawn for the pictures alone";
    // One damaged area per tile, not merged into a single one. The board's paint count then rises
    // by one only where such an area overlaps it.
    ASSERT_EQ(shown.last_damage()->size(), c.tiles.size());
    EXPECT_EQ(board.read(*app).paint_count, painted + (c.board_painted ? 1 : 0));
  }
}

}  // namespace
}  // namespace board_pictures_tests
