#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

// What the academy, administration and wallet stores share: sign-in is a plain
// write of the e-mail and the signed-in flag, and loading awaits the
// attestation refresh (its result only tells whether the device attested) and
// then publishes the portal's built-in data. A portal derives from it, names its three sign-in addresses
// and publishes its own lists.
class BuiltInPortalStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn WRITE setSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(QString currentEmail READ currentEmail WRITE setCurrentEmail NOTIFY currentEmailChanged)
    Q_PROPERTY(bool isDeviceAttested READ isDeviceAttested NOTIFY isDeviceAttestedChanged)

public:
    // The attestation refresh to await before publishing; true when it earned a ticket.
    using Refresh = std::function<QCoro::Task<bool>()>;

    // A preset address: a user setting with a built-in default, read when used.
    struct Setting
    {
        QString key;
        QString fallback;
        QString value() const;
    };

    struct SignInAddresses
    {
        Setting whenEmailEmpty; // the primary button with an empty e-mail field
        Setting account; // the platform account sign-in succeeded
        Setting preset; // the demo button
    };

    ~BuiltInPortalStore() override;

    bool isSignedIn() const { return m_isSignedIn; }
    void setSignedIn(bool signedIn);
    QString currentEmail() const { return m_currentEmail; }
    void setCurrentEmail(const QString &email);
    // The last load's attestation handshake earned a ticket in this run. False
    // before any handshake ended, and whenever the device could not attest.
    bool isDeviceAttested() const { return m_deviceAttested; }

    // The primary button: the typed e-mail as it is (a lone blank included), or
    // the preset for an empty field. No password is examined.
    void signInWithEmail(const QString &typedEmail);
    void signInWithAccount();
    void signInWithPreset();
    // Leaves everything but the flag as it is.
    void signOut();

    // Awaits the refresh, then replaces the lists with the built-in data. A run
    // is never abandoned: it publishes even when the screen that started it is gone.
    QCoro::Task<> loadData();

    // The production refresh: the product's shared attestation client.
    static Refresh productRefresh();

Q_SIGNALS:
    void isSignedInChanged();
    void currentEmailChanged();
    void isDeviceAttestedChanged();
    // One load run has published its data.
    void dataLoaded();

protected:
    BuiltInPortalStore(SignInAddresses addresses, Refresh refresh, QObject *parent);

    // Replaces the portal's lists with fresh copies of its built-in data.
    virtual void publishBuiltInData() = 0;

private:
    void signInAs(const QString &email);

    SignInAddresses m_addresses;
    Refresh m_refresh;
    bool m_isSignedIn = false;
    QString m_currentEmail;
    bool m_deviceAttested = false;
};
