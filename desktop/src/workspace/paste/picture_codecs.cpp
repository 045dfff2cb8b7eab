/*
 * Turns encoded picture bytes into packed RGBA pixels, scales them, and encodes them again as PNG
 * or JPEG. The functions stay private to this unit and are reached through one table of function
 * pointers, which quro_picture_engine hands out. Each decoder learns the size from the header,
 * checks it with within_limits, then has its library fill a pixel buffer; the TIFF and BMP paths
 * go through a library buffer first. Library failures become texts in the Result, and unique_ptr
 * guards or explicit calls release library state on early returns. Nothing is shared between
 * calls.
 */
#include "workspace/paste/picture_codecs.h"
#include "workspace/paste/picture_engine.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <algorithm>
#include <cstdlib>

#include <gif_lib.h>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cmath>

namespace workspace::paste::codecs {

using quro_core::fail;
using quro_core::Result;

namespace {


// The decoders other than JPEG get their output buffer here, so the size check comes before the
// allocation. A picture of 8192 × 8192 needs exactly 268435456 bytes and passes; 16384 × 4097 has
// permitted sides but is refused for its bytes. The zero fill means fully transparent, which
// decode_gif relies on for pixels it never paints.
Result<Rgba> blank(Size size) {
  if (!within_limits(size)) return fail(std::string("picture size beyond the limits"));
  Rgba picture;
  picture.width = size.width;
  picture.height = size.height;
  picture.pixels.assign(std::size_t{size.width} * size.height * 4, 0);
  return picture;
}

// --- PNG through libpng's simplified interface, which never jumps ----------

Result<Rgba> decode_png(std::span<const std::uint8_t> bytes, bool size_only, Size* size) {
  // libpng requires the rest of the struct zeroed and the version set before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return fail(std::string("png: ") + image.message);
  }
  const Size found{image.width, image.height};
  if (!within_limits(found)) {
    png_image_free(&image);
    return fail(std::string("picture size beyond the limits"));
  }
  if (size != nullptr) *size = found;
  // An empty Rgba only signals success here; the caller takes the answer from `size`. The read was
  // begun but not finished, so the image must be freed by hand, as on the other early exits.
  if (size_only) {
    png_image_free(&image);
    return Rgba{};
  }
  image.format = PNG_FORMAT_RGBA;
  auto picture = blank(found);
  if (!picture) {
    png_image_free(&image);
    return picture;
  }
  // The null background is allowed because the output format keeps alpha, and a row stride of 0
  // means packed rows, which is how Rgba stores them. A finished read releases libpng's own state,
  // so the success path needs no free.
  if (png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return fail("png: " + message);
  }
  return picture;
}

// --- JPEG: libjpeg reports errors by calling back; the decoder jumps back
// out of it. What the jump passes over lives in this heap state. ----------

struct JpegRead {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  // Set once jpeg_create_decompress has returned, so that the destructor doesn't destroy a
  // decompressor whose creation itself failed.
  bool created = false;
  Rgba out;
  std::vector<std::uint8_t> row;
  ~JpegRead() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// libjpeg requires that its error_exit never returns. The text is formatted into the state before
// the jump, because the code at the setjmp reads it from there.
[[noreturn]] void paste_jpeg_fail(j_common_ptr info) {
  auto* state = static_cast<JpegRead*>(info->client_data);
  (*info->err->format_message)(info, state->message);
  std::longjmp(state->jump, 1);
}

// A file that ends early is damaged, not a picture with a grey bottom.
void paste_jpeg_message(j_common_ptr info, int level) {
  // Negative levels are warnings, the others trace messages. The early-end warning is turned into
  // an error; other warnings are dropped, so decoding goes on after them and nothing is printed.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) paste_jpeg_fail(info);
}

Result<Rgba> decode_jpeg(std::span<const std::uint8_t> bytes, bool size_only, Size* size) {
  auto state = std::make_unique<JpegRead>();
  // The error handlers and client_data go in before jpeg_create_decompress, which keeps both, so
  // an error during creation can already find the state and jump.
  state->info.err = jpeg_std_error(&state->errors);
  state->errors.error_exit = paste_jpeg_fail;
  state->errors.emit_message = paste_jpeg_message;
  state->info.client_data = state.get();
  // Control comes back here with a nonzero value after any libjpeg error below. The `state`
  // pointer is set before this line and not changed after it, so it still holds its value after
  // the jump; the returning unique_ptr then cleans up.
  if (setjmp(state->jump) != 0) return fail(std::string("jpeg: ") + state->message);
  jpeg_create_decompress(&state->info);
  state->created = true;
  // The memory manager exists only after creation, so its limit can't be set earlier. The source
  // set next refers to `bytes` without copying, so they must stay alive until decoding ends.
  state->info.mem->max_memory_to_use = static_cast<long>(kPixelBytes);
  jpeg_mem_src(&state->info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&state->info, TRUE);
  const Size found{state->info.image_width, state->info.image_height};
  if (!within_limits(found)) return fail(std::string("picture size beyond the limits"));
  if (size != nullptr) *size = found;
  if (size_only) return Rgba{};
  // Reading the header sets default output parameters, so this choice must come after it and
  // before jpeg_start_decompress. The libjpeg-turbo extension writes four bytes per pixel with
  // alpha 255, giving Rgba's layout directly.
  state->info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&state->info);
  // No local with a destructor may live across a jump: the pixels go
  // straight into the state.
  if (!within_limits({state->info.output_width, state->info.output_height})) {
    return fail(std::string("picture size beyond the limits"));
  }
  state->out.width = state->info.output_width;
  state->out.height = state->info.output_height;
  state->out.pixels.assign(std::size_t{state->out.width} * state->out.height * 4, 0);
  const std::size_t stride = std::size_t{state->out.width} * 4;
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the next
  // row. With a width of 100 the stride is 400, so row 3 starts at byte 1200.
  while (state->info.output_scanline < state->info.output_height) {
    JSAMPROW line = state->out.pixels.data() + stride * state->info.output_scanline;
    jpeg_read_scanlines(&state->info, &line, 1);
  }
  jpeg_finish_decompress(&state->info);
  return std::move(state->out);
}

// --- GIF: the first frame over transparent pixels --------------------------

struct GifSource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// Called by giflib for its input. At the end of the data it returns fewer bytes than wanted, which
// giflib treats as a read failure. `at` never passes the end, so the subtraction can't wrap.
int gif_read(GifFileType* file, GifByteType* into, int wanted) {
  auto* source = static_cast<GifSource*>(file->UserData);
  const std::size_t left = source->bytes.size() - source->at;
  const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(wanted, 0)));
  std::memcpy(into, source->bytes.data() + source->at, count);
  source->at += count;
  return static_cast<int>(count);
}

