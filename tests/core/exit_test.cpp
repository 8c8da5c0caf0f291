#include "main/exit.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "recording_app.h"
#include "server/server_slot.h"

namespace talvane {
namespace {

bool process_exists(unsigned long pid) {
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

os::Child start_sleeper() {
  auto child = os::spawn("/bin/sleep", {"60"}, "/");
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().message);
  return std::move(child).value();
}

class ExitHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    app->managed.emplace<Server>();
    slot = app->try_state<Server>();
  }
  std::shared_ptr<testing::RecordingApp> app = std::make_shared<testing::RecordingApp>();
  Server* slot = nullptr;
};

TEST_F(ExitHandler, OnlyTheExitEventStopsTheRecordedChild) {
  os::Child child = start_sleeper();
  const auto pid = child.id();
  slot->record(std::move(child));

  for (auto kind : {shell::RunEventKind::ready, shell::RunEventKind::exit_requested,
                    shell::RunEventKind::other}) {
    on_run_event(app, shell::RunEvent{kind, 0});
    EXPECT_EQ(slot->query_exit(), Server::ChildState::running) << int(kind);
  }

  on_run_event(app, shell::RunEvent{shell::RunEventKind::exit, 0});
  EXPECT_EQ(slot->query_exit(), Server::ChildState::none);
  EXPECT_FALSE(process_exists(pid));
}

TEST_F(ExitHandler, AChildThatEndedOnItsOwnIsStoppedQuietly) {
  auto child = os::spawn("/bin/true", {}, "/");
  ASSERT_TRUE(child.ok());
  const auto pid = child->id();
  slot->record(std::move(child).value());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (slot->query_exit() != Server::ChildState::ended && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(slot->query_exit(), Server::ChildState::ended);

  on_run_event(app, shell::RunEvent{shell::RunEventKind::exit, 0});
  EXPECT_EQ(slot->query_exit(), Server::ChildState::none);
  EXPECT_FALSE(process_exists(pid));
}

TEST_F(ExitHandler, AnEmptySlotOrNoSlotStopsNothing) {
  on_run_event(app, shell::RunEvent{shell::RunEventKind::exit, 0});
  auto without_slot = std::make_shared<testing::RecordingApp>();
  on_run_event(without_slot, shell::RunEvent{shell::RunEventKind::exit, 0});
  EXPECT_EQ(slot->query_exit(), Server::ChildState::none);
}

TEST(ServerSlot, RecordingAgainReleasesTheFormerRecordWithoutStoppingIt) {
  Server slot;
  os::Child first = start_sleeper();
  const auto first_pid = first.id();
  slot.record(std::move(first));
  slot.record(start_sleeper());
  EXPECT_TRUE(process_exists(first_pid));
  auto taken = slot.take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_NE(taken->id(), first_pid);
  stop_vorn_main(std::move(*taken));
  // The released first child is no longer ours to stop; end it by pid.
  kill(static_cast<pid_t>(first_pid), SIGKILL);
}

TEST(ServerSlot, TakingWaitsForALaunchInProgressAndHandsOverItsChild) {
  Server slot;
  ASSERT_TRUE(slot.begin_launch());
  std::atomic<bool> taken = false;
  std::optional<os::Child> result;
  std::thread exit_handling([&] {
    result = slot.take();
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken);
  slot.record(start_sleeper());
  exit_handling.join();
  ASSERT_TRUE(result.has_value());
  const auto pid = result->id();
  stop_vorn_main(std::move(*result));
  EXPECT_FALSE(process_exists(pid));
  // Once taken, the slot admits no further launch.
  EXPECT_FALSE(slot.begin_launch());
}

TEST(ServerSlot, AnAbandonedLaunchReleasesTheWaitingExitHandling) {
  Server slot;
  ASSERT_TRUE(slot.begin_launch());
  std::thread exit_handling([&] { EXPECT_FALSE(slot.take().has_value()); });
  slot.abandon_launch();
  exit_handling.join();
}

}  // namespace
}  // namespace talvane
