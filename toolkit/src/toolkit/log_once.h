// Reports a drawing problem as a warning of the process logger once per
// subject, so a missing asset drawn every frame does not flood the log.
#pragma once

#include <string>

namespace toolkit {

void log_once(const std::string& subject, const std::string& message);

}  // namespace toolkit
