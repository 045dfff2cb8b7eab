// Small decoders the tests use to read what the code under test compressed.
#pragma once

#include <string>
#include <string_view>

namespace quro_test {

// The bytes of one gzip member (of at most 64 MiB, with nothing after it),
// or a text in angle brackets that names the failure (so a comparison shows
// it).
std::string gunzip(std::string_view bytes);

}  // namespace quro_test