struct GifClose {
  void operator()(GifFileType* file) const {
    int error = 0;
    DGifCloseFile(file, &error);
  }
};

Result<Rgba> decode_gif(std::span<const std::uint8_t> bytes) {
  // Must outlive `file`, which keeps a pointer to it. Locals are destroyed in reverse order, so
  // the GIF is closed first.
  GifSource source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifClose> file(DGifOpen(&source, gif_read, &error));
  if (!file) return fail(std::string("gif: ") + GifErrorString(error));
  const Size screen{static_cast<std::uint32_t>(std::max(file->SWidth, 0)), static_cast<std::uint32_t>(std::max(file->SHeight, 0))};
  // The screen bounds every frame; nothing larger is decoded.
  if (!within_limits(screen)) return fail(std::string("picture size beyond the limits"));
  // Slurping reads the whole file into SavedImages, later frames included, although only the first
  // is drawn. A file without frames fails here too, so index 0 exists below.
  if (DGifSlurp(file.get()) != GIF_OK || file->ImageCount < 1) {
    return fail(std::string("gif: ") + GifErrorString(file->Error));
  }
  const SavedImage& frame = file->SavedImages[0];
  const GifImageDesc& desc = frame.ImageDesc;
  // A frame's own colour map takes precedence over the one shared by the file.
  const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : file->SColorMap;
  if (colours == nullptr || frame.RasterBits == nullptr) return fail(std::string("gif: no colour map"));
  GraphicsControlBlock control{};
  // This value is -1, which no palette index equals. A frame without a graphics control block
  // therefore has no transparent index, and the result of the next call can be ignored.
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  (void)DGifSavedExtensionToGCB(file.get(), 0, &control);
  auto picture = blank(screen);
  if (!picture) return picture;
  // The frame may be smaller than the screen or hang over its edge, so each pixel is shifted by
  // the frame's offset and clipped. On a screen 10 wide, a frame at Left 8 with Width 4 paints
  // columns 8 and 9 and skips 10 and 11.
  for (int y = 0; y < desc.Height; ++y) {
    const int sy = desc.Top + y;
    if (sy < 0 || sy >= static_cast<int>(screen.height)) continue;
    for (int x = 0; x < desc.Width; ++x) {
      const int sx = desc.Left + x;
      if (sx < 0 || sx >= static_cast<int>(screen.width)) continue;
      const int index = frame.RasterBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(desc.Width) + static_cast<std::size_t>(x)];
      // A skipped pixel keeps the transparent zero from blank. The second test also keeps an index
      // beyond the colour map from reading past its end.
      if (index == control.TransparentColor || index >= colours->ColorCount) continue;
      const GifColorType& colour = colours->Colors[index];
      std::uint8_t* px = picture->pixels.data() + (static_cast<std::size_t>(sy) * screen.width + static_cast<std::size_t>(sx)) * 4;
      px[0] = colour.Red;
      px[1] = colour.Green;
      px[2] = colour.Blue;
      px[3] = 255;
    }
  }
  return picture;
}

