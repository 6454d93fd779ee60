#include "tests/support/httplib_statics.h"

#include <httplib.h>

#include <mutex>
#include <thread>

namespace testsupport {

void FillHttplibStatics() {
  static std::once_flag once;
  std::call_once(once, [] {
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& w) {
      w.set_content("", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return;
    std::thread thread([&] { server.listen_after_bind(); });
    // The reply arrives after the worker has parsed the request; reading it orders this thread
    // (and every thread it starts later) after the filling.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(30);
    client.set_read_timeout(30);
    (void)client.Get("/");
    server.stop();
    thread.join();
  });
}

}  // namespace testsupport
