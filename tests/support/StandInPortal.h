#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

// The desktop portal's Settings interface as far as the colour scheme goes: serves
// org.freedesktop.portal.Desktop on a session bus connection of its own, answers Read and
// ReadOne for `org.freedesktop.appearance` `color-scheme`, and announces changes with
// SettingChanged, as xdg-desktop-portal does.
class StandInPortal final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // 1 dark, 2 light, 0 no preference.
    explicit StandInPortal(uint colorScheme, QObject *parent = nullptr);
    ~StandInPortal() override;

    // True once the portal's name is ours on the session bus.
    bool start();
    void setColorScheme(uint colorScheme);
    int reads() const { return m_reads; }

public Q_SLOTS:
    QDBusVariant Read(const QString &nameSpace, const QString &key);
    QDBusVariant ReadOne(const QString &nameSpace, const QString &key);

Q_SIGNALS:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    QDBusConnection m_bus;
    uint m_colorScheme;
    int m_reads = 0;
};
