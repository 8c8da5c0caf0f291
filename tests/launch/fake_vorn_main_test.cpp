// The fake stands in for Vorn Main in the start-up, window and benchmark
// tests; these make sure it does what those rely on.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "fake_vorn_main_control.h"
#include "free_port.h"
#include "os/process.h"
#include "temp_folder.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Makes a single attempt on the loopback address. A refusal is normal while the fake is still
// starting, so it gives nothing and closes the socket; on success the caller owns the descriptor.
std::optional<int> connect_once(std::uint16_t port) {
  const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return connection;
  }
  close(connection);
  return std::nullopt;
}

// Tries again every 10 ms with a new socket, for about 10 seconds, and then returns -1. The wait
// is needed because spawning the fake does not mean that it is listening yet.
int connect_when_listening(std::uint16_t port) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    if (auto connection = connect_once(port)) return *connection;
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

// Sends `request` and reads until the peer closes or the receive limit ends.
std::string exchange(int connection, const std::string& request) {
  // The limit of 0.3 seconds applies to each recv, not to the whole exchange.
  timeval limit{0, 300000};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // Without MSG_NOSIGNAL, a peer that has already closed could end the test process with SIGPIPE.
  send(connection, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  for (;;) {
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    // 0 means the peer closed and -1 a time-out or an error; either way the reply is what has
    // arrived so far.
    if (got <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  close(connection);
  return reply;
}

// Ties the fake's life to a scope, so it is stopped even when an ASSERT leaves the test early.
struct RunningFake {
  os::Child child;
  ~RunningFake() { os::stop_process_tree(child); }
};

// Puts the fake and its settings in the folder under the name vorn-main and starts it there
// without arguments. The result is built directly in the caller's variable, so no temporary's
// destructor stops the child on the way.
RunningFake start_fake(const fs::path& folder, std::map<std::string, std::string> settings) {
  fake_vorn::place(folder / "vorn-main", settings);
  auto child = os::spawn(folder / "vorn-main", {}, folder);
  EXPECT_TRUE(child.ok()) << child.error().message;
  return RunningFake{std::move(child).value()};
}

// The fake's log stamps are compared with these values, which works because on Linux the steady
// clock is shared between processes.
std::int64_t steady_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(FakeVornMain, ServesHealthAfterItsDelayAndLogsEachRequest) {
  testing::TempFolder temp;
  const std::uint16_t port = testing::free_loopback_port();
  const fs::path log = temp.path() / "requests.log";
  // Taken before the start, so the time the process needs to come up can only lengthen the
  // measured wait; the 300 ms delay is the lower bound of 300000.
  const std::int64_t started = steady_micros();
  RunningFake fake = start_fake(temp.path(), {{"FAKE_VORN_PORT", std::to_string(port)},
                                              {"FAKE_VORN_DELAY_MS", "300"},
                                              {"FAKE_VORN_REQUEST_LOG", log.string()}});

  const int first = connect_when_listening(port);
  ASSERT_GE(first, 0);
  EXPECT_GE(steady_micros() - started, 300000) << "listening before its delay";
  const std::string health = exchange(first, "GET /api/health HTTP/1.0\r\nHost: x\r\n\r\n");
  const std::string page = exchange(connect_when_listening(port), "GET / HTTP/1.1\r\n\r\n");
  const std::int64_t finished = steady_micros();

  // Searching backwards from position 0 can match only there, so this tests how the reply begins.
  EXPECT_EQ(health.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << health;
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
  EXPECT_NE(page.find("<title>Fake Vorn Main</title>"), std::string::npos) << page;
  std::istringstream lines(fake_vorn::read_text(log));
  std::int64_t first_at = 0;
  std::int64_t second_at = 0;
  std::string first_request;
  std::string second_request;
  // A log line is a stamp, a blank and the request line. Skipping the blank first lets getline
  // take the request whole, with its own spaces.
  lines >> first_at >> std::ws;
  std::getline(lines, first_request);
  lines >> second_at >> std::ws;
  std::getline(lines, second_request);
  EXPECT_EQ(first_request, "GET /api/health HTTP/1.0");
  EXPECT_EQ(second_request, "GET / HTTP/1.1");
  // The stamps must lie between the two readings taken here and in the order in which the requests
  // were sent.
  EXPECT_LE(started, first_at);
  EXPECT_LE(first_at, second_at);
  EXPECT_LE(second_at, finished);
}

TEST(FakeVornMain, RepliesWithTheGivenBytesExactly) {
  testing::TempFolder temp;
  const std::uint16_t port = testing::free_loopback_port();
  // The doubled backslashes leave escapes in the setting's text, which the fake has to turn into
  // bytes: a line end, a NUL and one backslash.
  RunningFake fake = start_fake(temp.path(), {{"FAKE_VORN_PORT", std::to_string(port)},
                                              {"FAKE_VORN_MODE", "reply"},
                                              {"FAKE_VORN_REPLY", "HTTP/1.1 503 No\\r\\n\\x00\\\\"}});

  const std::string reply = exchange(connect_when_listening(port), "GET /api/health HTTP/1.0\r\n\r\n");

  // The length is given because the string would otherwise end at the NUL: 15 characters of text,
  // 2 for the line end, the NUL and the backslash make 19.
  EXPECT_EQ(reply, std::string("HTTP/1.1 503 No\r\n\0\\", 19));
}

TEST(FakeVornMain, MuteModeAcceptsAndNeverAnswers) {
  testing::TempFolder temp;
  const std::uint16_t port = testing::free_loopback_port();
  RunningFake fake =
      start_fake(temp.path(), {{"FAKE_VORN_PORT", std::to_string(port)}, {"FAKE_VORN_MODE", "mute"}});

  const int connection = connect_when_listening(port);
  ASSERT_GE(connection, 0);

  const std::string request = "GET /api/health HTTP/1.0\r\n\r\n";
  send(connection, request.data(), request.size(), MSG_NOSIGNAL);
  // Without a limit the recv below would wait forever on a fake that behaves as it should.
  timeval limit{0, 300000};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte = 0;
  // A time-out, not a close: the connection is held open.
  EXPECT_EQ(recv(connection, &byte, 1, 0), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
  close(connection);
}

}  // namespace
}  // namespace talvane
