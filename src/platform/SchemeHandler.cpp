/*
 * Decides whether a URL scheme has a working desktop handler by scanning freedesktop MIME
 * association files for "x-scheme-handler/<scheme>" and checking that a named desktop file exists.
 * isRegistered builds the list of candidate files, handlersIn pulls desktop ids out of each file,
 * and isInstalled looks each id up in the application directories; the first installed id ends the
 * search. canOpen checks for xdg-open first and then supplies the standard config and applications
 * locations.
 */
#include "SchemeHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace SchemeHandler {

namespace {

// The desktop ids that one association file names for `mimeType`, in the groups that add handlers.
QStringList handlersIn(const QString &path, const QString &mimeType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList ids;
    bool addingGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Only ids in these three groups count; any other group header turns collection off
            // until one of them follows again.
            addingGroup = line == QLatin1String("[Default Applications]")
                || line == QLatin1String("[Added Associations]") || line == QLatin1String("[MIME Cache]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Lines before any listed header, or without '=', are skipped, and the trimmed key must
        // equal the MIME type exactly, so "x-scheme-handler/otpauth=a.desktop;b.desktop;" yields
        // "a.desktop" and "b.desktop".
        if (!addingGroup || equals < 0 || line.left(equals).trimmed() != mimeType)
            continue;
        for (const QString &id : line.mid(equals + 1).split(u';', Qt::SkipEmptyParts))
            ids.append(id.trimmed());
    }
    return ids;
}

// A desktop id names a file in an applications directory; "a-b.desktop" may also be "a/b.desktop".
bool isInstalled(const QString &id, const QStringList &applicationDirs)
{
    // An id containing ".." is refused, so it cannot name a path outside the given directories.
    if (id.isEmpty() || id.contains(QLatin1String("..")))
        return false;
    QString nested = id;
    // Every dash becomes a slash, so "org-x-app.desktop" is also tried as "org/x/app.desktop".
    nested.replace(u'-', u'/');
    for (const QString &dir : applicationDirs) {
        if (QFileInfo::exists(QDir(dir).filePath(id)) || QFileInfo::exists(QDir(dir).filePath(nested)))
            return true;
    }
    return false;
}

} // namespace

bool isRegistered(const QString &scheme, const QStringList &configDirs, const QStringList &applicationDirs)
{
    // The scheme is lower-cased here, while keys in the files are compared case-sensitively.
    const QString mimeType = QStringLiteral("x-scheme-handler/") + scheme.toLower();
    QStringList files;
    for (const QString &dir : configDirs)
        files.append(QDir(dir).filePath(QStringLiteral("mimeapps.list")));
    for (const QString &dir : applicationDirs) {
        for (const char *name : {"mimeapps.list", "defaults.list", "mimeinfo.cache"})
            files.append(QDir(dir).filePath(QLatin1String(name)));
    }
    // Config-directory files come first, then each application directory's three files in turn; a
    // missing or unreadable file yields no ids and the search moves on.
    for (const QString &file : std::as_const(files)) {
        for (const QString &id : handlersIn(file, mimeType)) {
            if (isInstalled(id, applicationDirs))
                return true;
        }
    }
    return false;
}

bool canOpen(const QString &scheme)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return false;
    return isRegistered(scheme, QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation),
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
}

} // namespace SchemeHandler
