// A stand-in for a desktop's tray host in tests: owns the status notifier
// watcher's name on the session bus, answers that a host is registered,
// and prints "ITEM {service}" for every item that registers. It prints
// "READY" once the name is its own and runs until SIGTERM or SIGINT.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// GDBus checks incoming calls against this description, so the handlers below see only the
// methods, argument types and readable properties declared here.
constexpr char kInterface[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Passed as user data to the callbacks that need state. It lives on the stack of `main`, and the
// callbacks run from that thread's main loop, so no lock is needed.
struct Host {
  GMainLoop* loop = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::vector<std::string> items;
};

void method_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    // `&s` borrows the text from `parameters`, which is why it is copied into a string. From
    // sender ":1.42", the service "/Item" becomes ":1.42/Item", while "org.example.Item" stays as
    // it is.
    g_variant_get(parameters, "(&s)", &service);
    // An item names its object path, or its bus name, as its service.
    std::string item = service[0] == '/' ? std::string(sender) + service : std::string(service);
    // Registering twice lists and prints the item twice; entries stay until the process ends.
    host->items.push_back(item);
    std::printf("ITEM %s\n", item.c_str());
    // Output to a pipe is buffered, so without the flush a waiting test would not see the line in
    // time.
    std::fflush(stdout);
    (void)g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                        "StatusNotifierItemRegistered", g_variant_new("(s)", item.c_str()), nullptr);
  }
  // RegisterStatusNotifierHost comes straight here: it is acknowledged and changes nothing. Each
  // call needs a reply, or its sender waits until its timeout.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                       gpointer data) {
  auto* host = static_cast<Host*>(data);
  const std::string property(name);
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  // The one declared property left is the item list. Giving the builder its type up front keeps
  // the result a valid "as" even with no items.
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& item : host->items) g_variant_builder_add(&items, "s", item.c_str());
  return g_variant_builder_end(&items);
}

const GDBusInterfaceVTable kVtable = {method_call, get_property, nullptr, {}};

void bus_acquired(GDBusConnection* connection, const gchar*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  // GDBus calls this before it requests the name, so the object is already exported when READY is
  // printed. An id of 0 means that registration failed.
  if (g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", host->node->interfaces[0], &kVtable,
                                        host, nullptr, nullptr) == 0) {
    std::fprintf(stderr, "fake_tray_host: cannot register the watcher\n");
    g_main_loop_quit(host->loop);
  }
}

void name_acquired(GDBusConnection*, const gchar*, gpointer) {
  std::printf("READY\n");
  std::fflush(stdout);
}

// Also called when the bus cannot be reached. The exit status is 0 here as well, so a launcher
// recognises this case by the missing READY or the stderr line.
void name_lost(GDBusConnection*, const gchar*, gpointer data) {
  std::fprintf(stderr, "fake_tray_host: the watcher's name is taken or there is no session bus\n");
  g_main_loop_quit(static_cast<Host*>(data)->loop);
}

// Runs as an ordinary main loop source, not inside a signal handler, so calling GLib here is
// allowed.
gboolean stop(gpointer data) {
  g_main_loop_quit(static_cast<Host*>(data)->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  Host host;
  host.loop = g_main_loop_new(nullptr, FALSE);
  host.node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  // Returns at once; the callbacks fire only when the loop runs, and they use `host.loop` and
  // `host.node`, so both must be set before this.
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                     bus_acquired, name_acquired, name_lost, &host, nullptr);
  g_unix_signal_add(SIGTERM, stop, &host);
  g_unix_signal_add(SIGINT, stop, &host);
  g_main_loop_run(host.loop);
  g_bus_unown_name(owner);
  g_dbus_node_info_unref(host.node);
  g_main_loop_unref(host.loop);
  return 0;
}
