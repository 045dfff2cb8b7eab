// A save stopped where a crash hurts most: a child process that runs an
// atomic save (kit/files.h) and stops once its temporary is written,
// flushed and closed, just before the rename (or before a later rename of
// a writer that saves several files). The test then looks at the
// temporary, lets the child live on as a writer still at work, or kills it
// as a crash would.
//
// Starting throws std::runtime_error when the child cannot be made or never
// reaches the rename (test code only: gtest reports it as the failure).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace quro_test {

class StoppedSave {
 public:
  // Forks; the child runs `save`, lets its first `renames_done` renames
  // happen and stops before the next one, which it must reach.
  explicit StoppedSave(const std::function<void()>& save, int renames_done = 0);
  StoppedSave(const StoppedSave&) = delete;
  StoppedSave& operator=(const StoppedSave&) = delete;
  // Kills the child if it still runs.
  ~StoppedSave();

  // The name of the child's temporary in its folder.
  const std::string& temporary() const { return temporary_; }
  // Ends the child with SIGKILL and waits for it.
  void kill();

 private:
  pid_t child_ = -1;
  std::string temporary_;
};

}  // namespace quro_test
