/*
 * Turns PNG or JPEG bytes into premultiplied BGRA rasters of bounded size, and computes the sizes
 * at which pictures are kept and placed. A load reads the file under a byte limit, then decode
 * hands the bytes to decode_within, which picks a decoder by the leading bytes. Each decoder
 * checks the header's dimensions before allocating pixels, and a result larger than the box is
 * area-averaged down. Failures travel as a Fault with a kind until decode reduces them to their
 * message. The functions share no mutable state.
 */
#include "scene/board/pictures.h"

#include <fcntl.h>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "kit/files.h"
#include "kit/text.h"

namespace scene::pictures {

namespace {

constexpr const char* kTooLarge = "图片超过 32 MB";

std::string picture_errno_text(int error) { return std::generic_category().message(error); }

// The size from stat refuses a large regular file before it is opened. It cannot be the sole
// check, since a file may grow afterwards and a device may report no size, so the read carries the
// same limit.
quro_core::Result<std::string> picture_read_file(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return quro_core::fail(picture_errno_text(errno));
  if (static_cast<std::uint64_t>(status.st_size) > kFileLimit) return quro_core::fail(kTooLarge);
  // Non-blocking: a FIFO in the file's place ends the read instead of
  // waiting for a writer; a device stops at the limit.
  quro_core::kit::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return quro_core::fail(picture_errno_text(errno));
  auto bytes = quro_core::kit::read_all(file.get(), kFileLimit);
  // The limit error is recognised by its exact text; if read_all words it differently, the raw
  // text reaches the caller instead of kTooLarge.
  if (!bytes) return quro_core::fail(bytes.error() == "too large" ? std::string(kTooLarge) : bytes.error());
  return bytes;
}

// Judged from the header, before a pixel is decoded.
std::expected<void, Fault> picture_check_size(std::uint64_t width, std::uint64_t height, std::uint32_t max_side) {
  // Also protects the later scaling, which divides by both sides.
  if (width == 0 || height == 0) return std::unexpected(Fault{FaultKind::Damaged, "图片无法解码：图片尺寸为 0"});
  if (width > max_side || height > max_side) {
    return std::unexpected(Fault{FaultKind::Limit, fmt::format("图片无法解码：图片边长超过 {} 像素", max_side)});
  }
  // Four bytes per pixel, hence the division. The product is taken in 64 bits, where two 32-bit
  // sides cannot overflow, and a picture exactly at the limit passes.
  if (width * height > kDecodeLimit / 4) {
    return std::unexpected(Fault{FaultKind::Limit, "图片无法解码：解码需要超过 128 MB 内存"});
  }
  return {};
}

Fault picture_damaged(const char* text) { return Fault{FaultKind::Damaged, std::string("图片无法解码：") + text}; }

// Straight RGBA rows into premultiplied BGRA, in place: each colour times
// alpha divided by 255, the remainder dropped.
void picture_premultiply_rgba(std::vector<std::uint8_t>& pixels) {
  // All four bytes are read before any is written, because red and blue swap places. RGBA (200,
  // 100, 50, 128) becomes BGRA (25, 50, 100, 128): 50 × 128 / 255 is 25.09, cut to 25. Alpha
  // itself is left as it was.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned r = pixels[i];
    const unsigned g = pixels[i + 1];
    const unsigned b = pixels[i + 2];
    const unsigned a = pixels[i + 3];
    pixels[i] = static_cast<std::uint8_t>(b * a / 255);
    pixels[i + 1] = static_cast<std::uint8_t>(g * a / 255);
    pixels[i + 2] = static_cast<std::uint8_t>(r * a / 255);
  }
}

struct PictureRgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // premultiplied BGRA
};

std::expected<PictureRgba, Fault> picture_decode_png(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Frees libpng's read state on every return path. Error returns copy image.message into the
  // Fault before this destructor runs.
  struct Release {
    png_image* image;
    ~Release() { png_image_free(image); }
  } release{&image};
  // Parses the header only, which is enough to judge the dimensions before the pixel buffer is
  // allocated.
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return std::unexpected(picture_damaged(image.message));
  }
  if (auto fits = picture_check_size(image.width, image.height, max_side); !fits) return std::unexpected(fits.error());
  // Must come after the header read, which fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which derives the byte count from it.
  image.format = PNG_FORMAT_RGBA;
  PictureRgba out{image.width, image.height, {}};
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, the layout picture_premultiply_rgba and
  // picture_reduce expect. No background colour is needed because the output keeps its alpha.
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    return std::unexpected(picture_damaged(image.message));
  }
  picture_premultiply_rgba(out.pixels);
  return out;
}

