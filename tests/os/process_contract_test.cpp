// What every backend of os/process.h does, run by both builds against real
// child processes of the fake Vorn Main.

#include "os/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fake_vorn_main_control.h"
#include "os/system.h"
#include "platform.h"
#include "temp_folder.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

using Settings = std::map<std::string, std::string>;

// The fake as a packaged Vorn Main in a folder of `temp`.
fs::path place_fake(const TempFolder& temp, const Settings& settings) {
  const fs::path program = temp.path() / "b\xc3\xadn dir" / os::executable_name("vorn-main");
  fake_vorn::place(program, settings);
  return program;
}

std::string text(const fs::path& path) { return os::path_text(path); }

fs::path from_text(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool ends_within(const os::Child& child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!child.has_ended()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// SIGKILL, and a terminate under Wine, arrive asynchronously for processes
// that are not our own children.
bool stops_within(unsigned long id, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (testing::is_running(id)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Stops a started child even when an assertion ends the test early.
struct StopAtEnd {
  os::Child& child;
  ~StopAtEnd() { os::stop_process_tree(child); }
};

// Each of these would be split, joined or changed by a quoting mistake on
// one system or the other.
TEST(Spawn, EveryArgumentArrivesAsItWasGiven) {
  TempFolder temp;
  const fs::path record = temp.path() / "record.txt";
  const fs::path program =
      place_fake(temp, {{"FAKE_VORN_RECORD", text(record)}, {"FAKE_VORN_MODE", "exit"}});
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
      "$HOME `id` %PATH% * ?",
      "h\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80",
  };
  auto child = os::spawn(program, arguments, temp.path());
  ASSERT_TRUE(child) << child.error().message;
  StopAtEnd stop{*child};
  const auto recorded = fake_vorn::read_record(record);
  ASSERT_TRUE(recorded);
  std::vector<std::string> expected = {text(program)};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(recorded->argv, expected);
}

TEST(Spawn, ChildRunsInTheWorkingFolderWithItsStandardStreamsOnTheNullDevice) {
  TempFolder temp;
  const fs::path record = temp.path() / "record.txt";
  const fs::path program =
      place_fake(temp, {{"FAKE_VORN_RECORD", text(record)}, {"FAKE_VORN_MODE", "idle"}});
  const fs::path folder = temp.path() / "w\xc3\xb6rk folder";
  fs::create_directories(folder);
  auto child = os::spawn(program, {}, folder);
  ASSERT_TRUE(child) << child.error().message;
  StopAtEnd stop{*child};
  const auto recorded = fake_vorn::read_record(record);
  ASSERT_TRUE(recorded);
  EXPECT_TRUE(fs::equivalent(from_text(recorded->working_folder), folder))
      << recorded->working_folder;
  const std::string null = testing::null_device_record();
  for (int stream : {0, 1, 2}) {
    ASSERT_TRUE(recorded->descriptors.contains(stream)) << stream;
    EXPECT_EQ(recorded->descriptors.at(stream), null) << stream;
  }
  EXPECT_FALSE(child->has_ended());
}

// What a child prints before its own logging starts must reach the log that
// the failure messages name: appended after what the file already held, or
// in a new file, and with standard input still on the null device.
TEST(Spawn, OutputAndErrorAreAppendedToTheOutputFile) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "existing file" : "new file");
    TempFolder temp;
    const fs::path record = temp.path() / "record.txt";
    const fs::path log = temp.path() / "l\xc3\xb6g file.log";
    if (existed) std::ofstream(log, std::ios::binary) << "earlier line\n";
    auto child = os::spawn(place_fake(temp, {{"FAKE_VORN_RECORD", text(record)},
                                             {"FAKE_VORN_SAY", "early"},
                                             {"FAKE_VORN_MODE", "exit"}}),
                           {}, temp.path(), log);
    ASSERT_TRUE(child) << child.error().message;
    StopAtEnd stop{*child};
    ASSERT_TRUE(ends_within(*child, 30s));
    const auto recorded = fake_vorn::read_record(record);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->descriptors.at(0), testing::null_device_record());
    std::string written = fake_vorn::read_text(log);
    // The child's C runtime writes text lines with CR LF on Windows.
    std::erase(written, '\r');
    const std::string before = existed ? "earlier line\n" : "";
    EXPECT_EQ(written, before + "early on stdout\nearly on stderr\n");
  }
}

