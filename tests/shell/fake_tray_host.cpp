// Test helper: a minimal StatusNotifierWatcher on the session bus, standing in for a desktop's
// tray host. It prints "registered <service>" for each tray item that registers, so a test
// can see the program's icon arrive. Runs until killed.

#include <gio/gio.h>

#include <cstdio>

namespace {

// Introspection data for the watcher interface; OnBus registers interfaces[0], the only interface
// declared here.
const char* kIntrospection = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Handles every call on the object. Only RegisterStatusNotifierItem is logged, with the caller's
// bus name followed by the item string it passed.
void OnMethod(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
              const gchar* method, GVariant* params, GDBusMethodInvocation* call, gpointer) {
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* item = nullptr;
        // The &s format borrows the string from params instead of copying it, so item is valid
        // only while params is.
        g_variant_get(params, "(&s)", &item);
        std::printf("registered %s %s\n", sender, item);
        // Flushed at once because stdout is block-buffered when a test reads it through a pipe,
        // and the line would otherwise sit in the buffer.
        std::fflush(stdout);
    }
    // Every method, logged or not, gets an empty reply, so the caller's call completes.
    g_dbus_method_invocation_return_value(call, nullptr);
}

GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                     GError**, gpointer) {
    // Any other property, including RegisteredStatusNotifierItems, reads as an empty string list,
    // even after items have registered.
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
}

// No property setter is given, matching the read-only properties in the XML.
const GDBusInterfaceVTable kVTable = {&OnMethod, &OnProperty, nullptr, {}};

void OnBus(GDBusConnection* bus, const gchar*, gpointer info) {
    // Runs once the bus connection is ready; the node info arrives as the user data passed to
    // g_bus_own_name.
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                      static_cast<GDBusNodeInfo*>(info)->interfaces[0], &kVTable,
                                      nullptr, nullptr, nullptr);
}

void OnName(GDBusConnection*, const gchar* name, gpointer) {
    // Reports the well-known name once this process owns it, flushed like the registration lines.
    std::printf("owner %s\n", name);
    std::fflush(stdout);
}

} // namespace

int main() {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // Malformed introspection XML ends the helper with status 1.
    if (!info) return 1;
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                   &OnBus, &OnName, nullptr, info, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The loop never quits on its own, so nothing after it frees the loop or the node info.
    g_main_loop_run(loop);
    return 0;
}
