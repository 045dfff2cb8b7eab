// How many connections this process holds to X servers, for the tests that
// wait until a thread of the program has begun to connect (the connection's
// socket is open while it waits for the server's answer, even under a
// server grab).
#pragma once

namespace x_connections {

// This process's sockets whose peer is an X server's local socket.
int count();

}  // namespace x_connections
