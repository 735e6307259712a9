#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The platform's app-attestation service. Each call finishes exactly once;
// nothing is thrown, a failure is an empty result.
class AppAttestService
{
public:
    virtual ~AppAttestService() = default;

    // The name the handshake puts into the challenge body and the two attestation paths.
    virtual QString platformName() const = 0;

    // What is known now, without waiting: false until the service has been found usable.
    virtual bool isSupported() const = 0;
    // Finds out, off the calling thread where that takes time; the window never waits on it.
    virtual QCoro::Task<bool> isSupportedAsync() { co_return isSupported(); }

    virtual QCoro::Task<std::optional<QString>> generateKey() = 0;
    virtual QCoro::Task<std::optional<QByteArray>> attestKey(QString keyId, QByteArray clientDataHash) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> generateAssertion(QString keyId, QByteArray clientDataHash) = 0;
    // Readies what an assertion with `keyId` needs while its challenge is on the way; an
    // assertion made without it, or after it failed, does the same work itself.
    virtual QCoro::Task<> prepareAssertion(QString keyId) { co_return; }

    // Forgets a key that earned no ticket, with whatever the service kept for it.
    virtual QCoro::Task<> discardKey(QString keyId) { co_return; }
    // Forgets the keys earlier runs made and no handshake enrolled.
    virtual QCoro::Task<> discardLeftoverKeys() { co_return; }
};
