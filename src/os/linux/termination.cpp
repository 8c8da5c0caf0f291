#include "os/termination_forwarding.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "os/termination.h"

namespace talvane::os {
namespace {

constexpr int forwarded_signals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe the handler writes each signal's number into.
int signal_pipe_input = -1;

// Only what is safe in a signal handler: one write to a non-blocking pipe. A
// full pipe loses the byte, and an exit is requested already then.
extern "C" void note_signal(int number) {
  const int saved_errno = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  (void)!::write(signal_pipe_input, &byte, 1);
  errno = saved_errno;
}

void forward_signals_from(int pipe_output) {
  for (;;) {
    unsigned char number = 0;
    const ssize_t got = ::read(pipe_output, &number, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return;
    request_termination_exit(128 + number);
  }
}

}  // namespace

// The pipe, its reader and the handlers. A step that fails leaves the
// signals' default action, which is no worse than before.
void start_termination_forwarding() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  (void)::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  signal_pipe_input = ends[1];
  try {
    std::thread([output = ends[0]] { forward_signals_from(output); }).detach();
  } catch (const std::system_error&) {
    return;
  }
  struct sigaction action{};
  action.sa_handler = note_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int number : forwarded_signals) sigaddset(&action.sa_mask, number);
  for (const int number : forwarded_signals) {
    // A signal ignored from the start stays ignored, as nohup asks for SIGHUP.
    struct sigaction previous{};
    if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
}

void end_process(int code) {
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace talvane::os