// --- WebP ----------------------------------------------------------------------

Result<Rgba> decode_webp(std::span<const std::uint8_t> bytes) {
  int width = 0;
  int height = 0;
  if (WebPGetInfo(bytes.data(), bytes.size(), &width, &height) == 0) return fail(std::string("webp: not readable"));
  auto picture = blank({static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))});
  if (!picture) return picture;
  // The decoder is told the buffer's size and the bytes per row, and returns null if the picture
  // doesn't fit or its data is damaged.
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), picture->pixels.data(), picture->pixels.size(),
                         static_cast<int>(picture->width) * 4) == nullptr) {
    return fail(std::string("webp: cannot decode"));
  }
  return picture;
}

// --- TIFF from memory, its messages kept out of the process's stderr -------

struct TiffSource {
  std::span<const std::uint8_t> bytes;
  toff_t at = 0;
};

// A seek may leave `at` beyond the end. That is tested before the subtraction, which would
// otherwise wrap to a huge count; such a read returns 0, as at the end of a file.
tmsize_t tiff_read(thandle_t handle, void* into, tmsize_t wanted) {
  auto* source = static_cast<TiffSource*>(handle);
  if (wanted < 0 || source->at >= source->bytes.size()) return 0;
  const std::size_t count = std::min<std::size_t>(source->bytes.size() - source->at, static_cast<std::size_t>(wanted));
  std::memcpy(into, source->bytes.data() + source->at, count);
  source->at += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = source->at;
  if (whence == SEEK_END) base = source->bytes.size();
  // Offsets are unsigned, so a backward seek arrives as a wrapped value and the addition wraps it
  // back: from 100, an offset of -8 gives 92. The position isn't checked here, since tiff_read
  // handles one past the end.
  source->at = base + offset;
  return source->at;
}
// There is nothing to close: the bytes belong to decode_tiff's caller.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }
// Returning 1 tells libtiff the message has been handled, so it doesn't pass it on to the
// process-wide handler.
int tiff_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct TiffOptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

