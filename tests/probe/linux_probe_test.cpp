// What only Linux's network stack shows: connects left pending by a full
// listen queue, and the descriptors the probe opens.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "probe_fixture.h"

namespace talvane {
namespace {

std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Connects that complete fill the listener's queue; once one stays pending,
// the next connect waits for an answer that never comes.
std::vector<int> fill_accept_queue(const Listener& listener, bool& full) {
  std::vector<int> clients;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  full = false;
  while (!full && clients.size() < 64) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd == -1) break;
    clients.push_back(fd);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    pollfd entry{fd, POLLOUT, 0};
    full = ::poll(&entry, 1, 300) == 0;
  }
  return clients;
}

TEST(ProbeHealth, ConnectGivesUpAfterItsLimit) {
  auto listener = Listener::open(Family::ipv4, 0, 0);
  ASSERT_TRUE(listener);
  bool full = false;
  const std::vector<int> clients = fill_accept_queue(*listener, full);
  const std::unique_ptr<const std::vector<int>, void (*)(const std::vector<int>*)> closer(
      &clients, [](const std::vector<int>* fds) {
        for (int fd : *fds) ::close(fd);
      });
  if (!full) GTEST_SKIP() << "this network stack completes connects beyond the backlog";

  const auto elapsed = time_of([&] { EXPECT_FALSE(probe_health(loopback_url(listener->port()))); });
  EXPECT_GE(elapsed, 750ms);
  EXPECT_LT(elapsed, 3s);
}

// The limit is one for all of a host's addresses: one that never answers
// leaves no time for the next, so a probe cannot take 800 ms per address.
TEST(ProbeHealth, AllAddressesShareOneConnectLimit) {
  auto stalled = Listener::open(Family::ipv4, 0, 0);
  ASSERT_TRUE(stalled);
  bool full = false;
  const std::vector<int> clients = fill_accept_queue(*stalled, full);
  const std::unique_ptr<const std::vector<int>, void (*)(const std::vector<int>*)> closer(
      &clients, [](const std::vector<int>* fds) {
        for (int fd : *fds) ::close(fd);
      });
  if (!full) GTEST_SKIP() << "this network stack completes connects beyond the backlog";

  OneShotServer healthy(listen_ipv4(), healthy_reply);
  RecordingResolver names;
  names.answer = {os::ipv4_address({127, 0, 0, 1}, stalled->port()),
                  os::ipv4_address({127, 0, 0, 1}, healthy.port())};
  const auto elapsed = time_of(
      [&] { EXPECT_FALSE(probe::probe_health_using("http://localhost:1", names.resolver())); });
  EXPECT_GE(elapsed, 750ms);
  healthy.release();
  EXPECT_EQ(healthy.request(), "");
}

TEST(ProbeHealth, ClosesItsSocketOnEveryPath) {
  auto refused = Listener::bound_only(Family::ipv4);
  ASSERT_TRUE(refused);
  const std::size_t before = open_descriptor_count();
  for (const std::string& reply : {healthy_reply, "HTTP/1.1 503 x\r\n\r\n"s, ""s}) {
    OneShotServer server(listen_ipv4(), reply);
    (void)probe_health(loopback_url(server.port()));
  }
  EXPECT_FALSE(probe_health(loopback_url(refused->port())));
  EXPECT_FALSE(probe_health("http://127.0.0.1:99999"));
  EXPECT_EQ(open_descriptor_count(), before);
}

}  // namespace
}  // namespace talvane
