#include "main/exit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_vorn_main_control.h"
#include "os/system.h"
#include "platform.h"
#include "recording_app.h"
#include "server/server_slot.h"
#include "temp_folder.h"

namespace talvane {
namespace {

using testing::is_running;

// The fake Vorn Main in `mode` ("idle" lives until stopped, "exit" ends at
// once), from a folder of its own.
os::Child start_fake(const std::string& mode) {
  static testing::TempFolder folder("talvane-exit-");
  const auto program = folder.path() / mode / os::executable_name("vorn-main");
  if (!std::filesystem::exists(program)) fake_vorn::place(program, {{"FAKE_VORN_MODE", mode}});
  auto child = os::spawn(program, {}, folder.path());
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().message);
  return std::move(child).value();
}

os::Child start_sleeper() { return start_fake("idle"); }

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
  EXPECT_FALSE(is_running(pid));
}

TEST_F(ExitHandler, AChildThatEndedOnItsOwnIsStoppedQuietly) {
  os::Child child = start_fake("exit");
  const auto pid = child.id();
  slot->record(std::move(child));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (slot->query_exit() != Server::ChildState::ended && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(slot->query_exit(), Server::ChildState::ended);

  on_run_event(app, shell::RunEvent{shell::RunEventKind::exit, 0});
  EXPECT_EQ(slot->query_exit(), Server::ChildState::none);
  EXPECT_FALSE(is_running(pid));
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
  EXPECT_TRUE(is_running(first_pid));
  auto taken = slot.take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_NE(taken->id(), first_pid);
  stop_vorn_main(std::move(*taken));
  // The released first child is no longer ours to stop; end it by its id.
  testing::end_process(first_pid);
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
  EXPECT_FALSE(is_running(pid));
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
