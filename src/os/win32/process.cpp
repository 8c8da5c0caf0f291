#include "os/process.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "os/system.h"
#include "os/win32/command_line.h"
#include "os/win32/native_child.h"
#include "os/win32/helpers.h"

namespace talvane::os {

Child::Child(std::unique_ptr<NativeChild> native) : native_(std::move(native)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

unsigned long Child::id() const { return GetProcessId(native_->process); }

bool Child::has_ended() const {
  if (WaitForSingleObject(native_->process, 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  return GetExitCodeProcess(native_->process, &code) != 0;
}

bool Child::ended_cleanly() const {
  if (WaitForSingleObject(native_->process, 0) != WAIT_OBJECT_0) return false;
  DWORD code = 1;
  return GetExitCodeProcess(native_->process, &code) != 0 && code == 0;
}

void Child::watch_end(std::function<void()> on_end) {
  native_->end_cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!native_->end_cancel) return;
  native_->end_watcher = std::thread(
      [process = native_->process, cancel = native_->end_cancel, on_end = std::move(on_end)] {
        const HANDLE ends[] = {process, cancel};
        if (WaitForMultipleObjects(2, ends, FALSE, INFINITE) == WAIT_OBJECT_0) on_end();
      });
}

namespace {

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~OwnedHandle() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The standard input, output and error a child gets; null where it gets none.
using StandardHandles = std::array<HANDLE, 3>;

// The launch error names the call that failed: several of them can fail
// with the same code, and a report should say which one did.
Error call_failed(const char* call, DWORD code) {
  return Error{std::string(call) + " failed: " + win32::error_text(code)};
}

// Limits what a child inherits to the handles named here. Without it every
// inheritable handle of this process would go along, among them those that
// another thread makes inheritable for a child of its own at the same time.
class InheritanceList {
 public:
  explicit InheritanceList(const StandardHandles& handles) {
    for (HANDLE handle : handles) {
      if (handle && std::find(handles_.begin(), handles_.end(), handle) == handles_.end()) {
        handles_.push_back(handle);
      }
    }
    if (handles_.empty()) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      failure_ = call_failed("InitializeProcThreadAttributeList", GetLastError());
      return;
    }
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      failure_ = call_failed("UpdateProcThreadAttribute", GetLastError());
    }
  }
  InheritanceList(const InheritanceList&) = delete;
  InheritanceList& operator=(const InheritanceList&) = delete;
  ~InheritanceList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }

  const std::optional<Error>& failure() const { return failure_; }
  bool inherits() const { return list_ != nullptr; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  std::optional<Error> failure_;
};

// The job that holds every Vorn Main this process starts, with all that
// they start in turn: no process may leave it, and the system ends them all
// when its last handle closes. That handle is this process's alone (not
// inheritable) and is never closed here, so the system closes it when this
// process ends in any way at all (Task Manager, a crash), and the tree ends
// with it instead of running on unseen. Null where no job can be had; the
// stop at exit still ends the tree then.
HANDLE child_job() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (!made) return HANDLE{nullptr};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      return HANDLE{nullptr};
    }
    return made;
  }();
  return job;
}

// A process created suspended goes into `job` before its first instruction,
// so that nothing it starts (a virtual environment's python.exe starts the
// real interpreter at once) begins outside the job. Should an outer job
// refuse the assignment, the child runs outside; the stop at exit still
// ends its tree.
Status start_in_job(const PROCESS_INFORMATION& process, HANDLE job) {
  AssignProcessToJobObject(job, process.hProcess);
  if (ResumeThread(process.hThread) != static_cast<DWORD>(-1)) return {};
  const DWORD error = GetLastError();
  TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return call_failed("ResumeThread", error);
}

// `handles` must be inheritable. With a `job`, the process starts in it.
Result<PROCESS_INFORMATION> create_process(const std::wstring& program, std::wstring line,
                                           const wchar_t* folder, const StandardHandles& handles,
                                           HANDLE job = nullptr) {
  InheritanceList inheritance(handles);
  if (inheritance.failure()) return *inheritance.failure();
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  if (inheritance.inherits()) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles[0];
    startup.StartupInfo.hStdOutput = handles[1];
    startup.StartupInfo.hStdError = handles[2];
    startup.lpAttributeList = inheritance.get();
  }
  PROCESS_INFORMATION information{};
  // The program is named on its own as well, so that the system starts that
  // very file instead of searching for the first word of the command line.
  const DWORD suspended = job ? CREATE_SUSPENDED : 0;
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inheritance.inherits(),
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | suspended, nullptr, folder,
                      &startup.StartupInfo, &information)) {
    return call_failed("CreateProcessW", GetLastError());
  }
  if (job)
    if (Status started = start_in_job(information, job); !started) return started.error();
  return information;
}

