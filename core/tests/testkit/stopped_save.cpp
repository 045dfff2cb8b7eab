/*
 * The constructor forks a child that installs a rename hook and runs the save. The hook writes the
 * temporary's name and a newline to a pipe, then pauses, so the parent knows from a complete line
 * that the child has stopped. kill() ends and reaps that child, and the destructor goes through it
 * too.
 */
#include "testkit/stopped_save.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "kit/files.h"

namespace quro_test {
namespace {

// Where the child reports its temporary's name: a process-wide value, as
// the hook is a plain function.
int report_fd = -1;
int renames_left = 0;

void stop_before_rename(std::string_view temporary_name) {
  // With renames_done at 2, two calls count down and return, and the third reports.
  if (renames_left > 0) {
    --renames_left;
    return;
  }
  std::string line(temporary_name);
  line.push_back('\n');
  (void)quro_core::kit::write_all(report_fd, line);
  for (;;) ::pause();
}

}  // namespace

StoppedSave::StoppedSave(const std::function<void()>& save, int renames_done) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  child_ = ::fork();
  if (child_ < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    throw std::runtime_error("fork failed");
  }
  if (child_ == 0) {
    ::close(ends[0]);
    report_fd = ends[1];
    renames_left = renames_done;
    quro_core::kit::set_before_rename(&stop_before_rename);
    save();
    ::_exit(1);  // the save never reached its rename
  }
  ::close(ends[1]);
  std::string line;
  char byte = 0;
  pollfd ready{ends[0], POLLIN, 0};
  // If the child exits early, its pipe end closes and read gives 0, which ends the wait before the
  // timeout.
  while (!line.ends_with('\n')) {
    if (::poll(&ready, 1, 10'000) <= 0) break;
    const ssize_t got = ::read(ends[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    line.push_back(byte);
  }
  ::close(ends[0]);
  if (!line.ends_with('\n')) {
    // A constructor that throws gets no destructor call, so the child is reaped here.
    kill();
    throw std::runtime_error("the save in the child never reached its rename");
  }
  line.pop_back();
  temporary_ = std::move(line);
}

StoppedSave::~StoppedSave() { kill(); }

void StoppedSave::kill() {
  if (child_ <= 0) return;
  ::kill(child_, SIGKILL);
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
}

}  // namespace quro_test
