/*
 * Keeps the call's line as a kind, its words and one ordinary notice held back during a stall.
 * Kinds with fixed words go through `take`, while failures write their own, and `show` and
 * `follow_stall` decide from the kinds alone whether a notice is shown or waits.
 */
#include "workspace/room/call_notice.h"

#include <utility>

namespace workspace::room {

std::string_view notice_words(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::None:
    case NoticeKind::Failure:
    case NoticeKind::RenewRetrying: return {};
    case NoticeKind::Connecting: return kConnecting;
    case NoticeKind::ProtectionUnverified: return kProtectionUnverified;
    case NoticeKind::RouteChanged: return kRouteChanged;
    case NoticeKind::MediaStalled: return kMediaStalled;
    case NoticeKind::ServerSilent: return kServerSilent;
    case NoticeKind::SignInExpired: return kSignInExpired;
  }
  return {};
}

void CallNotice::take(NoticeKind kind) {
  kind_ = kind;
  text_ = std::string(notice_words(kind));
}

void CallNotice::fail(std::string words) {
  kind_ = NoticeKind::Failure;
  text_ = std::move(words);
}

void CallNotice::renew_retrying(std::string_view reason) {
  kind_ = NoticeKind::RenewRetrying;
  text_ = std::string(kRenewRetrying) + std::string(reason);
}

void CallNotice::renewed(bool stalled) {
  // A failure or expiry that has since replaced the retry notice stays, as its kind differs.
  if (kind_ == NoticeKind::RenewRetrying) show(NoticeKind::None, stalled);
}

void CallNotice::set(NoticeKind kind) { take(kind); }

void CallNotice::show(NoticeKind kind, bool stalled) {
  if (stall_notice(kind_) && stalled && ordinary_notice(kind)) {
    under_stall_ = kind;
    return;
  }
  take(kind);
}

bool CallNotice::follow_stall(bool stalled, bool server_stalled) {
  if (stalled) {
    const NoticeKind stall = server_stalled ? NoticeKind::ServerSilent : NoticeKind::MediaStalled;
    if (kind_ == stall || !(stall_notice(kind_) || ordinary_notice(kind_))) return false;
    // Going from one stall notice to the other keeps what already waits, so a stall kind is not
    // stored as the notice to bring back.
    if (!stall_notice(kind_)) under_stall_ = kind_;
    take(stall);
    return true;
  }
  if (!stall_notice(kind_)) return false;
  // The slot is emptied as its notice returns to the line, so `under_stall` gives none from then
  // on.
  take(std::exchange(under_stall_, NoticeKind::None));
  return true;
}

}  // namespace workspace::room
