// The call's line: a stall's notice over the ordinary ones, the failures
// that show whatever the stall, and the notice that comes back after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/room/call_notice.h"

namespace {

using workspace::room::CallNotice;

using workspace::room::NoticeKind;

// One thing that happens to the line, and what it says after.
struct NoticeEvent {
  // Picks which call a row makes, and so which fields count: a field the chosen call does not take
  // is ignored, whatever the row holds there.
  enum Kind { Fail, Show, Watch } kind;
  NoticeKind notice = NoticeKind::None;  // for Show
  std::string words;                     // for Fail
  // Handed to both `show` and `follow_stall`. A Fail row may set it to describe the moment, but
  // `fail` never receives it.
  bool stalled = false;
  bool server = false;  // for Watch
  // The whole text expected after the event, compared for all three kinds; empty means the line
  // says nothing.
  std::string shown;
  bool changed = false;  // for Watch
};

// Plays the events in order on one line, so a row's expected text depends on the rows before it. A
// mismatch does not stop the run, and later rows may then fail only because of the earlier one.
void play_notice(const char* name, const std::vector<NoticeEvent>& events) {
  SCOPED_TRACE(name);
  CallNotice line;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const NoticeEvent& e = events[i];
    bool changed = false;
    switch (e.kind) {
      case NoticeEvent::Fail: line.fail(e.words); break;
      case NoticeEvent::Show: line.show(e.notice, e.stalled); break;
      case NoticeEvent::Watch: changed = line.follow_stall(e.stalled, e.server); break;
    }
    EXPECT_EQ(line.text(), e.shown) << "after event " << i;
    // Only `follow_stall` returns a value to compare, so the default `changed` in a Show or Fail
    // row expects nothing.
    if (e.kind == NoticeEvent::Watch) {
      EXPECT_EQ(changed, e.changed) << "after event " << i;
    }
  }
}

const std::string kConnectingText(workspace::room::kConnecting);
const std::string kRouteText(workspace::room::kRouteChanged);
const std::string kStalledText(workspace::room::kMediaStalled);
const std::string kServerText(workspace::room::kServerSilent);
constexpr NoticeEvent::Kind kShow = NoticeEvent::Show;
constexpr NoticeEvent::Kind kWatch = NoticeEvent::Watch;
constexpr NoticeEvent::Kind kFail = NoticeEvent::Fail;

TEST(CallNotice, AStallsNoticeStandsInForTheOrdinaryOnesUntilTheMediaIsBack) {
  // A repeated watch with the same answer must report no change: the second stalled row expects
  // false though the stall's text is still up, and so does the second row after the media is back.
  play_notice("a stall over a connecting notice, and back",
              {{kShow, NoticeKind::Connecting, "", false, false, kConnectingText},
               {kWatch, {}, "", true, false, kStalledText, true},
               {kWatch, {}, "", true, false, kStalledText, false},
               {kWatch, {}, "", false, false, kConnectingText, true},
               {kWatch, {}, "", false, false, kConnectingText, false}});
  // The last notice shown under the stall is the one that returns. Here that is None, so the line
  // ends empty rather than at Connecting, and going from the stall's text to nothing still counts
  // as a change.
  play_notice("a join of the watch's own waits under the stall's notice",
              {{kWatch, {}, "", true, false, kStalledText, true},
               {kShow, NoticeKind::Connecting, "", true, false, kStalledText},
               {kShow, NoticeKind::RouteChanged, "", true, false, kStalledText},
               {kShow, NoticeKind::None, "", true, false, kStalledText},
               {kWatch, {}, "", false, false, "", true}});
  // The stall never ends between the first two rows; only the server flag flips, and that alone
  // must swap the text and report a change.
  play_notice("the stall turns into the server's, and back to the peer's",
              {{kWatch, {}, "", true, true, kServerText, true},
               {kWatch, {}, "", true, false, kStalledText, true},
               {kWatch, {}, "", false, false, "", true}});
  // No watch row reports the end here: `show` with stalled false replaces the stall's notice by
  // itself.
  play_notice("an ordinary notice once the watch says the media is back shows at once",
              {{kWatch, {}, "", true, false, kStalledText, true},
               {kShow, NoticeKind::RouteChanged, "", false, false, kRouteText}});
}

