#include "workspace/library/picture.h"

#include "scene/board/pictures.h"

namespace workspace::library {

quro_core::Result<Picture> picture(std::span<const std::uint8_t> bytes, std::uint32_t max_width,
                                   std::uint32_t max_height) {
  auto decoded = scene::pictures::decode_within(bytes, {max_width, max_height}, kPictureSideLimit);
  if (!decoded) {
    return quro_core::fail(decoded.error().kind == scene::pictures::FaultKind::Format ? "图片格式无效"
                                                                                       : "图片解码失败或超出限制");
  }
  return pdf::into_image(std::move(decoded->raster));
}

quro_core::Result<Picture> picture(std::string_view bytes, std::uint32_t max_width, std::uint32_t max_height) {
  return picture(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), max_width, max_height);
}

}  // namespace workspace::library