OwnedHandle inheritable_null_device() {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  return OwnedHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &security, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Appending only, so that every write lands at the end whoever else writes;
// shared for reading, writing and deletion, so that the child can still open
// the file itself and a reader can look at it while it runs. A link in its
// place is refused rather than written through.
Result<OwnedHandle> inheritable_output_file(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  OwnedHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
  const auto failed = [&path](const std::string& cause) {
    return Error{path_text(path) + ": " + cause};
  };
  if (file.get() == INVALID_HANDLE_VALUE) return failed(win32::error_text(GetLastError()));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information)) {
    return failed(win32::error_text(GetLastError()));
  }
  if (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    return failed("not a regular file");
  }
  return file;
}

// Inheritable copies of this process's own standard handles, whether or not
// the originals are inheritable.
std::array<OwnedHandle, 3> own_standard_handles() {
  std::array<OwnedHandle, 3> copies;
  const std::array<DWORD, 3> kinds{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    HANDLE original = GetStdHandle(kinds[i]);
    HANDLE copy = nullptr;
    if (original && original != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
      copies[i] = OwnedHandle(copy);
    }
  }
  return copies;
}

std::optional<std::wstring> system_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  if (length >= buffer.size()) {
    buffer.resize(length);
    length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  }
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  buffer.resize(length);
  return buffer;
}

void wait_and_read_exit_code(HANDLE process) {
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
}

void run_taskkill(DWORD process_id) {
  const auto folder = system_folder();
  if (!folder) return;
  const std::wstring program = *folder + L"\\taskkill.exe";
  const std::vector<std::wstring> arguments{L"/PID", std::to_wstring(process_id), L"/T", L"/F"};
  const auto standard = own_standard_handles();
  const auto taskkill =
      create_process(program, win32::command_line(program, arguments), nullptr,
                     {standard[0].get(), standard[1].get(), standard[2].get()});
  if (!taskkill) return;
  CloseHandle(taskkill->hThread);
  wait_and_read_exit_code(taskkill->hProcess);
  CloseHandle(taskkill->hProcess);
}

}  // namespace

Result<Child> spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_folder,
                    const std::filesystem::path& output_file) {
  std::vector<std::wstring> wide_arguments;
  wide_arguments.reserve(arguments.size());
  for (const auto& argument : arguments) {
    auto wide = win32::widen(argument);
    if (!wide) return Error{win32::error_text(ERROR_NO_UNICODE_TRANSLATION)};
    wide_arguments.push_back(std::move(*wide));
  }
  const OwnedHandle null_device = inheritable_null_device();
  if (null_device.get() == INVALID_HANDLE_VALUE) return call_failed("CreateFileW", GetLastError());
  OwnedHandle output;
  if (!output_file.empty()) {
    auto opened = inheritable_output_file(output_file);
    if (!opened) return opened.error();
    output = std::move(opened).value();
  }
  HANDLE output_handle = output.get() ? output.get() : null_device.get();
  // An empty folder (an empty VORN_REPO) means the current one.
  const wchar_t* folder = working_folder.empty() ? nullptr : working_folder.c_str();
  // The system resolves a relative program from our folder, but the child
  // reads the command line's first word from its own: both name the full path.
  std::error_code error;
  std::filesystem::path full_program = std::filesystem::absolute(program, error);
  if (error) full_program = program;
  const auto created = create_process(
      full_program.native(), win32::command_line(full_program.native(), wide_arguments), folder,
      {null_device.get(), output_handle, output_handle}, child_job());
  if (!created) return created.error();
  return Child(std::make_unique<NativeChild>(created->hProcess, created->hThread));
}

void stop_process_tree(Child& child) {
  NativeChild& native = child.native();
  if (!native.process) return;
  // The handle we hold keeps the id from going to another process.
  if (const DWORD id = GetProcessId(native.process)) run_taskkill(id);
  TerminateProcess(native.process, 1);
  wait_and_read_exit_code(native.process);
  native.close();
}

}  // namespace talvane::os
