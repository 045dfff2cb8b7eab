// The plain text read out of rich text that another program put on the
// clipboard without a plain-text offer.
#include "native/rtf_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(RtfText, ReadsTheDocumentsTextOnly) {
  struct Case {
    std::string rtf;
    std::string text;
  };
  const std::vector<Case> cases = {
      // Tables, styles and ignorable destinations show nothing.
      {R"({\rtf1\ansi{\fonttbl{\f0\fswiss Helvetica;}}{\colortbl;\red255\green0\blue0;}{\*\generator Writer;}\f0\fs24 Hello\par World})",
       "Hello\nWorld"},
      // Code-page bytes: Windows-1252 by default, GBK when the document says 936.
      {R"({\rtf1\ansi caf\'e9\tab x\line y})", "caf\xC3\xA9\tx\ny"},
      {R"({\rtf1\ansi\ansicpg936 \'d6\'d0\'ce\'c4})", "中文"},
      // \uN with its fallback characters skipped, also a negative N and a
      // changed \uc; a pair of surrogates is one character.
      {R"({\rtf1\uc1\u20013?\u25991?{\uc2\u-10179\'3f\'3f\u-8702\'3f\'3f} end})", "中文\xF0\x9F\x98\x82 end"},
      {R"({\rtf1\uc0\u20013 x})", "中x"},
      // Escaped braces and backslashes, a field's result without its instruction, a picture left out.
      {R"({\rtf1 a\{b\}c\\d {\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}} {\pict\pngblip 89504e47}e})",
       "a{b}c\\d link e"},
      // Source line ends mean nothing; a control word's delimiting space is not text.
      {"{\\rtf1 one\r\ntwo\\par\nthree}", "onetwo\nthree"},
      // Bytes that do not decode, and a cut document, lose nothing before them.
      {R"({\rtf1\ansi\ansicpg65001 ok\'ff)", "ok\xEF\xBF\xBD"},
      {R"({\rtf1 cut\u)", "cut"},
      // Control characters are no text, however they are written (a NUL
      // would cut the pasted text short); tabs and line feeds stay.
      {"{\\rtf1 a\0b\x01" "c\x7F" "d\te}"s, "abcd\te"},
      {R"({\rtf1 a\'00b\'07c\u0?d\u27?e\'09f})", "abcde\tf"},
      {"", ""},
      {"not rich text at all", "not rich text at all"},
  };
  for (const Case& c : cases) EXPECT_EQ(native::rtf_plain_text(c.rtf), c.text) << c.rtf;
}

}  // namespace
