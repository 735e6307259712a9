/*
 * Reads the package manifest beside the launcher and derives the desktop launcher id from the
 * launch folder's name. launchFolder turns argv[0] into a folder, searching PATH only for a bare
 * command name. desktopIdFor and current both start from that folder, and each caches its answer
 * in a function-local static on first use. A test override, once set, is returned by current ahead
 * of any cached package, because it is checked on every call.
 */
#include "AppPackage.h"

#include "AnswerLimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace {

// Empty until a test sets it; current checks it on each call, so an override takes effect whether
// it is set before or after the first read.
std::optional<AppPackage> &overridden()
{
    static std::optional<AppPackage> package;
    return package;
}

std::optional<QString> textValue(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

AppPackage AppPackage::fromManifest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Checked after opening and before reading, so a file over the manifest limit gives an empty
    // package without being read.
    if (file.size() > AnswerLimits::manifest)
        return {};
    return fromManifestData(file.readAll());
}

AppPackage AppPackage::fromManifestData(const QByteArray &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    return {textValue(object, "CFBundleDisplayName"), textValue(object, "CFBundleIdentifier")};
}

QString AppPackage::launchFolder(const QString &argv0)
{
    if (argv0.isEmpty())
        return {};
    QString path = argv0;
    // A name with no slash was found through PATH, so the same search finds its folder; a name
    // with a slash is kept as given and made absolute against the working folder.
    if (!argv0.contains(QLatin1Char('/')))
        path = QStandardPaths::findExecutable(argv0);
    if (path.isEmpty())
        return {};
    return QFileInfo(path).absolutePath();
}

QString AppPackage::desktopIdFor(const QString &launchFolder)
{
    const QString fallback = QStringLiteral("qel-qel");
    if (launchFolder.isEmpty() || !QFileInfo(QDir(launchFolder).filePath(QLatin1String(manifestFileName))).isFile())
        return fallback;
    // Only names a launcher file can carry ([a-z0-9][a-z0-9-]{0,63}); anything else is not one of ours.
    const QString name = QFileInfo(launchFolder).fileName();
    const auto isPlain = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'; };
    // Example: folder "demo" gives "qel-demo"; "Demo" fails on the capital and "-demo" on the
    // leading dash, and both give the fallback.
    const bool plainName = !name.isEmpty() && name.size() <= 64 && name.front() != u'-'
        && std::all_of(name.cbegin(), name.cend(), isPlain);
    return plainName ? QStringLiteral("qel-") + name : fallback;
}

const QString &AppPackage::currentDesktopId()
{
    // Unaffected by overrideCurrentForTesting: always derived from argv[0].
    static const QString id = desktopIdFor(launchFolder(QCoreApplication::arguments().value(0)));
    return id;
}

const AppPackage &AppPackage::current()
{
    if (overridden())
        return *overridden();
    static const AppPackage package = [] {
        const QString folder = launchFolder(QCoreApplication::arguments().value(0));
        return folder.isEmpty() ? AppPackage {} : fromManifest(QDir(folder).filePath(QLatin1String(manifestFileName)));
    }();
    return package;
}

void AppPackage::overrideCurrentForTesting(const AppPackage &package)
{
    overridden() = package;
}
