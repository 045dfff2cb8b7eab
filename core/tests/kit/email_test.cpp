// The address an invitation may be sent to, as the invite boxes and the
// test service's invitations check it.
#include "kit/email.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row is checked on its own, and a failure prints the typed text.
TEST(InvitationAddress, AConservativeAddrSpec) {
  struct Case {
    std::string typed;
    bool valid;
  };
  // Limits come in pairs: 64 characters before the "@" pass and 65 fail; a domain label of 63
  // passes and 64 fails. Spaces around the address are accepted, one inside is not. The row with a
  // NUL gives its length, 15, because the literal would otherwise end after "a" and be refused for
  // lacking the rest of the address.
  const Case cases[] = {
      {"name@example.com", true},
      {" Student.One+tag@mail.example.cn ", true},
      {"o'brien_{x}@ex-ample.org", true},
      {"élève@example.com", true},
      {"小明@例子.中国", true},
      {std::string(64, 'a') + "@example.com", true},
      {"a@" + std::string(63, 'b') + ".com", true},
      {"<b>x</b>%s%n{0}@example.com", false},
      {"a\"b@example.com", false},
      {"a(b)@example.com", false},
      {"a,b@example.com", false},
      {".a@example.com", false},
      {"a.@example.com", false},
      {"a..b@example.com", false},
      {"a@b..c", false},
      {"a@-example.com", false},
      {"a@example-.com", false},
      {"a@exa_mple.com", false},
      {"a@example", false},
      {std::string(65, 'a') + "@example.com", false},
      {"a@" + std::string(64, 'b') + ".com", false},
      {"a\u202E@example.com", false},
      {"a\u0085b@example.com", false},
      {std::string("a\0b@example.com", 15), false},
      {"a\xff@example.com", false},
      {"a b@example.com", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(quro_core::kit::valid_invitation_address(c.typed), c.valid) << c.typed;
}

}  // namespace
