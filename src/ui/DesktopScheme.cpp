#include "DesktopScheme.h"

#include "platform/AfterFirstFrame.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QSettings>

namespace DesktopScheme {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString rememberedKey = QStringLiteral("appearance/portalColorScheme");

// What the platform theme said at start, for when the portal has no preference.
Style::Scheme s_platformScheme = Style::Scheme::Light;

void remember(std::optional<Style::Scheme> scheme)
{
    QSettings settings;
    if (scheme)
        settings.setValue(
            rememberedKey, *scheme == Style::Scheme::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
    else
        settings.remove(rememberedKey);
}

void adopt(std::optional<Style::Scheme> scheme)
{
    remember(scheme);
    Style::setScheme(scheme.value_or(s_platformScheme));
}

// Receives the portal's SettingChanged; QtDBus delivers bus signals only to named slots.
class PortalWatch final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
    {
        if (nameSpace == appearanceNamespace && key == colorSchemeKey)
            adopt(schemeOfPortalValue(value.variant()));
    }
};

} // namespace

std::optional<Style::Scheme> schemeOfPortalValue(const QVariant &value)
{
    QVariant inner = value;
    // Read answers a variant holding a variant; ReadOne and the signal answer one.
    for (int depth = 0;
         depth < 4 && inner.canConvert<QDBusVariant>() && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = inner.toUInt(&ok);
    if (!ok || inner.metaType().id() == QMetaType::QString)
        return std::nullopt;
    switch (number) {
    case 1: return Style::Scheme::Dark;
    case 2: return Style::Scheme::Light;
    default: return std::nullopt;
    }
}

Style::Scheme schemeAtStart()
{
    s_platformScheme = Style::schemeOfPalette(QGuiApplication::palette());
    const QString remembered = QSettings().value(rememberedKey).toString();
    if (remembered == QLatin1String("dark"))
        return Style::Scheme::Dark;
    if (remembered == QLatin1String("light"))
        return Style::Scheme::Light;
    return s_platformScheme;
}

void followNow()
{
    static QPointer<PortalWatch> watch;
    if (watch || !qApp)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    watch = new PortalWatch(qApp);
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), watch,
        SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read
        = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    auto *call = new QDBusPendingCallWatcher(bus.asyncCall(read), watch);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, watch, [](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QVariant> reply = *call;
        // No portal, or one without the setting: the platform theme decides.
        adopt(reply.isError() ? std::nullopt : schemeOfPortalValue(reply.value()));
    });
}

void followAfterFirstFrame()
{
    AfterFirstFrame::run(qApp, [] { followNow(); });
}

} // namespace DesktopScheme

#include "DesktopScheme.moc"
