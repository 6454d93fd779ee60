// The emulator as a whole: the token service and the key service on one local port, over
// HTTPS with a certificate from a CA made at start. Tests run it in-process; the
// veyra-emulator program runs it until a signal stops it.
#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "emulator/context.h"
#include "emulator/state.h"
#include "framework/common/error.h"

namespace emulator {

/// A running emulator on 127.0.0.1.
class Emulator {
 public:
  /// Makes the TLS material (writing the CA certificate to `ca_file`), loads the state file,
  /// binds 127.0.0.1 on the port (a free one for 0) and serves on a thread of its own.
  static veyra::Result<std::unique_ptr<Emulator>> Start(Options options);

  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  /// The base address, "https://127.0.0.1:PORT" (or "http://" without TLS).
  std::string Address() const;
  /// The port it listens on.
  int Port() const { return port_; }
  /// The PEM certificate of the CA that signed the server's certificate (empty without TLS).
  const std::string& CaCertPem() const { return ca_pem_; }
  /// Stops serving and waits for the serving thread; safe to call more than once. A client
  /// that keeps an idle connection open holds its thread for up to the library's keep-alive
  /// time (5 s).
  void Stop();
  /// For a process about to leave: stops accepting connections and returns the state's lock,
  /// held, so no change is half-applied or half-saved when the process exits without waiting
  /// for the connections still open.
  [[nodiscard]] std::unique_lock<std::mutex> Quiesce();

 private:
  explicit Emulator(Options options);
  veyra::Result<void> Listen();

  State state_;
  Context ctx_;
  std::unique_ptr<httplib::Server> server_;
  std::string ca_pem_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace emulator