// A log that cannot be written leaves the child unstarted, and the error
// names the file, so that the message points at the cause.
TEST(Spawn, AnOutputFileThatCannotBeOpenedStartsNothingAndIsNamed) {
  TempFolder temp;
  const fs::path record = temp.path() / "record.txt";
  const fs::path folder_in_its_place = temp.path() / "vorn-desktop-main.log";
  fs::create_directory(folder_in_its_place);
  auto child = os::spawn(place_fake(temp, {{"FAKE_VORN_RECORD", text(record)},
                                           {"FAKE_VORN_MODE", "exit"}}),
                         {}, temp.path(), folder_in_its_place);
  ASSERT_FALSE(child);
  const std::string& message = child.error().message;
  EXPECT_TRUE(message.starts_with(text(folder_in_its_place) + ": ")) << message;
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(record));
}

// Vorn Main opens the same file for its own log while it runs, and the user
// may remove it: the child's handle must not stand in the way of either.
TEST(Spawn, TheOutputFileStaysOpenToOthersWhileTheChildRuns) {
  TempFolder temp;
  const fs::path log = temp.path() / "vorn-desktop-main.log";
  auto child = os::spawn(place_fake(temp, {{"FAKE_VORN_SAY", "running"},
                                           {"FAKE_VORN_MODE", "idle"}}),
                         {}, temp.path(), log);
  ASSERT_TRUE(child) << child.error().message;
  StopAtEnd stop{*child};
  ASSERT_TRUE(fake_vorn::wait_for_text(log));
  {
    std::ofstream other(log, std::ios::binary | std::ios::app);
    ASSERT_TRUE(other.is_open());
    other << "from another writer\n";
  }
  EXPECT_NE(fake_vorn::read_text(log).find("from another writer"), std::string::npos);
  std::error_code error;
  EXPECT_TRUE(fs::remove(log, error)) << error.message();
  EXPECT_FALSE(child->has_ended());
  // On Windows the removed file lingers, pending deletion, until the
  // child's handle is closed some time after it ended; removing the folder
  // before then was seen to spin for good under Wine.
  os::stop_process_tree(*child);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (fs::exists(log, error) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(fs::exists(log, error));
}

// The system finds a relative program from our folder; the child reads its
// own name in its working folder, and an interpreter finds its virtual
// environment from that name.
TEST(Spawn, ARelativeProgramIsStartedAsTheSameFileByItsFullPath) {
  TempFolder temp;
  const fs::path record = temp.path() / "record.txt";
  const fs::path interpreter = os::venv_interpreter(temp.path() / "repo" / ".venv");
  fake_vorn::place(interpreter, {{"FAKE_VORN_RECORD", text(record)}, {"FAKE_VORN_MODE", "exit"}});
  const fs::path previous = fs::current_path();
  fs::current_path(temp.path());
  auto child = os::spawn(os::venv_interpreter(fs::path("repo") / ".venv"), {}, "repo");
  fs::current_path(previous);
  ASSERT_TRUE(child) << child.error().message;
  StopAtEnd stop{*child};
  const auto recorded = fake_vorn::read_record(record);
  ASSERT_TRUE(recorded);
  ASSERT_FALSE(recorded->argv.empty());
  const fs::path started_as = from_text(recorded->argv[0]);
  EXPECT_TRUE(started_as.is_absolute()) << recorded->argv[0];
  std::error_code error;
  EXPECT_TRUE(fs::equivalent(started_as, interpreter, error)) << recorded->argv[0];
  EXPECT_TRUE(fs::equivalent(from_text(recorded->working_folder), temp.path() / "repo"));
}

// The call is named first: the same code can come from several of them.
TEST(Spawn, AFailureNamesTheCallWithTheSystemsTextAndCode) {
  TempFolder temp;
  const auto not_a_program = testing::make_not_a_program(temp.path());
  const fs::path fake = place_fake(temp, {{"FAKE_VORN_MODE", "exit"}});
  struct Case {
    const char* label;
    fs::path program;
    fs::path folder;
    int code;
  };
  // Both systems number a missing file 2 (ENOENT, ERROR_FILE_NOT_FOUND).
  const Case cases[] = {
      {"missing file", temp.path() / os::executable_name("missing"), temp.path(), 2},
      {"file that is no program", not_a_program.path, temp.path(), not_a_program.code},
      {"missing working folder", fake, temp.path() / "gone", testing::missing_folder_code()},
  };
  const std::regex shape(R"((\w+) failed: \S(.*\S)? \(os error (\d+)\))");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto child = os::spawn(c.program, {"--log-file", "x.log"}, c.folder);
    ASSERT_FALSE(child);
    const std::string& message = child.error().message;
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(message, parts, shape)) << message;
    EXPECT_EQ(parts[1].str(), testing::process_creation_call()) << message;
    EXPECT_EQ(parts[3].str(), std::to_string(c.code)) << message;
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    if (const auto fixed = testing::fixed_error_text(c.code)) {
      EXPECT_EQ(message, std::string(testing::process_creation_call()) + " failed: " + *fixed +
                             " (os error " + std::to_string(c.code) + ")");
    }
  }
}

