#include "os/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fake_vorn_main_control.h"
#include "os/system.h"
#include "os/win32/native_child.h"
#include "windows_test_support.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// The fake placed in a folder whose name has a space and a non-ASCII letter.
fs::path place_fake(const ScratchFolder& scratch, std::map<std::string, std::string> settings) {
  const fs::path program = scratch.path() / L"b\u00edn dir" / "vorn-main.exe";
  fake_vorn::place(program, settings);
  return program;
}

std::string utf8(const fs::path& path) { return os::path_text(path); }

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

TEST(WindowsSpawn, EveryArgumentArrivesAsItWasGiven) {
  ScratchFolder scratch;
  const fs::path record = scratch.path() / "record.txt";
  const fs::path program = place_fake(scratch, {{"FAKE_VORN_RECORD", utf8(record)},
                                                {"FAKE_VORN_MODE", "exit"}});
  const std::vector<std::string> arguments = {
      "--log-file",
      "C:\\Users\\Jane Doe\\AppData\\Local\\Temp\\vorn-desktop-main.log",
      "",
      " ",
      "tab\there",
      "say \"hi\"",
      "quote\"without-space",
      "trailing\\",
      "trailing and space\\",
      "\\\\server\\share\\",
      "backslashes\\\\\"then quote",
      "\"",
      "\\\"",
      "h\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80",
  };
  auto child = os::spawn(program, arguments, scratch.path());
  ASSERT_TRUE(child) << child.error().message;
  const auto recorded = fake_vorn::read_record(record);
  ASSERT_TRUE(recorded);
  std::vector<std::string> expected = {utf8(program)};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(recorded->argv, expected);
  os::stop_process_tree(*child);
}

TEST(WindowsSpawn, ChildRunsInTheWorkingFolderWithNullStandardHandles) {
  ScratchFolder scratch;
  const fs::path record = scratch.path() / "record.txt";
  const fs::path program = place_fake(scratch, {{"FAKE_VORN_RECORD", utf8(record)},
                                                {"FAKE_VORN_MODE", "exit"}});
  const fs::path folder = scratch.path() / L"w\u00f6rk folder";
  fs::create_directories(folder);
  auto child = os::spawn(program, {}, folder);
  ASSERT_TRUE(child) << child.error().message;
  const auto recorded = fake_vorn::read_record(record);
  ASSERT_TRUE(recorded);
  EXPECT_TRUE(fs::equivalent(testing::wide(recorded->working_folder), folder))
      << recorded->working_folder;
  const std::map<int, std::string> null_device{{0, "null"}, {1, "null"}, {2, "null"}};
  EXPECT_EQ(recorded->descriptors, null_device);
  os::stop_process_tree(*child);
}

// The system finds a relative program from our folder; the child reads its
// own name from the command line in its folder, and an interpreter finds its
// virtual environment from that name.
TEST(WindowsSpawn, RelativeProgramIsStartedAsTheSameFileByItsFullPath) {
  ScratchFolder scratch;
  const fs::path record = scratch.path() / "record.txt";
  const fs::path interpreter = scratch.path() / "repo" / ".venv" / "Scripts" / "python.exe";
  fake_vorn::place(interpreter, {{"FAKE_VORN_RECORD", utf8(record)}, {"FAKE_VORN_MODE", "exit"}});
  const fs::path previous = fs::current_path();
  fs::current_path(scratch.path());
  auto child = os::spawn(fs::path("repo") / ".venv" / "Scripts" / "python.exe", {}, "repo");
  fs::current_path(previous);
  ASSERT_TRUE(child) << child.error().message;
  const auto recorded = fake_vorn::read_record(record);
  ASSERT_TRUE(recorded);
  ASSERT_FALSE(recorded->argv.empty());
  const fs::path started_as = testing::wide(recorded->argv[0]);
  EXPECT_TRUE(started_as.is_absolute()) << recorded->argv[0];
  std::error_code error;
  EXPECT_TRUE(fs::equivalent(started_as, interpreter, error)) << recorded->argv[0];
  os::stop_process_tree(*child);
}