// libjpeg reports errors by calling back; the decoder jumps back out of it.
// Everything that the jump passes over lives in this heap state, never in
// automatic variables changed after setjmp.
struct JpegState {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  // Stays false until jpeg_create_decompress has returned, so the destructor does not destroy a
  // decompressor that was not set up.
  bool created = false;
  PictureRgba out;
  ~JpegState() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Installed as error_exit, which libjpeg requires not to return. The text is formatted into the
// heap state first, so it is still there after the jump.
[[noreturn]] void picture_jpeg_fail(j_common_ptr info) {
  auto* state = static_cast<JpegState*>(info->client_data);
  (*info->err->format_message)(info, state->message);
  std::longjmp(state->jump, 1);
}

// A file that ends early is damaged, not a picture with a grey bottom.
void picture_jpeg_message(j_common_ptr info, int level) {
  // Negative levels are warnings and the rest are trace output. Other than a premature end, both
  // are ignored and decoding carries on.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) picture_jpeg_fail(info);
}

std::expected<PictureRgba, Fault> picture_decode_jpeg(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  auto state = std::make_unique<JpegState>();
  state->info.err = jpeg_std_error(&state->errors);
  state->errors.error_exit = picture_jpeg_fail;
  state->errors.emit_message = picture_jpeg_message;
  // The callbacks find their state through this pointer. It can be set before
  // jpeg_create_decompress, which clears the struct but preserves err and client_data.
  state->info.client_data = state.get();
  // Has to be armed before the first libjpeg call that can fail. After a jump, control resumes
  // here with a non-zero value, and the unique_ptr, unchanged since, releases the decompressor on
  // return.
  if (setjmp(state->jump) != 0) return std::unexpected(picture_damaged(state->message));
  jpeg_create_decompress(&state->info);
  state->created = true;
  // The memory manager exists only once the decompressor is created, so this cap cannot be set
  // earlier.
  state->info.mem->max_memory_to_use = static_cast<long>(kDecodeLimit);
  jpeg_mem_src(&state->info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&state->info, TRUE);
  if (auto fits = picture_check_size(state->info.image_width, state->info.image_height, max_side); !fits) {
    return std::unexpected(fits.error());
  }
  // Reading the header chooses a default output colour space, so the override belongs between that
  // call and jpeg_start_decompress, which fixes the conversion. The fourth byte is filled with
  // 255.
  state->info.out_color_space = JCS_EXT_BGRA;  // opaque: premultiplied already
  jpeg_start_decompress(&state->info);
  state->out.width = state->info.output_width;
  state->out.height = state->info.output_height;
  const std::size_t row = static_cast<std::size_t>(state->out.width) * 4;
  state->out.pixels.resize(row * state->out.height);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the next
  // destination row.
  while (state->info.output_scanline < state->info.output_height) {
    JSAMPROW line = state->out.pixels.data() + row * state->info.output_scanline;
    jpeg_read_scanlines(&state->info, &line, 1);
  }
  jpeg_finish_decompress(&state->info);
  return std::move(state->out);
}

// Area averaging along one axis: output pixel i covers source positions
// [i × scale, (i + 1) × scale), each source pixel weighted by its overlap.
struct PictureTap {
  std::size_t first = 0;
  std::vector<float> weights;
};

// Weights for one output pixel sum to 1 up to rounding. Reducing 5 to 2 gives a scale of 2.5:
// output 0 starts at source 0 with weights 0.4, 0.4, 0.2, and output 1 starts at source 2 with
// 0.2, 0.4, 0.4, so source pixel 2 is shared.
std::vector<PictureTap> picture_taps(std::uint32_t from, std::uint32_t to) {
  std::vector<PictureTap> taps(to);
  const double scale = static_cast<double>(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double start = i * scale;
    // Clamped because the multiplication can round to slightly past the last source pixel.
    const double end = std::min<double>((i + 1) * scale, from);
    auto first = static_cast<std::size_t>(start);
    taps[i].first = first;
    for (std::size_t j = first; static_cast<double>(j) < end && j < from; ++j) {
      const double overlap = std::min<double>(static_cast<double>(j + 1), end) - std::max<double>(static_cast<double>(j), start);
      taps[i].weights.push_back(static_cast<float>(overlap / (end - start)));
    }
  }
  return taps;
}

// Works in two passes: a source row is averaged across into `line`, then rows are blended down
// into `sum`. Averaging premultiplied values keeps the colour of transparent pixels from bleeding
// into visible ones.
PictureRgba picture_reduce(const PictureRgba& source, Size to) {
  const auto columns = picture_taps(source.width, to.width);
  const auto rows = picture_taps(source.height, to.height);
  PictureRgba out{to.width, to.height, std::vector<std::uint8_t>(static_cast<std::size_t>(to.width) * to.height * 4)};
  std::vector<float> line(static_cast<std::size_t>(to.width) * 4);
  std::vector<float> sum(line.size());
  // No row is held yet. Remembering the last reduced row pays off where a source row straddles two
  // output rows: it is the last tap of one and the first of the next, and is reduced once.
  std::size_t line_row = SIZE_MAX;
  auto reduce_row = [&](std::size_t y) {
    if (line_row == y) return;
    line_row = y;
    const std::uint8_t* in = source.pixels.data() + y * source.width * 4;
    for (std::uint32_t x = 0; x < to.width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const PictureTap& tap = columns[x];
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const std::uint8_t* p = in + (tap.first + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += tap.weights[k] * p[c];
      }
      for (int c = 0; c < 4; ++c) line[x * 4 + c] = acc[c];
    }
  };
  for (std::uint32_t y = 0; y < to.height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    const PictureTap& tap = rows[y];
    for (std::size_t k = 0; k < tap.weights.size(); ++k) {
      reduce_row(tap.first + k);
      const float w = tap.weights[k];
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += w * line[i];
    }
    std::uint8_t* o = out.pixels.data() + static_cast<std::size_t>(y) * to.width * 4;
    // Float error can push a sum just outside the byte range, where the cast would wrap around.
    for (std::size_t i = 0; i < sum.size(); ++i) o[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[i]), 0L, 255L));
  }
  return out;
}

