// The sound of the program's pages while a recording runs. Web pages play
// from processes this one started (the web engine's content processes), so
// their sound never passes through a tap of ours: each stream such a
// process plays to the sound server is recorded on its own, as a monitor of
// that one stream. The call and the program's own sounds, tapped where they
// are made, are thus not heard twice, and other programs are never heard.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace native {

// Whether `process` is a descendant of `ancestor`, asking `parent_of` for
// each parent in turn (none ends the walk; a process is not its own
// descendant).
bool descends_from(pid_t process, pid_t ancestor, const std::function<std::optional<pid_t>(pid_t)>& parent_of);
// The parent of a process of this machine, from /proc; none when it is
// gone or unreadable.
std::optional<pid_t> proc_parent(pid_t process);
// A process id as a sound client announces it ("application.process.id");
// none unless it is a whole positive number.
std::optional<pid_t> announced_process(std::string_view text);

class PageSound {
 public:
  // Interleaved float samples of one stream, on the sound client's thread.
  using Sink = std::function<void(const float* samples, std::uint64_t frames, std::int32_t rate,
                                  std::int32_t channels)>;

  // Listens on the default sound server until destroyed, connecting in
  // the background (without a server it hears nothing); none when the
  // sound client cannot be set up at all.
  static std::unique_ptr<PageSound> start(Sink sink);
  ~PageSound();
  PageSound(const PageSound&) = delete;
  PageSound& operator=(const PageSound&) = delete;

  // How many streams are being heard now.
  std::size_t streams() const;

  struct Client;

 private:
  explicit PageSound(std::unique_ptr<Client> client);
  std::unique_ptr<Client> client_;
};

}  // namespace native