// Any inheritable handle of ours that the child kept would hold the write
// end of this pipe open, and the pipe would not count as broken.
TEST(WindowsSpawn, ChildInheritsNoOtherHandle) {
  ScratchFolder scratch;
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

// The wording is the system's and differs between Windows and Wine; the
// shape and the code do not.
TEST(WindowsSpawn, FailureGivesTheSystemTextAndCode) {
  ScratchFolder scratch;
  const fs::path text_file = scratch.path() / "not a program.exe";
  std::ofstream(text_file) << "echo this is no executable\r\n";
  struct Case {
    const char* label;
    fs::path program;
    DWORD code;
  };
  const Case cases[] = {
      {"missing file", scratch.path() / "missing.exe", ERROR_FILE_NOT_FOUND},
      {"file that is no executable", text_file, ERROR_BAD_EXE_FORMAT},
  };
  const std::regex shape(R"(\S(.*\S)? \(os error (\d+)\))");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto child = os::spawn(c.program, {"--log-file", "x.log"}, scratch.path());
    ASSERT_FALSE(child);
    const std::string& message = child.error().message;
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(message, parts, shape)) << message;
    EXPECT_EQ(parts[2].str(), std::to_string(c.code)) << message;
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
  }
}

TEST(WindowsChild, ExitQueryWaitsForNothingAndLeavesTheRecord) {
  ScratchFolder scratch;
  const fs::path idle = place_fake(scratch, {{"FAKE_VORN_MODE", "idle"}});
  auto running = os::spawn(idle, {}, scratch.path());
  ASSERT_TRUE(running) << running.error().message;
  EXPECT_FALSE(running->has_ended());
  EXPECT_FALSE(running->has_ended());

  // 259 is the code that GetExitCodeProcess also gives for a running process:
  // only the wait can tell that this one has ended.
  for (const char* code : {"0", "3", "259"}) {
    SCOPED_TRACE(code);
    ScratchFolder own;
    const fs::path exits =
        place_fake(own, {{"FAKE_VORN_MODE", "exit"}, {"FAKE_VORN_EXIT_CODE", code}});
    auto ended = os::spawn(exits, {}, own.path());
    ASSERT_TRUE(ended) << ended.error().message;
    EXPECT_TRUE(wait_until_ended(*ended));
    EXPECT_TRUE(ended->has_ended());
    EXPECT_NE(ended->id(), 0u);
    os::stop_process_tree(*ended);
  }
  os::stop_process_tree(*running);
}

bool is_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// On Windows taskkill /T ends the grandchild as well. Wine's taskkill has no
// /T and ends nothing, so there the terminate alone ends the child and the
// grandchild stays; the test then ends it itself.
TEST(WindowsStop, EndsTheChildAndLeavesOtherProcessesAlone) {
  ScratchFolder scratch;
  const fs::path grandchild_file = scratch.path() / "grandchild.txt";
  const fs::path program = place_fake(
      scratch, {{"FAKE_VORN_MODE", "idle"}, {"FAKE_VORN_GRANDCHILD", utf8(grandchild_file)}});
  ScratchFolder other_folder;
  const fs::path other_program = place_fake(other_folder, {{"FAKE_VORN_MODE", "idle"}});
  auto other = os::spawn(other_program, {}, other_folder.path());
  ASSERT_TRUE(other) << other.error().message;
  auto child = os::spawn(program, {}, scratch.path());
  ASSERT_TRUE(child) << child.error().message;
  const auto grandchild_text = fake_vorn::wait_for_text(grandchild_file);
  ASSERT_TRUE(grandchild_text);
  const DWORD grandchild_id = std::stoul(*grandchild_text);
  HANDLE grandchild = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, grandchild_id);
  ASSERT_TRUE(grandchild);
  HANDLE process = duplicate_process_handle(*child);
  ASSERT_TRUE(process);

  os::stop_process_tree(*child);

  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 1u);
  CloseHandle(process);
  if (is_wine()) {
    TerminateProcess(grandchild, 1);
  } else {
    EXPECT_EQ(WaitForSingleObject(grandchild, 5000), WAIT_OBJECT_0);
  }
  CloseHandle(grandchild);
  EXPECT_FALSE(other->has_ended());
  os::stop_process_tree(*other);
  EXPECT_TRUE(other->id() == 0);
}

TEST(WindowsStop, ChildThatEndedAlreadyReturnsAtOnce) {
  ScratchFolder scratch;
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
