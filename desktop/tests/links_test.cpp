/*
 * Tests which texts count as deep links, how one is picked from a command line, and how arriving
 * links wait until take() hands them over. The waiting list is shared by the whole process, so
 * tests that use it call take() first to drop what an earlier test left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links.h"

namespace {

TEST(DeepLinks, SchemeTest) {
  struct Case {
    std::string text;
    bool passes;
  };
  // The scheme matches in any letter case but must start the text and end in a colon; what follows
  // may be anything, even nothing.
  const std::vector<Case> cases{
      {"quroclass:", true},
      {"QuroClass://j/?c=ABC", true},
      {"QUROCLASS:anything at all", true},
      {"quroclass", false},
      {" quroclass:x", false},
      {"https://quroclass.example/j/?c=ABC", false},
      {"quroclasS;", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(links::is_deep_link(c.text), c.passes) << c.text;
}

TEST(DeepLinks, FirstLinkAfterTheProgramPathOnly) {
  const std::vector<std::string> arguments{"quroclass:program", "--x", "quroclass:first", "quroclass:second"};
  EXPECT_EQ(links::from_arguments(arguments), "quroclass:first");
  // Invalid UTF-8 and a link of 5010 bytes are passed over, and the search goes on to the next
  // argument.
  const std::vector<std::string> bad{"prog", "quroclass:\xff\xfe", "quroclass:" + std::string(5000, 'a'), "quroclass:ok"};
  EXPECT_EQ(links::from_arguments(bad), "quroclass:ok");
  EXPECT_EQ(links::from_arguments(std::vector<std::string>{"quroclass:only-the-path"}), std::nullopt);
}

TEST(DeepLinks, ArrivalsKeepTheirOrderAndTakesEmptyTheList) {
  (void)links::take();
  links::arrived(std::optional<std::string>("QUROCLASS://j/?c=1"));
  links::arrived(std::optional<std::string>());
  links::arrived(std::vector<std::string>{"quroclass://j/?c=2", "https://example.com/j/?c=3", "quroclass://j/?c=4"});
  EXPECT_EQ(links::take(), (std::vector<std::string>{"QUROCLASS://j/?c=1", "quroclass://j/?c=2", "quroclass://j/?c=4"}));
  EXPECT_TRUE(links::take().empty());
}

TEST(DeepLinks, OversizedInvalidAndExcessLinksAreDropped) {
  (void)links::take();
  // "quroclass:" is 10 bytes, so this link is exactly kLinkLimit long and is kept; one more "a"
  // gets it dropped.
  const std::string longest = "quroclass:" + std::string(links::kLinkLimit - 10, 'a');
  links::arrived(std::vector<std::string>{longest + "a", "quroclass:\xc3\x28", longest});
  EXPECT_EQ(links::take(), std::vector<std::string>{longest});
  std::vector<std::string> many;
  for (int index = 0; index < 100; ++index) many.push_back("quroclass:" + std::to_string(index));
  links::arrived(many);
  // The list is already full, so the newcomer is dropped and the oldest links, 0 to 63, stay.
  links::arrived(std::optional<std::string>("quroclass:late"));
  const auto taken = links::take();
  ASSERT_EQ(taken.size(), links::kWaitingLimit);
  EXPECT_EQ(taken.front(), "quroclass:0");
  EXPECT_EQ(taken.back(), "quroclass:63");
}

}  // namespace
