/*
 * Tries out what Qt needs for a display: a platform plugin that loads, an X connection or a
 * Wayland socket. The two connection checks close again at once and keep nothing open; a failure
 * comes back as false.
 */
#include "app/window/DisplayProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QStringList>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kestra::window {
namespace {

// Empty when there is no name, or no runtime folder for a relative one. The name wayland-0 with
// the folder /run/user/1000 gives /run/user/1000/wayland-0.
std::string waylandSocketPath() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return {};
  if (*name == '/') return name;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime ? std::string(runtime) + "/" + name : std::string();
}

// Where Qt looks for its platform plugins, in its own order.
QStringList platformPluginFolders() {
  QStringList folders;
  if (const char* given = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"); given && *given)
    folders += QString::fromLocal8Bit(given).split(QDir::listSeparator(), Qt::SkipEmptyParts);
  for (const QString& folder : QCoreApplication::libraryPaths()) folders += folder + QStringLiteral("/platforms");
  return folders;
}

QStringList keysOf(const QPluginLoader& plugin) {
  QStringList keys;
  for (const QJsonValue key : plugin.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray())
    keys += key.toString();
  return keys;
}

}  // namespace

bool qtPlatformLoads(const char* key) {
  for (const QString& folder : platformPluginFolders()) {
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
      QPluginLoader plugin(file.absoluteFilePath());
      // The keys are read from the metadata without loading, so only a matching plugin is loaded.
      // It stays loaded when the loader object goes.
      if (keysOf(plugin).contains(QString::fromLatin1(key), Qt::CaseInsensitive) && plugin.load()) return true;
    }
  }
  return false;
}

bool xDisplayOpens() {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  // xcb_connect never returns null: a failed connection is an object too, to be asked for its
  // error and still disconnected.
  const bool opened = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return opened;
}

bool waylandDisplayOpens() {
  const std::string path = waylandSocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that fills sun_path exactly is refused too, which leaves room for the closing zero
  // already set by address{}.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool opened = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return opened;
}

}  // namespace kestra::window
