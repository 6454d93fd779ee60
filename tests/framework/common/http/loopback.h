// Sockets on 127.0.0.1 for the test servers, proxies and relays: a listener on a free port, and
// a port nobody listens on (a connection to it is refused).
#pragma once

namespace testsupport {

/// A socket listening on 127.0.0.1 at a free port, with room for `backlog` connections; the
/// port is stored in `port`. -1 when the system refused.
int ListenOnLoopback(int backlog, int& port);
/// A socket connected to 127.0.0.1:`port`; -1 when the connection failed.
int ConnectToLoopback(int port);
/// A port of 127.0.0.1 that was free a moment ago and that nothing listens on.
int RefusingPort();

}  // namespace testsupport