TEST(ExitQuery, WaitsForNothingAndSeesAnEndedChildEveryTime) {
  TempFolder temp;
  auto running = os::spawn(place_fake(temp, {{"FAKE_VORN_MODE", "idle"}}), {}, temp.path());
  ASSERT_TRUE(running) << running.error().message;
  StopAtEnd stop_running{*running};
  EXPECT_FALSE(running->has_ended());
  EXPECT_FALSE(running->has_ended());
  for (const char* code : {"0", "3"}) {
    SCOPED_TRACE(code);
    TempFolder own;
    auto ended = os::spawn(
        place_fake(own, {{"FAKE_VORN_MODE", "exit"}, {"FAKE_VORN_EXIT_CODE", code}}), {},
        own.path());
    ASSERT_TRUE(ended) << ended.error().message;
    StopAtEnd stop_ended{*ended};
    EXPECT_NE(ended->id(), 0u);
    ASSERT_TRUE(ends_within(*ended, 30s));
    EXPECT_TRUE(ended->has_ended()) << "a second query must still see the child";
  }
  EXPECT_FALSE(running->has_ended());
}

// Counts the calls of a watch, from whichever thread makes them.
class EndSeen {
 public:
  std::function<void()> callback() {
    return [this] {
      {
        std::lock_guard guard(lock_);
        ++calls_;
      }
      changed_.notify_all();
    };
  }
  bool wait(std::chrono::seconds limit) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, limit, [this] { return calls_ > 0; });
  }
  int calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int calls_ = 0;
};

