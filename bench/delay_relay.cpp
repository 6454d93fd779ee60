// veyra-delay-relay: a TCP relay on 127.0.0.1 that holds every chunk of bytes for a fixed one-way
// delay in each direction, so that the benchmark can count the round trips a command makes to a
// service that stands on this machine (where a round trip otherwise costs next to nothing).
//
// It listens on a free port of 127.0.0.1 and prints "127.0.0.1:PORT" on a line of its own when
// ready. Every accepted connection is forwarded to the target, which must be a loopback address
// (127.0.0.0/8 or ::1). Each chunk read on one side is written to the other one delay later, in
// the order read; the end of a stream (a half close) travels the same way. The client's first
// bytes also wait for the handshake TCP would make: they arrive no earlier than three one-way
// delays after the client connected (its SYN, the SYN-ACK, then the bytes with the ACK).
// Bytes pass unchanged: it is a stopwatch on the wire, not a proxy that reads what it carries.
//
// Bounds: at most --max-connections relayed at once (a further client is closed at once), and
// the relay stops by itself: when its standard input reaches end of file (start it with a pipe
// that its starter holds open; /dev/null stops it at once) or after --lifetime seconds, whichever
// comes first. SIGINT and SIGTERM stop it too.
#include <unistd.h>

// Asio's coroutine support in Boost 1.74 uses std::exchange without including <utility>: it
// comes first.
// clang-format off
#include <utility>
// clang-format on

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

constexpr std::string_view kUsage =
    "usage: veyra-delay-relay --target ADDRESS:PORT --delay-ms D [--lifetime SECONDS]\n"
    "                         [--max-connections N]\n"
    "\n"
    "Listens on a free port of 127.0.0.1, prints \"127.0.0.1:PORT\" when ready, and forwards\n"
    "every connection to the target (a loopback address only: 127.0.0.0/8 or ::1, written\n"
    "as digits; [::1]:PORT for IPv6), holding each chunk D milliseconds in each direction,\n"
    "in order. A client's first bytes arrive no earlier than 3 x D after it connected, as\n"
    "after a TCP handshake.\n"
    "\n"
    "  --delay-ms D           one-way delay in milliseconds, 0 to 10000\n"
    "  --lifetime SECONDS     stop after this many seconds, 1 to 86400 (default 600)\n"
    "  --max-connections N    connections relayed at once, 1 to 1024 (default 64); a\n"
    "                         further client is closed at once\n"
    "\n"
    "It stops when its standard input reaches end of file (start it with a pipe and close\n"
    "the pipe to stop it; /dev/null stops it at once), after --lifetime, or on SIGINT or\n"
    "SIGTERM, whichever comes first.\n";

struct Options {
  tcp::endpoint target;
  std::chrono::milliseconds delay{0};
  std::chrono::seconds lifetime{600};
  int max_connections = 64;
};

std::optional<long> ParseNumber(std::string_view text, long low, long high) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// ADDRESS:PORT or [ADDRESS]:PORT, a loopback address only.
std::optional<tcp::endpoint> ParseTarget(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  auto port = ParseNumber(text.substr(colon + 1), 1, 65535);
  ErrorCode ec;
  auto address = asio::ip::make_address(std::string(host), ec);
  if (!port || ec || !address.is_loopback()) return std::nullopt;
  return tcp::endpoint(address, static_cast<unsigned short>(*port));
}

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  bool have_target = false, have_delay = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (i + 1 >= argc) {
      error = std::string(name) + " needs a value";
      return std::nullopt;
    }
    std::string_view value = argv[++i];
    if (name == "--target") {
      auto target = ParseTarget(value);
      if (!target) {
        error = "the target must be a loopback ADDRESS:PORT";
        return std::nullopt;
      }
      options.target = *target;
      have_target = true;
    } else if (name == "--delay-ms") {
      auto delay = ParseNumber(value, 0, 10000);
      if (!delay) {
        error = "--delay-ms takes 0 to 10000";
        return std::nullopt;
      }
      options.delay = std::chrono::milliseconds(*delay);
      have_delay = true;
    } else if (name == "--lifetime") {
      auto lifetime = ParseNumber(value, 1, 86400);
      if (!lifetime) {
        error = "--lifetime takes 1 to 86400";
        return std::nullopt;
      }
      options.lifetime = std::chrono::seconds(*lifetime);
    } else if (name == "--max-connections") {
      auto cap = ParseNumber(value, 1, 1024);
      if (!cap) {
        error = "--max-connections takes 1 to 1024";
        return std::nullopt;
      }
      options.max_connections = static_cast<int>(*cap);
    } else {
      error = "unknown option " + std::string(name);
      return std::nullopt;
    }
  }
  if (!have_target || !have_delay) {
    error = "--target and --delay-ms are required";
    return std::nullopt;
  }
  return options;
}

