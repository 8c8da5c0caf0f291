#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "fake_vorn_main_control.h"
#include "os/linux/own_environment.h"
#include "os/process.h"
#include "server/launch.h"
#include "temp_folder.h"
#include "test_system.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ProcessState {
  char state;
  pid_t group;
};

// From /proc/<pid>/stat; nothing once the process is gone altogether.
std::optional<ProcessState> process_state(pid_t pid) {
  const std::string stat = fake_vorn::read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  ProcessState result{};
  int parent = 0;
  int group = 0;
  if (std::sscanf(stat.c_str() + name_end + 1, " %c %d %d", &result.state, &parent, &group) != 3) {
    return std::nullopt;
  }
  result.group = group;
  return result;
}

bool is_running(pid_t pid) {
  const auto state = process_state(pid);
  return state && state->state != 'Z' && state->state != 'X';
}

// SIGKILL is delivered asynchronously to processes we do not wait for.
bool ends_soon(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (is_running(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool has_no_children() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

bool is_reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

pid_t pid_of(const os::Child& child) { return static_cast<pid_t>(child.id()); }

// Stops a started child even when an assertion ends the test early.
struct StopAtEnd {
  os::Child& child;
  ~StopAtEnd() { os::stop_process_tree(child); }
};

std::size_t open_descriptor_count() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

struct LaunchForm {
  const char* name;
  const char* placed_at;  // where the fake goes, below the root
  const char* app;        // the running executable, below the root
  std::vector<std::string> marker_folders;
  std::vector<std::string> leading_arguments;
  const char* working_folder;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LaunchForm& test_case, std::ostream* out) { *out << test_case.name; }

const LaunchForm launch_forms[] = {
    {"packaged", "app/vorn-main", "app/talvane", {}, {}, "app"},
    {"packaged_in_subfolder", "app/vorn-main/vorn-main", "app/talvane", {}, {}, "app"},
    {"source_folder", ".venv/bin/python", "desktop/bin/talvane", {"main/vorn_main"},
     {"-m", "vorn_main"}, ""},
};

class LaunchThroughFake : public ::testing::TestWithParam<LaunchForm> {};

// The whole way from a folder layout to what the started program sees, in
// folders and a temporary folder whose paths hold spaces.
TEST_P(LaunchThroughFake, ChildGetsItsArgumentsFolderAndNothingElse) {
  const LaunchForm& form = GetParam();
  testing::TempFolder temp("talvane launch ");
  const fs::path root = temp.path() / "with space";
  const fs::path record_file = temp.path() / "record";
  for (const auto& folder : form.marker_folders) fs::create_directories(root / folder);
  fake_vorn::place(root / form.placed_at,
                   {{"FAKE_VORN_MODE", "idle"}, {"FAKE_VORN_RECORD", record_file.string()}});
  testing::TestSystem system;
  system.executable = root / form.app;
  system.temp = temp.path() / "tmp folder";
  fs::create_directory(*system.temp);
  setenv("TALVANE_PASSED_THROUGH", "yes", 1);
  // Not close-on-exec, as GTK and WebKit leave some of theirs.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);

  const auto command = find_launch_command(system);
  ASSERT_TRUE(command.has_value());
  auto child = spawn_server(*command, system);
  close(leaked);
  ASSERT_TRUE(child.ok()) << child.error().message;
  StopAtEnd stop{*child};
  const auto record = fake_vorn::read_record(record_file);
  ASSERT_TRUE(record.has_value());

  std::vector<std::string> expected_argv{(root / form.placed_at).string()};
  expected_argv.insert(expected_argv.end(), form.leading_arguments.begin(),
                       form.leading_arguments.end());
  const std::string log = (*system.temp / "vorn-desktop-main.log").string();
  expected_argv.push_back("--log-file");
  expected_argv.push_back(log);
  EXPECT_EQ(record->argv, expected_argv);
  const fs::path working_folder = *form.working_folder ? root / form.working_folder : root;
  EXPECT_EQ(fs::path(record->working_folder), working_folder);
  const std::map<int, std::string> only_stdio_on_the_log{{0, "/dev/null"}, {1, log}, {2, log}};
  EXPECT_EQ(record->descriptors, only_stdio_on_the_log);
  const auto passed = record->environment.find("TALVANE_PASSED_THROUGH");
  ASSERT_NE(passed, record->environment.end());
  EXPECT_EQ(passed->second, "yes");
  EXPECT_FALSE(child->has_ended());
}

INSTANTIATE_TEST_SUITE_P(Forms, LaunchThroughFake, ::testing::ValuesIn(launch_forms),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// An interpreter finds its virtual environment from the name it was started
// as; named relative to our folder while it runs in the source folder, it
// would find none and run as the system's Python.
TEST(Spawn, RelativeVornRepoInterpreterIsStartedAsTheSameFile) {
  testing::TempFolder temp;
  const fs::path record_file = temp.path() / "record";
  const fs::path interpreter = temp.path() / "checkout" / "repo" / ".venv" / "bin" / "python";
  fake_vorn::place(interpreter,
                   {{"FAKE_VORN_MODE", "idle"}, {"FAKE_VORN_RECORD", record_file.string()}});
  testing::TestSystem system;
  system.executable = temp.path() / "app" / "talvane";
  system.environment["VORN_REPO"] = "checkout/repo";
  const fs::path previous = fs::current_path();
  fs::current_path(temp.path());
  const auto command = find_launch_command(system);
  auto child = command ? spawn_server(*command, system) : Result<os::Child>(Error{"not found"});
  fs::current_path(previous);
  ASSERT_TRUE(child.ok()) << child.error().message;
  StopAtEnd stop{*child};

  const auto record = fake_vorn::read_record(record_file);
  ASSERT_TRUE(record.has_value());
  ASSERT_FALSE(record->argv.empty());
  const fs::path started_as = fs::path(record->working_folder) / record->argv[0];
  std::error_code error;
  EXPECT_TRUE(fs::equivalent(started_as, interpreter, error)) << record->argv[0];
  EXPECT_EQ(fs::path(record->working_folder), temp.path() / "checkout" / "repo");
}

TEST(Spawn, EmptyWorkingFolderKeepsOurs) {
  testing::TempFolder temp;
  const fs::path record_file = temp.path() / "record";
  fake_vorn::place(temp.path() / "fake",
                   {{"FAKE_VORN_MODE", "idle"}, {"FAKE_VORN_RECORD", record_file.string()}});
  auto child = os::spawn(temp.path() / "fake", {}, "");
  ASSERT_TRUE(child.ok()) << child.error().message;
  StopAtEnd stop{*child};

  const auto record = fake_vorn::read_record(record_file);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(fs::path(record->working_folder), fs::current_path());
}

// What the application sets for itself and its web engine stays out of the
// programs it starts; what the user set goes through, also a variable whose
// name begins with the name of one of ours.
TEST(Spawn, ChildGetsTheUsersEnvironmentWithoutWhatWasSetForThisProcessOnly) {
  testing::TempFolder temp;
  const fs::path record_file = temp.path() / "record";
  fake_vorn::place(temp.path() / "fake",
                   {{"FAKE_VORN_MODE", "idle"}, {"FAKE_VORN_RECORD", record_file.string()}});
  setenv("TALVANE_USERS_OWN", "kept", 1);
  setenv("TALVANE_OURS_TOO", "the user's", 1);
  os::set_for_this_process_only("TALVANE_OURS", "1");
  ASSERT_STREQ(getenv("TALVANE_OURS"), "1");
  auto child = os::spawn(temp.path() / "fake", {}, "");
  ASSERT_TRUE(child.ok()) << child.error().message;
  StopAtEnd stop{*child};

  const auto record = fake_vorn::read_record(record_file);
  ASSERT_TRUE(record.has_value());
  EXPECT_FALSE(record->environment.contains("TALVANE_OURS"));
  EXPECT_EQ(record->environment.at("TALVANE_USERS_OWN"), "kept");
  EXPECT_EQ(record->environment.at("TALVANE_OURS_TOO"), "the user's");
}

struct SpawnFailure {
  const char* name;
  const char* content;  // nullptr: no file at all
  fs::perms permissions;
  int error_number;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SpawnFailure& test_case, std::ostream* out) { *out << test_case.name; }

// The shared cases (a missing file, one without permission to run) are in
// process_contract_test.cpp; this system also tells a file that may run but
// has no format it can start, and must leave no child behind any of them.
const SpawnFailure spawn_failures[] = {
    {"missing_file", nullptr, fs::perms::none, ENOENT},
    {"executable_without_valid_format", "neither a binary nor a script\n", fs::perms::owner_all,
     ENOEXEC},
};

class SpawnFails : public ::testing::TestWithParam<SpawnFailure> {};

TEST_P(SpawnFails, WithTheSystemsTextAndNoChild) {
  const SpawnFailure& failure = GetParam();
  testing::TempFolder temp;
  const fs::path program = temp.path() / "vorn-main";
  if (failure.content) {
    std::ofstream(program) << failure.content;
    fs::permissions(program, failure.permissions);
  }

  const auto child = os::spawn(program, {"--log-file", "/tmp/x.log"}, temp.path());

  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error().message, "posix_spawn failed: " +
                                       std::string(std::strerror(failure.error_number)) +
                                       " (os error " + std::to_string(failure.error_number) + ")");
  EXPECT_TRUE(has_no_children());
}

INSTANTIATE_TEST_SUITE_P(Programs, SpawnFails, ::testing::ValuesIn(spawn_failures),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

struct RefusedOutput {
  const char* name;
  const char* cause;
  // Puts something of that kind at `log`; false where this user cannot.
  bool (*plant)(const fs::path& log, const fs::path& target);
};

void PrintTo(const RefusedOutput& test_case, std::ostream* out) { *out << test_case.name; }

// /tmp, the last choice of temporary folder, is every user's: what another
// user left there under the log's name is not written through, and the
// child is not started.
const RefusedOutput refused_outputs[] = {
    {"link_to_a_file", "Too many levels of symbolic links (os error 40)",
     [](const fs::path& log, const fs::path& target) {
       fs::create_symlink(target, log);
       return true;
     }},
    {"dangling_link", "Too many levels of symbolic links (os error 40)",
     [](const fs::path& log, const fs::path& target) {
       fs::remove(target);
       fs::create_symlink(target, log);
       return true;
     }},
    {"fifo_without_reader", "No such device or address (os error 6)",
     [](const fs::path& log, const fs::path&) { return mkfifo(log.c_str(), 0600) == 0; }},
    {"another_users_file", "owned by another user",
     [](const fs::path& log, const fs::path&) {
       std::ofstream(log) << "theirs\n";
       return chown(log.c_str(), 65534, 65534) == 0;
     }},
};

std::optional<std::string> target_state(const fs::path& target) {
  if (!fs::exists(target)) return std::nullopt;
  return fake_vorn::read_text(target);
}

class OutputFileRefused : public ::testing::TestWithParam<RefusedOutput> {};

TEST_P(OutputFileRefused, NamesTheFileAndStartsNothing) {
  const RefusedOutput& refused = GetParam();
  testing::TempFolder temp;
  const fs::path log = temp.path() / "vorn-desktop-main.log";
  const fs::path target = temp.path() / "target";
  std::ofstream(target) << "kept\n";
  if (!refused.plant(log, target)) GTEST_SKIP() << "only root can give a file away";
  const auto planted = target_state(target);
  const fs::path record = temp.path() / "record";
  fake_vorn::place(temp.path() / "fake",
                   {{"FAKE_VORN_MODE", "exit"}, {"FAKE_VORN_RECORD", record.string()}});

  const auto child = os::spawn(temp.path() / "fake", {}, temp.path(), log);

  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error().message, log.string() + ": " + refused.cause);
  EXPECT_TRUE(has_no_children());
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(target_state(target), planted) << "written through a link";
}

INSTANTIATE_TEST_SUITE_P(Plants, OutputFileRefused, ::testing::ValuesIn(refused_outputs),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

os::Child spawn_fake(const fs::path& folder, const std::map<std::string, std::string>& settings) {
  fake_vorn::place(folder / "fake", settings);
  auto child = os::spawn(folder / "fake", {}, folder);
  EXPECT_TRUE(child.ok()) << child.error().message;
  return std::move(child).value();
}

TEST(ExitQuery, RunningThenEndedWithoutReaping) {
  testing::TempFolder temp;
  auto running = spawn_fake(temp.path() / "idle", {{"FAKE_VORN_MODE", "idle"}});
  StopAtEnd stop_running{running};
  auto exiting = spawn_fake(temp.path() / "exiting",
                            {{"FAKE_VORN_MODE", "exit"}, {"FAKE_VORN_EXIT_CODE", "3"}});
  StopAtEnd stop_exiting{exiting};

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!exiting.has_ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(exiting.has_ended());
  EXPECT_TRUE(exiting.has_ended()) << "a second query must still see the child";
  EXPECT_FALSE(running.has_ended());

  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid_of(exiting)), &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, pid_of(exiting));
  EXPECT_EQ(info.si_status, 3);
}

TEST(StopProcessTree, AlreadyEndedChildIsReaped) {
  testing::TempFolder temp;
  auto child = spawn_fake(temp.path(), {{"FAKE_VORN_MODE", "exit"}});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!child.has_ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(child.has_ended());

  os::stop_process_tree(child);

  EXPECT_TRUE(is_reaped(pid_of(child)));
  EXPECT_TRUE(child.has_ended());
  os::stop_process_tree(child);  // a second stop must not signal a reused pid
}

struct GrandchildForm {
  const char* name;
  // How only the stop's search of parent links finds it, or only the
  // signal to the child's group.
  bool in_childs_group;
};

void PrintTo(const GrandchildForm& test_case, std::ostream* out) { *out << test_case.name; }

class StopProcessTree : public ::testing::TestWithParam<GrandchildForm> {};

TEST_P(StopProcessTree, EndsChildAndGrandchildButNoOtherCopy) {
  const GrandchildForm& form = GetParam();
  testing::TempFolder temp;
  const fs::path grandchild_file = temp.path() / "grandchild";
  auto unrelated = spawn_fake(temp.path() / "unrelated", {{"FAKE_VORN_MODE", "idle"}});
  StopAtEnd stop_unrelated{unrelated};
  auto child = spawn_fake(temp.path() / "child", {{"FAKE_VORN_MODE", "idle"},
                                                  {"FAKE_VORN_GRANDCHILD", grandchild_file.string()},
                                                  {"FAKE_VORN_GRANDCHILD_FORM", form.name}});
  const auto grandchild_text = fake_vorn::wait_for_text(grandchild_file);
  ASSERT_TRUE(grandchild_text);
  const pid_t grandchild = std::stoi(*grandchild_text);
  const auto grandchild_state = process_state(grandchild);
  ASSERT_TRUE(grandchild_state.has_value());
  ASSERT_EQ(grandchild_state->group == pid_of(child), form.in_childs_group);

  os::stop_process_tree(child);

  EXPECT_TRUE(is_reaped(pid_of(child)));
  EXPECT_TRUE(ends_soon(grandchild));
  EXPECT_TRUE(is_running(pid_of(unrelated)));
}

const GrandchildForm grandchild_forms[] = {
    {"same-group", true},
    {"own-group", false},
    {"orphan", true},
};

INSTANTIATE_TEST_SUITE_P(GrandchildForms, StopProcessTree, ::testing::ValuesIn(grandchild_forms),
                         [](const auto& test_case) {
                           std::string name = test_case.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(ChildRecord, ReleaseClosesItsDescriptorButLeavesTheProcess) {
  testing::TempFolder temp;
  // The pipe that every child's watcher waits on is made once, with the first.
  auto first = spawn_fake(temp.path(), {{"FAKE_VORN_MODE", "idle"}});
  os::stop_process_tree(first);
  const std::size_t before = open_descriptor_count();
  pid_t pid = 0;
  {
    auto child = spawn_fake(temp.path(), {{"FAKE_VORN_MODE", "idle"}});
    pid = pid_of(child);
  }
  EXPECT_EQ(open_descriptor_count(), before);
  EXPECT_TRUE(is_running(pid));
  kill(pid, SIGKILL);
  EXPECT_EQ(waitpid(pid, nullptr, 0), pid) << "the released child must still be ours to reap";
}

}  // namespace
}  // namespace talvane
