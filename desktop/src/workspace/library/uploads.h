// The background step of an upload: every chosen path is sent in turn (a
// folder packed as courseware first), then the step waits, one pass a
// second on the client's clock and for at most 900 s, until the service has
// processed what was sent, and reads the library again. A file that fails
// never ends the step: it adds one message to the failure list and the next
// path is handled. The step runs off the UI thread and reports its progress
// only through `say`.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control/client.h"
#include "control/materials/library.h"
#include "kit/result.h"

namespace workspace::library {

// What an upload brought: the library read again and one message per file
// that did not arrive, in the order they failed.
struct UploadReport {
  quro_core::control::materials::Library library;
  std::vector<std::string> failures;
};

// The name a path goes by in the texts: its last component, or "素材" when
// it has none or it is not UTF-8.
std::string display_name(const std::filesystem::path& path);

// "（{i}/{total}）{name} · " in front of every text about the file at
// 1-based position i when several were chosen; empty for one.
std::string file_label(std::size_t position, std::size_t total, std::string_view name);

// A file's failure as the list shows it, "{name}：{message}": the teacher
// learns which file it was even when only one was chosen.
std::string failure_text(std::string_view name, std::string_view message);

// The progress text of one waiting pass: the names of the uploads still
// waiting (in order), the number sent, how many the service holds queued and
// the whole seconds waited.
std::string waiting_text(const std::vector<std::string>& waiting, std::size_t sent, int queued, long long seconds);

// Sends `paths` and waits for them; the failure is the final library read's
// message, followed by the file messages so that none is lost.
quro_core::Result<UploadReport> upload_paths(quro_core::control::Client& client, const std::string& tenant,
                                             const std::string& course, const std::vector<std::filesystem::path>& paths,
                                             const std::atomic<bool>& cancel,
                                             const std::function<void(std::string)>& say);

}  // namespace workspace::library
