// Messages of the C libraries under the toolkit (GLib, GTK, GDK, librsvg,
// and whatever else logs through GLib) go to the process logger
// (kit/log.h): criticals and errors as error records, which the built-in
// checks count, warnings as warnings; messages, info and debug output are
// dropped. Without this, GLib prints them itself and nothing counts them.
#pragma once

namespace toolkit {

// Installs the routing; later calls do nothing. Call early in `main`,
// before the first GLib message (GLib takes one writer per process).
void route_library_logs();

}  // namespace toolkit
