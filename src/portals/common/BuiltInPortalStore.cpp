/*
 * Implements the shared store. Sign-in methods resolve an address and write the e-mail, then the
 * flag, and each setter emits only on change. loadData awaits the refresh and records the
 * attestation result. It then calls the subclass's publishBuiltInData and emits dataLoaded.
 */
#include "BuiltInPortalStore.h"

#include "platform/Preferences.h"
#include "security/attest/QelAppAttest.h"

#include <QPointer>

// Read on every use, so a changed preference applies to the next sign-in.
QString BuiltInPortalStore::Setting::value() const
{
    return Preferences::text(key, fallback);
}

BuiltInPortalStore::BuiltInPortalStore(SignInAddresses addresses, Refresh refresh, QObject *parent)
    : QObject(parent)
    , m_addresses(std::move(addresses))
    , m_refresh(refresh ? std::move(refresh) : productRefresh())
{ }

BuiltInPortalStore::~BuiltInPortalStore() = default;

BuiltInPortalStore::Refresh BuiltInPortalStore::productRefresh()
{
    return [] { return QelAppAttest::refresh(); };
}

void BuiltInPortalStore::setSignedIn(bool signedIn)
{
    if (m_isSignedIn == signedIn)
        return;
    m_isSignedIn = signedIn;
    Q_EMIT isSignedInChanged();
}

void BuiltInPortalStore::setCurrentEmail(const QString &email)
{
    if (m_currentEmail == email)
        return;
    m_currentEmail = email;
    Q_EMIT currentEmailChanged();
}

void BuiltInPortalStore::signInWithEmail(const QString &typedEmail)
{
    // Only an empty string takes the preset; a typed " " signs in as " ".
    signInAs(typedEmail.isEmpty() ? m_addresses.whenEmailEmpty.value() : typedEmail);
}

void BuiltInPortalStore::signInWithAccount()
{
    signInAs(m_addresses.account.value());
}

void BuiltInPortalStore::signInWithPreset()
{
    signInAs(m_addresses.preset.value());
}

void BuiltInPortalStore::signInAs(const QString &email)
{
    // The e-mail first, so the main screen never sees the flag with a stale address.
    setCurrentEmail(email);
    setSignedIn(true);
}

void BuiltInPortalStore::signOut()
{
    setSignedIn(false);
}

QCoro::Task<> BuiltInPortalStore::loadData()
{
    QPointer<BuiltInPortalStore> self(this);
    // The copy lives in this frame, so the awaited coroutine's callable outlives it
    // even when the store goes away meanwhile.
    const Refresh refresh = m_refresh;
    const bool attested = co_await refresh();
    // If the store was destroyed during the await, the run ends here before any member is touched.
    if (!self)
        co_return;
    if (m_deviceAttested != attested) {
        m_deviceAttested = attested;
        Q_EMIT isDeviceAttestedChanged();
    }
    // Publishing comes before dataLoaded, so listeners already see the new lists; the admin view
    // relies on this to tell an empty list from no load yet.
    publishBuiltInData();
    Q_EMIT dataLoaded();
}