// A very thin picture would round to a side of 0, so the result is at least 1; the upper bound
// keeps the conversion to 32 bits defined.
std::uint32_t picture_side(double value) {
  const double rounded = std::round(value);
  return rounded < 1 ? 1u : static_cast<std::uint32_t>(std::min<double>(rounded, 4294967295.0));
}

}  // namespace

// The smaller ratio wins, so both sides fit and the proportions hold up to rounding. In a 2000 ×
// 2000 box, 4000 × 1000 becomes 2000 × 500, and 100 × 50 is enlarged to 2000 × 1000. Width and
// height must not be 0.
Size fit_within(std::uint32_t width, std::uint32_t height, Size box) {
  const double r = std::min(static_cast<double>(box.width) / width, static_cast<double>(box.height) / height);
  return {picture_side(width * r), picture_side(height * r)};
}

Size fitted_size(std::uint32_t width, std::uint32_t height) {
  return fit_within(width, height, {static_cast<std::uint32_t>(kLongSide), static_cast<std::uint32_t>(kLongSide)});
}

// Unlike fitted_size, leaves a picture that already fits at its own size instead of enlarging it.
Size kept_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kLongSide && height <= kLongSide) return {width, height};
  return fitted_size(width, height);
}

Placed placed_size(Size fitted) {
  const auto w = static_cast<float>(fitted.width);
  const auto h = static_cast<float>(fitted.height);
  const float s = std::min({600.0f / w, 500.0f / h, 1.0f});
  return {w * s, h * s};
}

std::expected<Decoded, Fault> decode_within(std::span<const std::uint8_t> bytes, Size box, std::uint32_t max_side) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  // This error stands unless a signature below matches, which covers empty and very short input as
  // well.
  std::expected<PictureRgba, Fault> decoded =
      std::unexpected(Fault{FaultKind::Format, "图片无法解码：不支持的图片格式"});
  // The length test comes first because std::equal reads as many input bytes as the signature has.
  if (bytes.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), bytes.begin())) {
    decoded = picture_decode_png(bytes, max_side);
  } else if (bytes.size() >= sizeof kJpeg && std::equal(std::begin(kJpeg), std::end(kJpeg), bytes.begin())) {
    decoded = picture_decode_jpeg(bytes, max_side);
  }
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  Decoded out;
  out.original = {decoded->width, decoded->height};
  const bool fits = decoded->width <= box.width && decoded->height <= box.height;
  // A picture within the box is moved without copying its pixels. Otherwise at least one side
  // exceeds the box, so the ratio from fit_within is below 1 and this reduces.
  PictureRgba held = fits ? std::move(*decoded) : picture_reduce(*decoded, fit_within(decoded->width, decoded->height, box));
  out.raster.width = static_cast<int>(held.width);
  out.raster.height = static_cast<int>(held.height);
  out.raster.stride = static_cast<int>(held.width) * 4;
  out.raster.pixels = std::move(held.pixels);
  return out;
}

quro_core::Result<Picture> decode(std::span<const std::uint8_t> bytes) {
  const auto side = static_cast<std::uint32_t>(kLongSide);
  // The largest 32-bit value switches off the side limit in effect, leaving the pixel count as the
  // bound on decoding.
  auto decoded = decode_within(bytes, {side, side}, std::numeric_limits<std::uint32_t>::max());
  if (!decoded) return quro_core::fail(std::move(decoded.error().message));
  Picture picture;
  // Computed from the original size, not from the raster: a small picture keeps its few pixels in
  // the raster while `fitted` holds the enlarged size, so the two can differ.
  picture.fitted = fitted_size(decoded->original.width, decoded->original.height);
  picture.raster = std::move(decoded->raster);
  return picture;
}

quro_core::Result<Picture> load(const std::filesystem::path& path) {
  QURO_TRY(auto bytes, picture_read_file(path));
  QURO_TRY(auto picture, decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  // A file name may hold bytes that are not UTF-8. After replacement the name is valid text but
  // may no longer lead back to the file.
  picture.name = quro_core::kit::replace_invalid_utf8(path.filename().string());
  return picture;
}

}  // namespace scene::pictures
