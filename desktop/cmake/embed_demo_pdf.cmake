# Writes OUTPUT, a C++ source that defines pdf::demo_document() over the
# bytes of INPUT (the demo PDF), so the program carries the document.
#   cmake -DINPUT=demo.pdf -DOUTPUT=demo_bytes.cpp -P embed_demo_pdf.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.part" "// Generated from the demo PDF by embed_demo_pdf.cmake; do not edit.
#include <cstdint>
#include <span>

namespace pdf {
namespace {
const std::uint8_t kDemoDocument[${size}] = {
  ${bytes}
};
}  // namespace

std::span<const std::uint8_t> demo_document() { return kDemoDocument; }
}  // namespace pdf
")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
