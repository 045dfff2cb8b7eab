// The zlib wrapper: realtime's capped compression and its bound, the
// UserSig's level-6 stream, gzip for diagnostics uploads, and inflating with
// a cap in both formats.
#include "kit/zlib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/hex.h"
#include "kit/random.h"

namespace {

namespace zlib = quro_core::kit::zlib;
using zlib::Format;
using zlib::InflateFailure;
using zlib::Trailing;

std::string from_hex(std::string_view text) { return quro_core::kit::hex_decode(text).value(); }

// zlib's own one-shot compress2, an oracle independent of the wrapper.
std::string compress2_at(std::string_view text, int level) {
  uLongf length = compressBound(static_cast<uLong>(text.size()));
  std::string packed(length, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                      reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), level),
            Z_OK);
  packed.resize(length);
  return packed;
}

std::string log_lines(int count) {
  std::string text;
  for (int index = 0; index < count; ++index) {
    text += "{\"event\":\"media-frames\",\"n\":" + std::to_string(index) + "}\n";
  }
  return text;
}

// The size check of realtime messages skips compressing text whose bound
// fits; the bound must hold for the worst input, random bytes, that zlib
// can only store. At the exact size the cap is met; one byte less is refused.
TEST(Zlib, CompressBoundHoldsForIncompressibleBytes) {
  quro_core::kit::SeededRandom random{7};
  for (const std::size_t length : {0u, 1u, 100u, 65'536u, 1'000'003u}) {
    SCOPED_TRACE(length);
    const std::string bytes = random.bytes(length);
    const auto compressed = zlib::compress_fast(bytes, 1u << 30);
    ASSERT_TRUE(compressed.has_value());
    EXPECT_LE(compressed->size(), zlib::compress_bound(length));
    EXPECT_EQ(zlib::compress_fast(bytes, compressed->size()).value_or(""), *compressed);
    EXPECT_EQ(zlib::compress_fast(bytes, compressed->size() - 1).error(), zlib::CompressFailure::TooLarge);
  }
}

// The formats as zlib itself writes them: level 1 and level 6 zlib streams
// byte for byte as compress2 makes them (UserSigs made before keep their
// bytes), and gzip members with a plain header.
TEST(Zlib, StreamsAreExactlyWhatZlibWritesAtTheirLevel) {
  for (const std::string& text : {std::string(), std::string("hello"), log_lines(2000)}) {
    SCOPED_TRACE(text.size());
    EXPECT_EQ(zlib::compress_fast(text, 1u << 30).value_or("<failed>"), compress2_at(text, 1));
    EXPECT_EQ(zlib::compress(text).value_or("<failed>"), compress2_at(text, 6));
  }
  // Header: magic, deflate, no flags (no name, comment or extra), time 0,
  // no extra flags, Unix; then the data, its CRC-32 and its length.
  EXPECT_EQ(zlib::gzip("").value_or("<failed>"), from_hex("1f8b080000000000000303000000000000000000"));
  EXPECT_EQ(zlib::gzip("hello").value_or("<failed>"), from_hex("1f8b0800000000000003cb48cdc9c9070086a6103605000000"));
}

TEST(Zlib, GzipRoundTripsAndShrinksLogs) {
  const std::string text = log_lines(2000);
  const auto compressed = zlib::gzip(text);
  ASSERT_TRUE(compressed);
  EXPECT_LT(compressed->size(), text.size() / 4);
  EXPECT_EQ(zlib::inflate_capped(*compressed, text.size(), Format::Gzip).value_or("<failed>"), text);
}

TEST(Zlib, InflateTakesExactlyOneStreamWithinItsCap) {
  const std::string text = log_lines(300);
  const std::string stream = compress2_at(text, 6);
  const std::string member = *zlib::gzip(text);
  // 16 MiB of zeros in about 16 KiB: a bomb against a 1 MiB cap.
  const std::string bomb = compress2_at(std::string(16u << 20, '\0'), 9);
  // "hello" as Python's gzip module writes it (other extra flags).
  std::string damaged = stream;
  damaged.back() = static_cast<char>(damaged.back() ^ 1);  // the Adler-32 check
  const std::string foreign_member = from_hex("1f8b0800000000000203cb48cdc9c9070086a6103605000000");
  struct Row {
    const char* name;
    std::string input;
    std::size_t cap;
    Format format;
    Trailing trailing;
    std::optional<std::string> expected;  // none: the failure below
    InflateFailure failure = InflateFailure::Malformed;
  };
  const Row rows[] = {
      {"zlib at its cap", stream, text.size(), Format::Zlib, Trailing::Refused, text},
      {"zlib one byte over", stream, text.size() - 1, Format::Zlib, Trailing::Refused, std::nullopt,
       InflateFailure::TooLarge},
      {"empty text", compress2_at("", 6), 0, Format::Zlib, Trailing::Refused, ""},
      {"bomb", bomb, 1u << 20, Format::Zlib, Trailing::Refused, std::nullopt, InflateFailure::TooLarge},
      {"a byte after the end", stream + "!", text.size(), Format::Zlib, Trailing::Refused, std::nullopt},
      {"a byte after the end, ignored", stream + "!", text.size(), Format::Zlib, Trailing::Ignored, text},
      {"cut short", stream.substr(0, stream.size() - 1), text.size(), Format::Zlib, Trailing::Refused,
       std::nullopt},
      {"cut short, trailing ignored", stream.substr(0, stream.size() / 2), text.size(), Format::Zlib,
       Trailing::Ignored, std::nullopt},
      {"nothing", "", 100, Format::Zlib, Trailing::Refused, std::nullopt},
      {"not compressed", "plain text", 100, Format::Zlib, Trailing::Refused, std::nullopt},
      {"a damaged check", damaged, text.size(), Format::Zlib, Trailing::Refused, std::nullopt},
      {"gzip at its cap", member, text.size(), Format::Gzip, Trailing::Refused, text},
      {"gzip one byte over", member, text.size() - 1, Format::Gzip, Trailing::Refused, std::nullopt,
       InflateFailure::TooLarge},
      {"gzip from elsewhere", foreign_member, 5, Format::Gzip, Trailing::Refused, "hello"},
      {"two gzip members", member + member, 2 * text.size(), Format::Gzip, Trailing::Refused, std::nullopt},
      {"gzip read as zlib", member, text.size(), Format::Zlib, Trailing::Refused, std::nullopt},
      {"zlib read as gzip", stream, text.size(), Format::Gzip, Trailing::Refused, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto inflated = zlib::inflate_capped(row.input, row.cap, row.format, row.trailing);
    if (row.expected) {
      ASSERT_TRUE(inflated.has_value());
      EXPECT_EQ(*inflated, *row.expected);
    } else {
      ASSERT_FALSE(inflated.has_value());
      EXPECT_EQ(inflated.error(), row.failure);
    }
  }
}

TEST(Zlib, RawDeflateAndCrc32AsZipUsesThem) {
  // The check value of CRC-32 (zip, gzip, PNG) and of nothing.
  EXPECT_EQ(zlib::crc32("123456789"), 0xCBF43926U);
  EXPECT_EQ(zlib::crc32(""), 0U);
  const std::string text(5000, 'z');
  const auto raw = zlib::deflate_raw(text);
  ASSERT_TRUE(raw);
  // No zlib header: the first byte is a deflate block header, and zlib's own
  // raw inflater (negative window bits) reads it back.
  EXPECT_NE(static_cast<unsigned char>((*raw)[0]), 0x78);
  EXPECT_EQ(zlib::inflate_capped(*raw, text.size(), Format::Raw).value_or("<failed>"), text);
  EXPECT_EQ(zlib::inflate_capped(*raw, text.size() - 1, Format::Raw).error(), InflateFailure::TooLarge);
  EXPECT_EQ(zlib::inflate_capped(raw->substr(0, raw->size() / 2), text.size(), Format::Raw).error(),
            InflateFailure::Malformed);
  EXPECT_EQ(zlib::inflate_capped(*raw + "tail", text.size(), Format::Raw, Trailing::Ignored).value_or("<failed>"),
            text);
}

}  // namespace