Result<Rgba> decode_tiff(std::span<const std::uint8_t> bytes) {
  TiffSource source{bytes};
  std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return fail(std::string("tiff: no memory"));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_quiet, nullptr);
  // Caps each single allocation libtiff makes for this file, not their sum. The options must be
  // complete before the open call, which takes them.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kPixelBytes));
  // The "m" in the mode turns memory mapping off, which is why the two mapping callbacks can be
  // null. `source` is declared earlier and so outlives the handle that reads through it.
  std::unique_ptr<TIFF, TiffClose> tiff(TIFFClientOpenExt("paste", "rm", &source, tiff_read, tiff_write, tiff_seek, tiff_close,
                                                          tiff_size, nullptr, nullptr, options.get()));
  if (!tiff) return fail(std::string("tiff: not readable"));
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
    return fail(std::string("tiff: no size"));
  }
  auto picture = blank({width, height});
  if (!picture) return picture;
  // ABGR words in host order, which on a little-endian machine are the
  // bytes R, G, B, A.
  std::vector<std::uint32_t> words(std::size_t{width} * height);
  // The orientation is given because libtiff's plain call puts the bottom row first, while Rgba
  // starts with the top one.
  if (TIFFReadRGBAImageOriented(tiff.get(), width, height, words.data(), ORIENTATION_TOPLEFT, 0) != 1) {
    return fail(std::string("tiff: cannot decode"));
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t word = words[i];
    std::uint8_t* px = picture->pixels.data() + i * 4;
    px[0] = static_cast<std::uint8_t>(TIFFGetR(word));
    px[1] = static_cast<std::uint8_t>(TIFFGetG(word));
    px[2] = static_cast<std::uint8_t>(TIFFGetB(word));
    const std::uint32_t alpha = TIFFGetA(word);
    px[3] = static_cast<std::uint8_t>(alpha);
    // TIFFReadRGBAImage premultiplies associated alpha; take it back out.
    if (alpha != 0 && alpha != 255) {
      // Divides by alpha with rounding: a stored 64 at alpha 128 becomes (64 × 255 + 64) ÷ 128 =
      // 128. The cap at 255 covers a colour larger than its alpha, which would otherwise overflow
      // the byte. Alpha 0 is left out to avoid dividing by zero, and 255 would change nothing.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (px[c] * 255u + alpha / 2) / alpha));
    }
  }
  return picture;
}

// --- BMP through stb_image ------------------------------------------------------

struct StbFree {
  void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

// Assembles up to four bytes, lowest first: 0x28, 0x01 give 0x0128, which is 296. There is no
// bounds check, so the caller must ensure that `at + count` lies within the bytes.
std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

// stb_image reads past the end of a cut BMP as zeros: an uncompressed one
// must hold all the rows its header names.
bool bmp_complete(std::span<const std::uint8_t> bytes) {
  // The furthest field read below is the four bytes at 30, so 34 bytes cover them all.
  if (bytes.size() < 34) return false;
  const std::uint32_t compression = little_endian(bytes, 30, 4);
  if (compression != 0 && compression != 3) return true;  // run lengths: stb checks as it goes
  const std::uint64_t offset = little_endian(bytes, 10, 4);
  const auto width = static_cast<std::int32_t>(little_endian(bytes, 18, 4));
  const auto height = static_cast<std::int32_t>(little_endian(bytes, 22, 4));
  const std::uint64_t bits = little_endian(bytes, 28, 2);
  // BMP rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, and (72 + 31) ÷ 32
  // × 4 gives 12 bytes. With pixels starting at 54 and two rows, the file must hold 78 bytes. A
  // negative height marks rows stored top first, hence the absolute values, taken in 64 bits
  // because the lowest 32-bit value has no positive counterpart.
  const std::uint64_t stride = (std::uint64_t{static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(width)))} * bits + 31) / 32 * 4;
  const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(height)));
  return offset + stride * rows <= bytes.size();
}