// One direction of a connection: chunks waiting for their time, oldest first. An empty chunk
// stands for the end of the stream.
struct Lane {
  struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes;
  };
  explicit Lane(const asio::any_io_executor& executor)
      : writer_wake(executor), reader_wake(executor) {}
  std::deque<Chunk> chunks;
  std::size_t queued_bytes = 0;
  Clock::time_point last_due{};
  // A timer stands for a condition: the waiting side sleeps on it, the other side cancels it
  // when something changed, and the waiting side looks again.
  asio::steady_timer writer_wake;
  asio::steady_timer reader_wake;
};

// Reading stops while this much waits to be written, so that a fast sender cannot fill memory.
constexpr std::size_t kLaneCap = 1 << 20;
constexpr std::size_t kChunkSize = 1 << 16;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket client, tcp::socket server, Clock::time_point accepted,
             Clock::duration delay, int& open)
      : client_(std::move(client)),
        server_(std::move(server)),
        delay_(delay),
        accepted_(accepted),
        open_(open),
        upstream_(client_.get_executor()),
        downstream_(client_.get_executor()) {
    ++open_;
  }
  ~Connection() { --open_; }

  void Start() {
    auto self = shared_from_this();
    auto executor = client_.get_executor();
    asio::co_spawn(executor, Read(self, client_, upstream_, true), asio::detached);
    asio::co_spawn(executor, Write(self, server_, upstream_), asio::detached);
    asio::co_spawn(executor, Read(self, server_, downstream_, false), asio::detached);
    asio::co_spawn(executor, Write(self, client_, downstream_), asio::detached);
  }

 private:
  static asio::awaitable<void> Read(std::shared_ptr<Connection> self, tcp::socket& from, Lane& lane,
                                    bool from_client) {
    for (bool first = true; !self->closed_; first = false) {
      while (lane.queued_bytes >= kLaneCap && !self->closed_) co_await Sleep(lane.reader_wake);
      if (self->closed_) co_return;
      std::vector<char> bytes(kChunkSize);
      ErrorCode ec;
      auto n = co_await from.async_read_some(asio::buffer(bytes),
                                             asio::redirect_error(asio::use_awaitable, ec));
      if (self->closed_) co_return;
      bytes.resize(ec ? 0 : n);
      auto due = Clock::now() + self->delay_;
      if (first && from_client) due = std::max(due, self->accepted_ + 3 * self->delay_);
      lane.last_due = std::max(due, lane.last_due);
      lane.queued_bytes += bytes.size();
      bool end = bytes.empty();
      lane.chunks.push_back({lane.last_due, std::move(bytes)});
      lane.writer_wake.cancel();
      if (end) co_return;
    }
  }

  static asio::awaitable<void> Write(std::shared_ptr<Connection> self, tcp::socket& to,
                                     Lane& lane) {
    while (!self->closed_) {
      if (lane.chunks.empty()) {
        co_await Sleep(lane.writer_wake);
        continue;
      }
      if (Clock::now() < lane.chunks.front().due) {
        co_await Sleep(lane.writer_wake, lane.chunks.front().due);
        continue;
      }
      auto bytes = std::move(lane.chunks.front().bytes);
      lane.chunks.pop_front();
      if (bytes.empty()) {
        // The sender closed its side: pass the end on, and finish the connection once both
        // directions have.
        ErrorCode ignored;
        to.shutdown(tcp::socket::shutdown_send, ignored);
        if (++self->ended_ == 2) self->Close();
        co_return;
      }
      ErrorCode ec;
      co_await asio::async_write(to, asio::buffer(bytes),
                                 asio::redirect_error(asio::use_awaitable, ec));
      lane.queued_bytes -= bytes.size();
      lane.reader_wake.cancel();
      if (ec) self->Close();
    }
  }

  // Waits until the timer is cancelled (something changed) or, given a time, until then.
  static asio::awaitable<void> Sleep(asio::steady_timer& timer,
                                     Clock::time_point until = Clock::time_point::max()) {
    timer.expires_at(until);
    ErrorCode ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }

  // Ends both sides at once (a write failed, or both directions are done): every waiting
  // coroutine wakes, sees closed_ and returns, and the last one releases the connection.
  void Close() {
    closed_ = true;
    ErrorCode ignored;
    client_.close(ignored);
    server_.close(ignored);
    for (Lane* lane : {&upstream_, &downstream_}) {
      lane->writer_wake.cancel();
      lane->reader_wake.cancel();
    }
  }

  tcp::socket client_;
  tcp::socket server_;
  Clock::duration delay_;
  Clock::time_point accepted_;
  int& open_;
  Lane upstream_;    // client to server
  Lane downstream_;  // server to client
  bool closed_ = false;
  int ended_ = 0;
};

