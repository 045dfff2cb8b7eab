// The call's line: a stall's notice over the ordinary ones, the failures
// that show whatever the stall, and the notice that comes back after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/room/call_notice.h"

namespace {

using workspace::room::CallNotice;

// One thing that happens to the line, and what it says after.
struct NoticeEvent {
  enum Kind { Set, Show, Watch } kind;
  std::string notice;  // for Set and Show
  bool stalled = false;
  bool server = false;  // for Watch
  std::string shown;
  bool changed = false;  // for Watch
};

void play_notice(const char* name, const std::vector<NoticeEvent>& events) {
  SCOPED_TRACE(name);
  CallNotice line;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const NoticeEvent& e = events[i];
    bool changed = false;
    switch (e.kind) {
      case NoticeEvent::Set: line.set(e.notice); break;
      case NoticeEvent::Show: line.show(e.notice, e.stalled); break;
      case NoticeEvent::Watch: changed = line.follow_stall(e.stalled, e.server); break;
    }
    EXPECT_EQ(line.text(), e.shown) << "after event " << i;
    if (e.kind == NoticeEvent::Watch) {
      EXPECT_EQ(changed, e.changed) << "after event " << i;
    }
  }
}

const std::string kConnectingText(workspace::room::kConnecting);
const std::string kRouteText(workspace::room::kRouteChanged);
const std::string kStalledText(workspace::room::kMediaStalled);
const std::string kServerText(workspace::room::kServerSilent);

TEST(CallNotice, AStallsNoticeStandsInForTheOrdinaryOnesUntilTheMediaIsBack) {
  play_notice("a stall over a connecting notice, and back",
       {{NoticeEvent::Show, kConnectingText, false, false, kConnectingText, false},
        {NoticeEvent::Watch, "", true, false, kStalledText, true},
        {NoticeEvent::Watch, "", true, false, kStalledText, false},
        {NoticeEvent::Watch, "", false, false, kConnectingText, true},
        {NoticeEvent::Watch, "", false, false, kConnectingText, false}});
  play_notice("a join of the watch's own waits under the stall's notice",
       {{NoticeEvent::Watch, "", true, false, kStalledText, true},
        {NoticeEvent::Show, kConnectingText, true, false, kStalledText, false},
        {NoticeEvent::Show, kRouteText, true, false, kStalledText, false},
        {NoticeEvent::Show, "", true, false, kStalledText, false},
        {NoticeEvent::Watch, "", false, false, "", true}});
  play_notice("the stall turns into the server's, and back to the peer's",
       {{NoticeEvent::Watch, "", true, true, kServerText, true},
        {NoticeEvent::Watch, "", true, false, kStalledText, true},
        {NoticeEvent::Watch, "", false, false, "", true}});
  play_notice("an ordinary notice once the watch says the media is back shows at once",
       {{NoticeEvent::Watch, "", true, false, kStalledText, true}, {NoticeEvent::Show, kRouteText, false, false, kRouteText, false}});
}

TEST(CallNotice, AFailureShowsWhateverTheStallAndTheStallDoesNotCoverIt) {
  play_notice("a failure during a stall",
       {{NoticeEvent::Watch, "", true, false, kStalledText, true},
        {NoticeEvent::Set, "媒体授权已到期，正在重新连接…", true, false, "媒体授权已到期，正在重新连接…", false},
        {NoticeEvent::Watch, "", true, false, "媒体授权已到期，正在重新连接…", false},
        {NoticeEvent::Watch, "", false, false, "媒体授权已到期，正在重新连接…", false}});
  play_notice("a failure's notice is no ordinary one: a stall leaves it shown",
       {{NoticeEvent::Set, "登录已过期，请重新登录", false, false, "登录已过期，请重新登录", false},
        {NoticeEvent::Watch, "", true, true, "登录已过期，请重新登录", false}});
}

}  // namespace
