/*
 * Turns connection states and send refusals into fixed texts; the switches have no default, so a
 * value outside the enumeration, such as one cast from a larger number, falls past them and reads
 * "Failed".
 */
#include "transport/event_transport.h"

namespace quro_core::transport {

std::string_view to_text(ConnectionState state) {
  switch (state) {
    case ConnectionState::Disconnected: return "Disconnected";
    case ConnectionState::Connecting: return "Connecting";
    case ConnectionState::Connected: return "Connected";
    case ConnectionState::Disconnecting: return "Disconnecting";
    case ConnectionState::Failed: return "Failed";
  }
  return "Failed";
}

std::string_view to_text(SendError error) {
  switch (error) {
    case SendError::NotReady: return "NotReady";
    case SendError::Ordering: return "Ordering";
    case SendError::Size: return "Size";
    case SendError::Failed: return "Failed";
  }
  return "Failed";
}

}  // namespace quro_core::transport