asio::awaitable<void> Accept(tcp::acceptor& acceptor, const Options& options, int& open) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    ErrorCode ec;
    tcp::socket client =
        co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    auto accepted = Clock::now();
    if (open >= options.max_connections) {
      std::fputs("veyra-delay-relay: too many connections; one refused\n", stderr);
      continue;  // the socket closes here
    }
    tcp::socket server(executor);
    co_await server.async_connect(options.target, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      std::fprintf(stderr, "veyra-delay-relay: the target refused a connection: %s\n",
                   ec.message().c_str());
      continue;
    }
    client.set_option(tcp::no_delay(true), ec);
    server.set_option(tcp::no_delay(true), ec);
    std::make_shared<Connection>(std::move(client), std::move(server), accepted, options.delay,
                                 open)
        ->Start();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  std::string error;
  auto options = ParseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "veyra-delay-relay: %s (see --help)\n", error.c_str());
    return 2;
  }

  asio::io_context io(1);
  ErrorCode ec;
  tcp::acceptor acceptor(io);
  tcp::endpoint listen(asio::ip::address_v4::loopback(), 0);
  acceptor.open(listen.protocol(), ec);
  if (!ec) acceptor.bind(listen, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "veyra-delay-relay: cannot listen: %s\n", ec.message().c_str());
    return 1;
  }

  auto stop = [&] {
    ErrorCode ignored;
    acceptor.close(ignored);
    io.stop();
  };
  asio::steady_timer lifetime(io, options->lifetime);
  lifetime.async_wait([&](ErrorCode) { stop(); });
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](ErrorCode, int) { stop(); });
  // Standard input is watched by a thread of its own: a blocking read sees the end of a pipe,
  // a terminal or /dev/null alike. It is left blocked when the relay stops for another reason.
  std::thread([&io, &stop] {
    char byte;
    for (;;) {
      auto n = ::read(STDIN_FILENO, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    asio::post(io, stop);
  }).detach();

  int open = 0;
  asio::co_spawn(io, Accept(acceptor, *options, open), asio::detached);
  std::printf("127.0.0.1:%u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);
  io.run();
  // Out at once, without destroying the io_context under the thread that may still be waiting
  // on standard input (sockets close with the process).
  std::fflush(nullptr);
  _exit(0);
}
