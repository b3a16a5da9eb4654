/*
 * Gets a read-only descriptor for a block device from udisks2 in two D-Bus calls: ResolveDevice
 * turns the device path into an object path, and OpenDevice on that object passes the descriptor
 * back. Each step that fails ends the function with a verdict and a text, and smart pointers
 * release what was gathered so far. The device number taken at the start is compared with that of
 * the descriptor at the end. The calls block, the second for up to ten minutes while the user is
 * asked.
 */
#include "volume/disk_service_open.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.UDisks2.Manager";
constexpr const char* kBlockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char* kNotAuthorized = "org.freedesktop.UDisks2.Error.NotAuthorized";
// Long enough for the bus to start udisks2 when it is not yet running.
constexpr int kLookupTimeoutMs = 25000;
// The authorisation waits for the user to answer the desktop's dialog.
constexpr int kAuthorisationTimeoutMs = 10 * 60 * 1000;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Connection = std::unique_ptr<GDBusConnection, GObjectUnref>;
using FdList = std::unique_ptr<GUnixFDList, GObjectUnref>;
using Variant = std::unique_ptr<GVariant, GVariantUnref>;
using Error = std::unique_ptr<GError, GErrorFree>;

// A connection of our own to the system bus, closed when done, so that
// nothing of it outlives the call.
struct BusConnection {
  // The destructor's body runs before this member is released, so the connection is closed while
  // the object still exists.
  Connection connection;
  ~BusConnection() {
    if (connection) g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  }
};

// Used for the outcomes without a descriptor: fd keeps its default of -1.
DiskServiceOpen Verdict(DiskServiceVerdict verdict, const std::string& message) {
  DiskServiceOpen result;
  result.verdict = verdict;
  result.message = message;
  return result;
}

// Whether a failed call means that nobody on the bus answers for udisks2.
bool ServiceAbsent(const GError* error) {
  // An unknown method, object or interface counts as absence too: something owns the name, but it
  // does not offer the call needed here.
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

// udisks2's refusals: NotAuthorized, NotAuthorizedCanObtain, NotAuthorizedDismissed.
bool NotAuthorized(GError* error) {
  if (!g_dbus_error_is_remote_error(error)) return false;
  // The remote error name is a newly allocated string, hence the owner with g_free. Comparing only
  // the prefix covers all three refusals at once.
  std::unique_ptr<gchar, decltype(&g_free)> name(g_dbus_error_get_remote_error(error), &g_free);
  return name && g_str_has_prefix(name.get(), kNotAuthorized);
}

std::string Text(const GError* error) { return error && error->message ? error->message : "unknown error"; }

}  // namespace

DiskServiceOpen OpenThroughDiskService(const std::string& devicePath) {
  // This is kept until the end, where its st_rdev is the measure for the descriptor received. stat
  // follows symbolic links, so a link to a device node passes as well.
  struct stat wanted;
  if (::stat(devicePath.c_str(), &wanted) != 0 || !S_ISBLK(wanted.st_mode))
    return Verdict(DiskServiceVerdict::Unavailable, devicePath + " is not a block device");

  GError* raw = nullptr;
  // The address is looked up to build a private connection. The one g_bus_get_sync returns is
  // shared by the whole process and must not be closed here.
  std::unique_ptr<gchar, decltype(&g_free)> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw),
                                                     &g_free);
  // GLib writes errors to a plain pointer, and the owner takes it over after each call. On success
  // raw stays null, and an empty owner frees nothing.
  Error error(raw);
  if (!address) return Verdict(DiskServiceVerdict::Unavailable, Text(error.get()));
  BusConnection bus;
  bus.connection.reset(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  error.reset(raw);
  if (!bus.connection) return Verdict(DiskServiceVerdict::Unavailable, Text(error.get()));

  // udisks2's object for the device node.
  GVariantBuilder byPath;
  g_variant_builder_init(&byPath, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&byPath, "{sv}", "path", g_variant_new_string(devicePath.c_str()));
  raw = nullptr;
  // g_variant_new empties the builder, and the call takes over the floating tuple, so neither is
  // freed here. The null stands for an empty second dictionary, the options.
  Variant objects(g_dbus_connection_call_sync(bus.connection.get(), kService, kManagerPath, kManagerInterface,
                                              "ResolveDevice", g_variant_new("(a{sv}a{sv})", &byPath, nullptr),
                                              G_VARIANT_TYPE("(ao)"), G_DBUS_CALL_FLAGS_NONE, kLookupTimeoutMs,
                                              nullptr, &raw));
  error.reset(raw);
  if (!objects)
    return Verdict(ServiceAbsent(error.get()) ? DiskServiceVerdict::Unavailable : DiskServiceVerdict::Failed,
                   Text(error.get()));
  Variant paths(g_variant_get_child_value(objects.get(), 0));
  // An empty array is a successful reply, so it has to be told apart from a failed call.
  if (g_variant_n_children(paths.get()) == 0)
    return Verdict(DiskServiceVerdict::Unavailable, "udisks2 knows no device " + devicePath);
  const gchar* objectPath = nullptr;
  // "&o" lends a pointer into the variant instead of copying the string; paths must therefore
  // outlive the OpenDevice call that uses objectPath.
  g_variant_get_child(paths.get(), 0, "&o", &objectPath);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  GUnixFDList* rawList = nullptr;
  raw = nullptr;
  // Mode "r" asks for reading only. The flag permits polkit to show its dialog; without it a
  // device that needs authorisation would be refused at once.
  Variant reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.connection.get(), kService, objectPath, kBlockInterface, "OpenDevice",
      g_variant_new("(sa{sv})", "r", &options), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, kAuthorisationTimeoutMs, nullptr, &rawList, nullptr, &raw));
  FdList list(rawList);
  error.reset(raw);
  if (!reply) {
    if (NotAuthorized(error.get())) return Verdict(DiskServiceVerdict::Refused, Text(error.get()));
    return Verdict(ServiceAbsent(error.get()) ? DiskServiceVerdict::Unavailable : DiskServiceVerdict::Failed,
                   Text(error.get()));
  }
  // The "h" in the reply is an index into the descriptor list sent along with the message, not a
  // descriptor number. It comes from another process, so it is checked against the list's length.
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  if (!list || index < 0 || index >= g_unix_fd_list_get_length(list.get()))
    return Verdict(DiskServiceVerdict::Failed, "udisks2 sent no file descriptor");
  raw = nullptr;
  // g_unix_fd_list_get returns a duplicate. The list closes its own descriptor when it is
  // destroyed, while this one has to be closed here or by the caller.
  const int fd = g_unix_fd_list_get(list.get(), index, &raw);
  error.reset(raw);
  if (fd < 0) return Verdict(DiskServiceVerdict::Failed, Text(error.get()));
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  // Only the device asked for, and only for reading.
  struct stat got;
  // F_GETFL reports the access mode the descriptor was really opened with, whatever mode was
  // requested.
  const int mode = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &got) != 0 || !S_ISBLK(got.st_mode) || got.st_rdev != wanted.st_rdev || mode < 0 ||
      (mode & O_ACCMODE) != O_RDONLY) {
    ::close(fd);
    // The descriptor is closed before this return, since a result other than Opened carries none.
    return Verdict(DiskServiceVerdict::Failed, "udisks2 opened something other than " + devicePath + " for reading");
  }
  DiskServiceOpen result;
  result.verdict = DiskServiceVerdict::Opened;
  result.fd = fd;
  return result;
}