Result<Rgba> decode_bmp(std::span<const std::uint8_t> bytes) {
  // stb_image takes the length as an int, so a larger span would be cut by the casts below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return fail(std::string("bmp: too large"));
  if (!bmp_complete(bytes)) return fail(std::string("bmp: cut short"));
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0) return fail(std::string("bmp: not readable"));
  auto picture = blank({static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))});
  if (!picture) return picture;
  // The final 4 makes stb_image deliver RGBA whatever the file holds. The size is compared again
  // because the copy below takes as many bytes as the header's size promised.
  std::unique_ptr<unsigned char, StbFree> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 4));
  if (!pixels || static_cast<std::uint32_t>(width) != picture->width || static_cast<std::uint32_t>(height) != picture->height) {
    return fail(std::string("bmp: cannot decode"));
  }
  std::memcpy(picture->pixels.data(), pixels.get(), picture->pixels.size());
  return picture;
}


Result<Size> read_picture_size(std::span<const std::uint8_t> bytes, Format format) {
  Size size;
  // Starts as a failure, which stays in place for formats other than the two handled below.
  Result<Rgba> read = fail(std::string("only PNG and JPEG sizes are read"));
  if (format == Format::Png) read = decode_png(bytes, true, &size);
  if (format == Format::Jpeg) read = decode_jpeg(bytes, true, &size);
  if (!read) return fail(read.error());
  return size;
}

Result<Rgba> decode_picture(std::span<const std::uint8_t> bytes, Format format) {
  switch (format) {
    case Format::Png:
      return decode_png(bytes, false, nullptr);
    case Format::Jpeg:
      return decode_jpeg(bytes, false, nullptr);
    case Format::Gif:
      return decode_gif(bytes);
    case Format::Webp:
      return decode_webp(bytes);
    case Format::Tiff:
      return decode_tiff(bytes);
    case Format::Bmp:
      return decode_bmp(bytes);
  }
  return fail(std::string("unknown format"));
}

// Only shrinks. With `longest` 2048, 3000 × 2000 has a scale of about 0.683 and becomes 2048 ×
// 1365. A side that would round to 0 is kept at 1, so 5000 × 1 becomes 2048 × 1.
Result<Rgba> fit_picture(Rgba picture, std::uint32_t longest) {
  const std::uint32_t longer = std::max(picture.width, picture.height);
  if (longer <= longest) return picture;
  const double scale = static_cast<double>(longest) / longer;
  auto side = [&](std::uint32_t value) {
    return static_cast<std::uint32_t>(std::max(1.0, std::min<double>(longest, std::round(value * scale))));
  };
  Rgba out;
  out.width = side(picture.width);
  out.height = side(picture.height);
  out.pixels.assign(std::size_t{out.width} * out.height * 4, 0);
  // The arguments 4, 3, 0 mean four channels, alpha in channel 3, and colours not premultiplied.
  // The resizer then weights colours by alpha, so hidden colours of transparent pixels don't bleed
  // into visible edges.
  if (stbir_resize_uint8_generic(picture.pixels.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                                 static_cast<int>(picture.width * 4), out.pixels.data(), static_cast<int>(out.width),
                                 static_cast<int>(out.height), static_cast<int>(out.width * 4), 4, 3, 0, STBIR_EDGE_CLAMP,
                                 STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr) == 0) {
    return fail(std::string("resize failed"));
  }
  return out;
}

