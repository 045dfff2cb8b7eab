// Whether this desktop shows status items at all. Linux has no menu bar
// that is always there: the tray item is seen only where a tray host runs,
// and a window hidden into a tray nobody shows could not be brought back.
#pragma once

namespace native {

// True when a status notifier host is registered with the watcher on the
// session bus, or an XEmbed system tray owns its selection on the X11
// screen (where the indicator library falls back to a tray icon). Asks the
// bus with a short timeout; UI thread.
bool tray_host_present();

}  // namespace native