// A failure worded like a stall's notice is still a failure: the kind
// decides, never the words.
TEST(CallNotice, AFailureShowsWhateverTheStallAndTheStallDoesNotCoverIt) {
  // The failure replaces the stall's notice for good: neither a further stalled watch nor the
  // stall's end changes the text.
  play_notice("a failure during a stall",
              {{kWatch, {}, "", true, false, kStalledText, true},
               {kFail, {}, "媒体授权已到期，正在重新连接…", true, false, "媒体授权已到期，正在重新连接…"},
               {kWatch, {}, "", true, false, "媒体授权已到期，正在重新连接…", false},
               {kWatch, {}, "", false, false, "媒体授权已到期，正在重新连接…", false}});
  play_notice("a failure's notice is no ordinary one: a stall leaves it shown",
              {{kFail, {}, "登录已过期，请重新登录", false, false, "登录已过期，请重新登录"},
               {kWatch, {}, "", true, true, "登录已过期，请重新登录", false}});
  // If the line compared texts, the watch with no stall would clear this failure, since its words
  // equal the stall's.
  play_notice("a failure in a stall's words is not taken for the stall",
              {{kFail, {}, kStalledText, false, false, kStalledText},
               {kWatch, {}, "", false, false, kStalledText, false}});
}

TEST(CallNotice, EachKindSaysItsWordsAndTheLineKnowsItsKind) {
  CallNotice line;
  EXPECT_EQ(line.kind(), NoticeKind::None);
  line.set(NoticeKind::SignInExpired);
  EXPECT_EQ(line.text(), workspace::room::kSignInExpired);
  EXPECT_FALSE(line.follow_stall(true, false)) << "the sign-in's notice is no ordinary one";
  // An ordinary notice does replace the sign-in's, and from then on a stall can cover the line
  // again.
  line.show(NoticeKind::ProtectionUnverified, false);
  EXPECT_EQ(line.text(), workspace::room::kProtectionUnverified);
  EXPECT_TRUE(line.follow_stall(true, true));
  EXPECT_TRUE(line.stalled());
  // During a stall `kind` names the notice on display, while `under_stall` names the one waiting
  // beneath it.
  EXPECT_EQ(line.kind(), NoticeKind::ServerSilent);
  EXPECT_EQ(line.under_stall(), NoticeKind::ProtectionUnverified);
}

// A renewal that failed says so until one passes, and only its own notice
// goes then: any other failure stays.
TEST(CallNotice, ARenewalsFailureGoesWhenARenewalPasses) {
  CallNotice line;
  line.renew_retrying("网络请求未完成，请刷新后核对结果");
  EXPECT_EQ(line.text(), "授权续期暂未完成，正在重试：网络请求未完成，请刷新后核对结果");
  EXPECT_FALSE(line.follow_stall(true, false)) << "a failure's notice is no ordinary one";
  line.renewed(false);
  EXPECT_EQ(line.kind(), NoticeKind::None);
  EXPECT_EQ(line.text(), "");

  line.renew_retrying("网络请求未完成，请刷新后核对结果");
  // `renewed` does not put up the stall's notice itself, even when passed true: the next
  // `follow_stall` still reports a change.
  line.renewed(true);
  EXPECT_TRUE(line.follow_stall(true, false)) << "the stall's notice shows once the renewal's is gone";
  EXPECT_EQ(line.kind(), NoticeKind::MediaStalled);

  // This failure comes from `fail`, not `renew_retrying`, so the passed renewal must leave it
  // alone.
  line.fail("媒体授权已到期，请重新加入通话");
  line.renewed(false);
  EXPECT_EQ(line.text(), "媒体授权已到期，请重新加入通话");
}

}  // namespace