Result<std::vector<std::uint8_t>> write_png(const Rgba& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGBA;
  // An opaque picture is written as RGB: a quarter smaller before deflate.
  const std::uint8_t* pixels = picture.pixels.data();
  std::vector<std::uint8_t> rgb;
  bool opaque = true;
  // Looks at each alpha byte and stops at the first that isn't 255; one such pixel keeps the whole
  // picture RGBA.
  for (std::size_t i = 3; i < picture.pixels.size() && opaque; i += 4) opaque = picture.pixels[i] == 255;
  if (opaque) {
    rgb.resize(picture.pixels.size() / 4 * 3);
    for (std::size_t i = 0, j = 0; i < picture.pixels.size(); i += 4, j += 3) std::memcpy(&rgb[j], &picture.pixels[i], 3);
    image.format = PNG_FORMAT_RGB;
    pixels = rgb.data();
  }
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed. The second call writes into a buffer
  // of that size and sets `size` to the bytes written, to which the vector is then trimmed.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr) == 0) {
    return fail(std::string("png: ") + image.message);
  }
  std::vector<std::uint8_t> out(size);
  if (png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr) == 0) {
    return fail(std::string("png: ") + image.message);
  }
  out.resize(size);
  return out;
}


struct JpegWrite {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> row;
  ~JpegWrite() {
    if (created) jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

[[noreturn]] void paste_jpeg_write_fail(j_common_ptr info) {
  auto* state = static_cast<JpegWrite*>(info->client_data);
  (*info->err->format_message)(info, state->message);
  std::longjmp(state->jump, 1);
}


Result<std::vector<std::uint8_t>> write_jpeg(const Rgba& picture, int quality) {
  auto state = std::make_unique<JpegWrite>();
  state->info.err = jpeg_std_error(&state->errors);
  state->errors.error_exit = paste_jpeg_write_fail;
  state->info.client_data = state.get();
  // Allocated before the setjmp, so no vector work happens in the part that libjpeg may jump out
  // of. It holds one RGB row and is reused for each.
  state->row.resize(std::size_t{picture.width} * 3);
  if (setjmp(state->jump) != 0) return fail(std::string("jpeg: ") + state->message);
  jpeg_create_compress(&state->info);
  state->created = true;
  jpeg_mem_dest(&state->info, &state->buffer, &state->size);
  state->info.image_width = picture.width;
  state->info.image_height = picture.height;
  state->info.input_components = 3;
  state->info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so this follows it; they also reset the
  // quality, so jpeg_set_quality comes after.
  jpeg_set_defaults(&state->info);
  jpeg_set_quality(&state->info, quality, TRUE);
  jpeg_start_compress(&state->info, TRUE);
  while (state->info.next_scanline < state->info.image_height) {
    const std::uint8_t* in = picture.pixels.data() + std::size_t{state->info.next_scanline} * picture.width * 4;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const unsigned alpha = in[x * 4 + 3];
      for (int c = 0; c < 3; ++c) {
        // For a channel of 100 at alpha 128 this is (12800 + 32385) ÷ 255 = 177. Alpha 255 returns
        // the channel unchanged and alpha 0 gives pure white.
        state->row[x * 3 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>((in[x * 4 + static_cast<std::size_t>(c)] * alpha + 255 * (255 - alpha)) / 255);
      }
    }
    JSAMPROW line = state->row.data();
    jpeg_write_scanlines(&state->info, &line, 1);
  }
  jpeg_finish_compress(&state->info);
  // The buffer and its size are final only after jpeg_finish_compress. The bytes are copied out
  // because the state keeps ownership of the buffer.
  return std::vector<std::uint8_t>(state->buffer, state->buffer + state->size);
}

}  // namespace

constexpr Engine kEngine{.read_size = read_picture_size,
                         .decode = decode_picture,
                         .fit = fit_picture,
                         .encode_png = write_png,
                         .encode_jpeg = write_jpeg};

}  // namespace workspace::paste::codecs

// C linkage keeps the name unmangled, because the module is searched for this exact name as text.
// The table is static, so the pointer stays valid as long as the code holding it is loaded.
extern "C" const workspace::paste::codecs::Engine* quro_picture_engine() { return &workspace::paste::codecs::kEngine; }