// An exit of its own and an end by someone else are both seen, once, and
// leave the child for the stop to reap: the queries still see it.
TEST(EndWatch, SeesEachEndOnceAndTellsAStatusOfZeroFromTheRest) {
  struct Case {
    const char* name;
    Settings settings;
    bool killed;
    bool clean;
  };
  const Case cases[] = {
      {"exit 0", {{"FAKE_VORN_MODE", "exit"}, {"FAKE_VORN_DELAY_MS", "300"}}, false, true},
      {"exit 3",
       {{"FAKE_VORN_MODE", "exit"}, {"FAKE_VORN_EXIT_CODE", "3"}, {"FAKE_VORN_DELAY_MS", "300"}},
       false, false},
      {"killed", {{"FAKE_VORN_MODE", "idle"}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    EndSeen seen;  // outlives the stop, which ends the watch
    auto child = os::spawn(place_fake(temp, c.settings), {}, temp.path());
    ASSERT_TRUE(child) << child.error().message;
    StopAtEnd stop{*child};
    child->watch_end(seen.callback());
    EXPECT_FALSE(child->ended_cleanly());
    if (c.killed) testing::end_process(child->id());
    ASSERT_TRUE(seen.wait(30s));
    EXPECT_TRUE(child->has_ended());
    EXPECT_EQ(child->ended_cleanly(), c.clean);
    EXPECT_EQ(child->ended_cleanly(), c.clean) << "a second query must still see the child";
    EXPECT_EQ(seen.calls(), 1);
  }
}

// Neither the stop nor the release of a watched child may wait for an end
// that does not come, and a released child's end calls nothing.
TEST(EndWatch, EndsWithTheStopOrTheReleaseOfTheRecord) {
  TempFolder temp;
  const fs::path program = place_fake(temp, {{"FAKE_VORN_MODE", "idle"}});
  auto stopped = os::spawn(program, {}, temp.path());
  ASSERT_TRUE(stopped) << stopped.error().message;
  const unsigned long stopped_id = stopped->id();
  EndSeen seen_stopped;
  stopped->watch_end(seen_stopped.callback());
  os::stop_process_tree(*stopped);
  EXPECT_FALSE(testing::is_running(stopped_id));

  auto released = os::spawn(program, {}, temp.path());
  ASSERT_TRUE(released) << released.error().message;
  const unsigned long id = released->id();
  EndSeen seen_released;
  released->watch_end(seen_released.callback());
  released = Error{"released"};
  testing::end_process(id);
  EXPECT_TRUE(stops_within(id, 30s));
  EXPECT_FALSE(seen_released.wait(1s));
}

// What the end callback uses may go with the record: once the stop has
// returned, a callback that had begun has returned, and none begins later.
// The stop comes right after the end, while the callback is due.
TEST(EndWatch, HasRunForTheLastTimeOnceTheStopReturns) {
  TempFolder temp;
  const fs::path program = place_fake(temp, {{"FAKE_VORN_MODE", "exit"}});
  enum State { waiting, running, returned, stopped };
  auto late = std::make_shared<std::atomic<int>>(0);
  for (int round = 0; round < 20; ++round) {
    auto child = os::spawn(program, {}, temp.path());
    ASSERT_TRUE(child) << child.error().message;
    auto state = std::make_shared<std::atomic<State>>(waiting);
    child->watch_end([state, late] {
      if (state->exchange(running) == stopped) ++*late;
      std::this_thread::sleep_for(20ms);
      if (state->exchange(returned) == stopped) ++*late;
    });
    while (!child->has_ended()) std::this_thread::sleep_for(1ms);
    os::stop_process_tree(*child);
    EXPECT_NE(state->exchange(stopped), running) << "round " << round << ": the stop returned mid-call";
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(*late, 0) << "the callback ran after the stop had returned";
}

TEST(StopProcessTree, EndsTheChildAndItsChildButNoOtherProcess) {
  TempFolder temp;
  TempFolder other_folder;
  auto other = os::spawn(place_fake(other_folder, {{"FAKE_VORN_MODE", "idle"}}), {},
                         other_folder.path());
  ASSERT_TRUE(other) << other.error().message;
  StopAtEnd stop_other{*other};
  const fs::path grandchild_file = temp.path() / "grandchild.txt";
  auto child = os::spawn(place_fake(temp, {{"FAKE_VORN_MODE", "idle"},
                                           {"FAKE_VORN_GRANDCHILD", text(grandchild_file)}}),
                         {}, temp.path());
  ASSERT_TRUE(child) << child.error().message;
  const auto grandchild_text = fake_vorn::wait_for_text(grandchild_file);
  ASSERT_TRUE(grandchild_text);
  const unsigned long grandchild = std::stoul(*grandchild_text);
  const unsigned long child_id = child->id();
  ASSERT_TRUE(testing::is_running(grandchild));

  os::stop_process_tree(*child);

  EXPECT_FALSE(testing::is_running(child_id));
  if (testing::stop_reaches_grandchildren()) {
    EXPECT_TRUE(stops_within(grandchild, 10s));
  } else {
    testing::end_process(grandchild);
  }
  EXPECT_FALSE(other->has_ended());
  EXPECT_TRUE(testing::is_running(other->id()));
}

TEST(StopProcessTree, AChildThatEndedAlreadyReturnsAtOnce) {
  TempFolder temp;
  auto child = os::spawn(place_fake(temp, {{"FAKE_VORN_MODE", "exit"}}), {}, temp.path());
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(ends_within(*child, 30s));
  const auto started = std::chrono::steady_clock::now();
  os::stop_process_tree(*child);
  os::stop_process_tree(*child);  // a second stop must find nothing to do
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

}  // namespace
}  // namespace talvane
