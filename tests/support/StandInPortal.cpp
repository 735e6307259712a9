#include "StandInPortal.h"

#include <QDBusMessage>

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString connectionName = QStringLiteral("qel-stand-in-portal");
} // namespace

StandInPortal::StandInPortal(uint colorScheme, QObject *parent)
    : QObject(parent)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    , m_colorScheme(colorScheme)
{ }

StandInPortal::~StandInPortal()
{
    m_bus.unregisterObject(path);
    m_bus.unregisterService(service);
    QDBusConnection::disconnectFromBus(connectionName);
}

bool StandInPortal::start()
{
    return m_bus.isConnected()
        && m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && m_bus.registerService(service);
}

void StandInPortal::setColorScheme(uint colorScheme)
{
    m_colorScheme = colorScheme;
    Q_EMIT SettingChanged(appearance, colorSchemeKey, QDBusVariant(QVariant::fromValue(colorScheme)));
}

QDBusVariant StandInPortal::Read(const QString &nameSpace, const QString &key)
{
    // Read nests the value in a second variant.
    return QDBusVariant(QVariant::fromValue(ReadOne(nameSpace, key)));
}

QDBusVariant StandInPortal::ReadOne(const QString &nameSpace, const QString &key)
{
    ++m_reads;
    if (nameSpace != appearance || key != colorSchemeKey) {
        const QDBusMessage call = message();
        // Any other setting gets a NotFound error, as the real portal gives. The delayed reply
        // keeps Qt from also sending the empty return value as an answer to the same call.
        setDelayedReply(true);
        m_bus.send(call.createErrorReply(
            QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found")));
        return {};
    }
    return QDBusVariant(QVariant::fromValue(m_colorScheme));
}
