#include "workspace/room/call_notice.h"

#include <utility>

namespace workspace::room {

bool ordinary_notice(std::string_view notice) {
  return notice.empty() || notice == kConnecting || notice == kProtectionUnverified || notice == kRouteChanged;
}

void CallNotice::show(std::string notice, bool stalled) {
  if (stall_notice(shown_) && stalled && ordinary_notice(notice)) {
    under_stall_ = std::move(notice);
    return;
  }
  shown_ = std::move(notice);
}

bool CallNotice::follow_stall(bool stalled, bool server_stalled) {
  if (stalled) {
    const std::string_view notice = server_stalled ? kServerSilent : kMediaStalled;
    if (shown_ == notice || !(stall_notice(shown_) || ordinary_notice(shown_))) return false;
    if (!stall_notice(shown_)) under_stall_ = std::move(shown_);
    shown_ = std::string(notice);
    return true;
  }
  if (!stall_notice(shown_)) return false;
  shown_ = std::exchange(under_stall_, std::string());
  return true;
}

}  // namespace workspace::room
