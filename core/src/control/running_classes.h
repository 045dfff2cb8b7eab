// Which lessons have a class running now, as the classroom service tells.
//
// A class may go on past its lesson's scheduled end, so the lesson's times
// alone cannot say whether there is still a class to go back into; its
// active class session can. A lesson's class runs while
// GET "{tenant path}lessons/{id}/active-session" answers a "session" object
// (null or a missing member: none; a session whose "status" is "ended"
// counts as none too).
//
// Blocking: one request per lesson, one after another, through the client's
// request pipeline; run it off the UI thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/result.h"

namespace quro_core::control {

class Client;

// The ids of `lessons` whose class runs, in the order given. An id that
// makes no path segment ("", ".", "..") is not asked about and counts as
// not running. The first request that fails fails the whole look with its
// message; an answer that is no object, or whose "session" is neither an
// object nor null, fails it with "服务返回的数据格式不正确".
[[nodiscard]] Result<std::vector<std::string>> running_classes(Client& client, std::string_view tenant,
                                                               std::span<const std::string> lessons);

}  // namespace quro_core::control
