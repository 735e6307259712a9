#pragma once

#include <QString>
#include <QStringList>

// Whether the desktop can open links of a scheme (otpauth, for instance) before
// one is handed to it. Without a handler the desktop's opener falls back to a
// browser or fails, and both print the whole link, secrets and all, to the log.
namespace SchemeHandler {

// True when xdg-open is on the PATH and an installed application is registered
// for "x-scheme-handler/<scheme>" in the user's or the system's MIME associations.
bool canOpen(const QString &scheme);

// The same lookup in the given places: `configDirs` hold mimeapps.list,
// `applicationDirs` hold mimeapps.list, defaults.list, mimeinfo.cache and the
// applications' .desktop files.
bool isRegistered(const QString &scheme, const QStringList &configDirs, const QStringList &applicationDirs);

} // namespace SchemeHandler
