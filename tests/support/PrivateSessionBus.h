#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A D-Bus session bus of its own for child processes, with private runtime and
// data folders and no display. Nothing on it starts on demand except a stand-in
// for the keyring's password prompter, which only leaves a mark: so a test can
// tell whether anything tried to raise an unlock prompt.
class PrivateSessionBus final
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    Q_DISABLE_COPY_MOVE(PrivateSessionBus)

    bool start();
    QString address() const { return m_address; }

    // For a child process: this bus, the private folders, no display.
    QProcessEnvironment environment() const;

    // A gnome-keyring on this bus, its login keyring unlocked with `password`.
    // The service appears on the bus a moment after this returns.
    bool startKeyring(const QByteArray &password);
    // Ends the keyring; startKeyring with the same password brings it back unlocked.
    void stopKeyring();

    // Something asked for the keyring's password prompter.
    bool promptRequested() const;

    // For a child process on such a bus: takes the Secret Service's name, prints
    // "ready" and then never answers a call; it prints "call <method> <first text
    // argument>" for each. Returns only on failure.
    static int runHungSecretService();
    // Runs that as `service` on this bus: this program again with the argument
    // "--hung-secret-service", which its main() hands to runHungSecretService(). True
    // once it holds the name; `log` then holds what it printed so far, "ready" included.
    bool startHungSecretService(QProcess &service, QByteArray &log) const;

    // For a child process on such a bus: locks the default collection, as a screen
    // lock does. True when it is locked afterwards.
    static bool lockKeyring();

private:
    QTemporaryDir m_folder;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
};
