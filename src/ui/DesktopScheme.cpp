#include "DesktopScheme.h"

#include "platform/AfterFirstFrame.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSettings>

namespace DesktopScheme {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString rememberedKey = QStringLiteral("appearance/portalColorScheme");

// What the platform theme's palette says, for when the portal has no preference.
Style::Scheme s_platformScheme = Style::Scheme::Light;
// The portal's preference, once it has answered one.
std::optional<Style::Scheme> s_portalScheme;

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
    s_portalScheme = scheme;
    Style::setScheme(scheme.value_or(s_platformScheme));
}

bool s_readingPlatformPalette = false;

// The platform theme's palette as it is now. Ours stands in for it once set, so it is put
// aside for a moment: an empty palette resolves to the theme's.
QPalette platformPalette()
{
    const QScopedValueRollback reading(s_readingPlatformPalette, true);
    const QPalette ours = QGuiApplication::palette();
    QApplication::setPalette(QPalette());
    const QPalette platform = QGuiApplication::palette();
    QApplication::setPalette(ours);
    return platform;
}

// Follows the platform theme's palette: a theme change (the desktop switched its colours)
// or an application palette put in place by someone else (a platform integration).
class PlatformPaletteWatch final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (s_readingPlatformPalette)
            return false;
        if (event->type() == QEvent::ThemeChange && watched->isWindowType() && !m_themeChangePending) {
            // Every window hears of it; the palette is read once.
            m_themeChangePending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_themeChangePending = false;
                    follow(Style::schemeOfPalette(platformPalette()));
                },
                Qt::QueuedConnection);
        } else if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp
            && QGuiApplication::palette().color(QPalette::Window) != Style::windowBackground()) {
            // Ours goes back once this change has reached every widget.
            const Style::Scheme platform = Style::schemeOfPalette(QGuiApplication::palette());
            QMetaObject::invokeMethod(
                this, [platform] { follow(platform); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_themeChangePending = false;

    static void follow(Style::Scheme platform)
    {
        s_platformScheme = platform;
        Style::setScheme(s_portalScheme.value_or(platform));
    }
};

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
    static bool watchingPalette = false;
    if (!watchingPalette) {
        watchingPalette = true;
        qApp->installEventFilter(new PlatformPaletteWatch(qApp));
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    watch = new PortalWatch(qApp);
    QDBusMessage read
        = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    auto *call = new QDBusPendingCallWatcher(bus.asyncCall(read), watch);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, watch, [](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QVariant> reply = *call;
        if (reply.isError()) {
            // No portal: the platform theme decides, and a later call may ask again.
            call->parent()->deleteLater();
            adopt(std::nullopt);
            return;
        }
        // Subscribed once the portal owns its name (the Read may have started it): a
        // subscription by name made before that hears nothing.
        QDBusConnection::sessionBus().connect(portalService, portalPath, settingsInterface,
            QStringLiteral("SettingChanged"), call->parent(), SLOT(settingChanged(QString, QString, QDBusVariant)));
        adopt(schemeOfPortalValue(reply.value()));
    });
}

void followAfterFirstFrame()
{
    AfterFirstFrame::run(qApp, [] { followNow(); });
}

} // namespace DesktopScheme

#include "DesktopScheme.moc"
