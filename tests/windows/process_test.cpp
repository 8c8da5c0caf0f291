#include "os/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_vorn_main_control.h"
#include "os/system.h"
#include "os/win32/native_child.h"
#include "temp_folder.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The fake placed in a folder whose name has a space and a non-ASCII letter.
fs::path place_fake(const TempFolder& scratch, std::map<std::string, std::string> settings) {
  const fs::path program = scratch.path() / L"b\u00edn dir" / "vorn-main.exe";
  fake_vorn::place(program, settings);
  return program;
}

bool wait_until_ended(const os::Child& child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!child.has_ended()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A second handle on the child's process, valid after the stop has closed
// the record's own.
HANDLE duplicate_process_handle(os::Child& child) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), child.native().process, GetCurrentProcess(), &copy, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  return copy;
}

// Any inheritable handle of ours that the child kept would hold the write
// end of this pipe open, and the pipe would not count as broken.
TEST(WindowsSpawn, ChildInheritsNoOtherHandle) {
  TempFolder scratch;
  const fs::path program = place_fake(scratch, {{"FAKE_VORN_MODE", "idle"}});
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
  auto child = os::spawn(program, {}, scratch.path());
  CloseHandle(write_end);
  ASSERT_TRUE(child) << child.error().message;
  DWORD available = 0;
  EXPECT_FALSE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  CloseHandle(read_end);
  os::stop_process_tree(*child);
}

bool in_a_job(HANDLE process) {
  BOOL in_job = FALSE;
  return IsProcessInJob(process, nullptr, &in_job) && in_job;
}

// What the child starts at once, as a virtual environment's python.exe
// starts the real interpreter, is in the job too, and nothing of the tree
// may leave it: the system ends them all when this process ends.
TEST(WindowsSpawn, ChildAndWhatItStartsRunInAJobThatNoneMayLeave) {
  TempFolder scratch;
  const fs::path pid_file = scratch.path() / "grandchild.pid";
  auto child = os::spawn(place_fake(scratch, {{"FAKE_VORN_MODE", "idle"},
                                              {"FAKE_VORN_GRANDCHILD", pid_file.string()}}),
                         {}, scratch.path());
  ASSERT_TRUE(child) << child.error().message;
  const auto pid = fake_vorn::wait_for_text(pid_file);
  ASSERT_TRUE(pid) << "the grandchild was not started";
  HANDLE grandchild = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE,
                                  static_cast<DWORD>(std::stoul(*pid)));
  ASSERT_TRUE(grandchild);
  EXPECT_TRUE(in_a_job(child->native().process));
  EXPECT_TRUE(in_a_job(grandchild));
  TerminateProcess(grandchild, 1);  // taskkill /T does not reach it under Wine
  CloseHandle(grandchild);
  os::stop_process_tree(*child);

  TempFolder other;
  const fs::path leaving = other.path() / "grandchild.pid";
  auto breaking_away = os::spawn(place_fake(other, {{"FAKE_VORN_MODE", "idle"},
                                                    {"FAKE_VORN_GRANDCHILD", leaving.string()},
                                                    {"FAKE_VORN_GRANDCHILD_GROUP", "breakaway"}}),
                                 {}, other.path());
  ASSERT_TRUE(breaking_away) << breaking_away.error().message;
  EXPECT_TRUE(wait_until_ended(*breaking_away)) << "a process left the job";
  DWORD code = 0;
  GetExitCodeProcess(breaking_away->native().process, &code);
  EXPECT_EQ(code, 97u) << "the fake's code for a grandchild it could not start";
  EXPECT_FALSE(fs::exists(leaving));
  os::stop_process_tree(*breaking_away);
}

// 259 is the code that GetExitCodeProcess also gives for a running process:
// only the wait can tell that this one has ended.
TEST(WindowsChild, AChildThatEndedWithTheCodeOfARunningOneHasEnded) {
  TempFolder temp;
  const fs::path exits =
      place_fake(temp, {{"FAKE_VORN_MODE", "exit"}, {"FAKE_VORN_EXIT_CODE", "259"}});
  auto ended = os::spawn(exits, {}, temp.path());
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_TRUE(wait_until_ended(*ended));
  EXPECT_TRUE(ended->has_ended());
  os::stop_process_tree(*ended);
}

// The tree itself is the contract's (tests/os); here, what the terminate
// leaves: the code 1, and a record whose handles are closed.
TEST(WindowsStop, TheTerminateEndsTheChildWithCodeOne) {
  TempFolder temp;
  auto child = os::spawn(place_fake(temp, {{"FAKE_VORN_MODE", "idle"}}), {}, temp.path());
  ASSERT_TRUE(child) << child.error().message;
  HANDLE process = duplicate_process_handle(*child);
  ASSERT_TRUE(process);

  os::stop_process_tree(*child);

  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 1u);
  CloseHandle(process);
  EXPECT_EQ(child->id(), 0u);
}

TEST(WindowsStop, ChildThatEndedAlreadyReturnsAtOnce) {
  TempFolder scratch;
  const fs::path program =
      place_fake(scratch, {{"FAKE_VORN_MODE", "exit"}, {"FAKE_VORN_EXIT_CODE", "4"}});
  auto child = os::spawn(program, {}, scratch.path());
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(wait_until_ended(*child));
  HANDLE process = duplicate_process_handle(*child);
  os::stop_process_tree(*child);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 4u) << "the terminate must not change an ended child's code";
  CloseHandle(process);
}

}  // namespace
}  // namespace talvane
