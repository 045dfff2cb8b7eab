#include "toolkit/library_logs.h"

#include <glib.h>

#include <mutex>
#include <string>
#include <string_view>

#include "kit/log.h"

namespace toolkit {

namespace {

std::string_view field_text(const GLogField* fields, gsize count, std::string_view key) {
  for (gsize index = 0; index < count; ++index) {
    if (key != fields[index].key || fields[index].value == nullptr) continue;
    const auto* value = static_cast<const char*>(fields[index].value);
    return fields[index].length < 0 ? std::string_view(value) : std::string_view(value, static_cast<std::size_t>(fields[index].length));
  }
  return {};
}

GLogWriterOutput write_to_process_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const bool error = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0;
  const bool warning = (level & G_LOG_LEVEL_WARNING) != 0;
  if (!error && !warning) return G_LOG_WRITER_HANDLED;
  const std::string_view domain = field_text(fields, count, "GLIB_DOMAIN");
  std::string line(domain.empty() ? std::string_view("GLib") : domain);
  line.append(": ").append(field_text(fields, count, "MESSAGE"));
  if (error) {
    quro_core::kit::log::error(line);
  } else {
    quro_core::kit::log::warn(line);
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_library_logs() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(&write_to_process_log, nullptr, nullptr); });
}

}  // namespace toolkit
