#include "native/rtf_text.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cctype>
#include <cstdint>
#include <memory>
#include <vector>

namespace native {
namespace {

// Destinations whose text is not part of the document's text.
constexpr std::array<std::string_view, 27> kRtfSkipped = {
    "fonttbl",   "colortbl",   "stylesheet", "info",        "pict",         "header",  "headerl",
    "headerr",   "headerf",    "footer",     "footerl",     "footerr",      "footerf", "footnote",
    "object",    "listtable",  "listoverridetable", "rsidtbl", "generator", "themedata", "colorschememapping",
    "datastore", "latentstyles", "xmlnstbl", "fldinst",     "pgdsctbl",     "filetbl"};

struct RtfGroup {
  bool skipped = false;
  int unicode_fallback = 1;  // characters after \uN that stand in for it
};

struct RtfFree {
  void operator()(gchar* text) const { g_free(text); }
};

void rtf_append_code_point(std::string& out, std::uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

class RtfReader {
 public:
  explicit RtfReader(std::string_view rtf) : in_(rtf) { groups_.push_back({}); }

  std::string run() {
    while (at_ < in_.size()) {
      const char c = in_[at_++];
      if (c == '{') {
        flush_bytes();
        groups_.push_back(groups_.back());
        skip_fallback_ = 0;
      } else if (c == '}') {
        flush_bytes();
        if (groups_.size() > 1) groups_.pop_back();
        skip_fallback_ = 0;
      } else if (c == '\\') {
        control();
      } else if (c == '\r' || c == '\n') {
        // Line ends in the source carry no meaning.
      } else {
        byte(static_cast<unsigned char>(c));
      }
    }
    flush_bytes();
    flush_surrogate();
    // Control characters, however the document spelled them (raw bytes,
    // "\'00", "\u7"), are no text: a NUL would cut the text short for
    // every C string it reaches. UTF-8 puts no byte below 0x80 inside a
    // longer character, so dropping single bytes is safe.
    std::erase_if(out_, [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F;
    });
    return std::move(out_);
  }

 private:
  bool skipped() const { return groups_.back().skipped; }

  // One character of the document in its code page.
  void byte(unsigned char c) {
    if (skip_fallback_ > 0) {
      --skip_fallback_;
      return;
    }
    if (skipped()) return;
    flush_surrogate();
    bytes_ += static_cast<char>(c);
  }

  void text(std::uint32_t code_point) {
    if (skipped()) return;
    flush_bytes();
    flush_surrogate();
    rtf_append_code_point(out_, code_point);
  }

  void unicode(std::int64_t value) {
    if (value < 0) value += 65536;
    skip_fallback_ = groups_.back().unicode_fallback;
    if (skipped()) return;
    flush_bytes();
    const auto unit = static_cast<std::uint32_t>(value);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      flush_surrogate();
      high_surrogate_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF && high_surrogate_ != 0) {
      rtf_append_code_point(out_, 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
      high_surrogate_ = 0;
      return;
    }
    flush_surrogate();
    rtf_append_code_point(out_, unit);
  }

  void flush_surrogate() {
    if (high_surrogate_ == 0) return;
    high_surrogate_ = 0;
    rtf_append_code_point(out_, 0xFFFD);
  }

  void flush_bytes() {
    if (bytes_.empty()) return;
    gsize written = 0;
    std::unique_ptr<gchar, RtfFree> converted(
        code_page_ == "UTF-8" ? nullptr
                              : g_convert(bytes_.data(), static_cast<gssize>(bytes_.size()), "UTF-8",
                                          code_page_.c_str(), nullptr, &written, nullptr));
    if (converted) {
      out_.append(converted.get(), written);
    } else if (code_page_ == "UTF-8" && g_utf8_validate(bytes_.data(), static_cast<gssize>(bytes_.size()), nullptr)) {
      out_ += bytes_;
    } else {
      for (unsigned char c : bytes_) rtf_append_code_point(out_, c < 0x80 ? c : 0xFFFD);
    }
    bytes_.clear();
  }

  void control() {
    if (at_ >= in_.size()) return;
    const char c = in_[at_];
    if (std::isalpha(static_cast<unsigned char>(c)) == 0) {
      ++at_;
      switch (c) {
        case '\\': case '{': case '}': byte(static_cast<unsigned char>(c)); return;
        case '\'': {
          if (at_ + 2 > in_.size()) return;
          const std::string hex(in_.substr(at_, 2));
          at_ += 2;
          char* end = nullptr;
          const long value = std::strtol(hex.c_str(), &end, 16);
          if (end == hex.c_str() + 2) byte(static_cast<unsigned char>(value));
          return;
        }
        case '~': if (!consume_fallback()) text(0xA0); return;
        case '_': if (!consume_fallback()) text('-'); return;
        case '*': groups_.back().skipped = true; return;
        case '\n': case '\r': if (!consume_fallback()) text('\n'); return;
        default: consume_fallback(); return;  // \- and other symbols show nothing
      }
    }
    std::size_t start = at_;
    while (at_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[at_])) != 0) ++at_;
    const std::string_view word = in_.substr(start, at_ - start);
    bool has_number = false;
    std::int64_t number = 0;
    bool negative = false;
    if (at_ < in_.size() && in_[at_] == '-') {
      negative = true;
      ++at_;
    }
    while (at_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[at_])) != 0) {
      has_number = true;
      if (number < 100000000) number = number * 10 + (in_[at_] - '0');
      ++at_;
    }
    if (negative) number = -number;
    if (at_ < in_.size() && in_[at_] == ' ') ++at_;  // the word's delimiter
    word_(word, has_number, number);
  }

  // A control word or symbol standing in for the character before it.
  bool consume_fallback() {
    if (skip_fallback_ == 0) return false;
    --skip_fallback_;
    return true;
  }

  void word_(std::string_view word, bool has_number, std::int64_t number) {
    if (word == "u" && has_number) {
      unicode(number);
      return;
    }
    if (word == "uc" && has_number) {
      groups_.back().unicode_fallback = static_cast<int>(std::max<std::int64_t>(0, number));
      return;
    }
    if (word == "bin" && has_number) {
      at_ = std::min(in_.size(), at_ + static_cast<std::size_t>(std::max<std::int64_t>(0, number)));
      return;
    }
    if (consume_fallback()) return;
    for (std::string_view skipped : kRtfSkipped) {
      if (word == skipped) {
        groups_.back().skipped = true;
        return;
      }
    }
    if (word == "ansicpg" && has_number) {
      flush_bytes();
      code_page_ = number == 65001 ? "UTF-8" : number == 10000 ? "MACINTOSH" : "CP" + std::to_string(number);
    } else if (word == "mac") {
      code_page_ = "MACINTOSH";
    } else if (word == "pc") {
      code_page_ = "CP437";
    } else if (word == "pca") {
      code_page_ = "CP850";
    } else if (word == "par" || word == "line" || word == "sect" || word == "page") {
      text('\n');
    } else if (word == "tab") {
      text('\t');
    } else if (word == "emdash") {
      text(0x2014);
    } else if (word == "endash") {
      text(0x2013);
    } else if (word == "bullet") {
      text(0x2022);
    } else if (word == "lquote") {
      text(0x2018);
    } else if (word == "rquote") {
      text(0x2019);
    } else if (word == "ldblquote") {
      text(0x201C);
    } else if (word == "rdblquote") {
      text(0x201D);
    }
  }

  std::string_view in_;
  std::size_t at_ = 0;
  std::vector<RtfGroup> groups_;
  std::string out_;
  std::string bytes_;  // code-page bytes not yet decoded
  std::string code_page_ = "CP1252";
  int skip_fallback_ = 0;
  std::uint32_t high_surrogate_ = 0;
};

}  // namespace

std::string rtf_plain_text(std::string_view rtf) { return RtfReader(rtf).run(); }

}  // namespace native
