#pragma once

#include "platform/AppAttestService.h"
#include "platform/Timeouts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TpmModule {
struct Functions;
}

// App attestation on a TPM 2.0. The TPM work itself is in libqel-tpm.so (TpmModule.h),
// loaded off the window's thread by the first call that needs it; this service runs it on a
// worker thread under a deadline, one piece at a time, and keeps each key's blobs and
// counter in a key store. A missing module, a late one, no TPM, no access, a hung or broken
// TPM: every failure is an empty result, silently.
//
// Attestation objects and assertions are CBOR in the layout of the WebAuthn "tpm"
// attestation statement (WebAuthnEncoding.h).
class TpmAppAttestService final : public AppAttestService
{
public:
    // Text items, blocking; called on a TPM worker thread, never on the window's.
    struct KeyStore
    {
        struct Entry
        {
            QString account;
            qint64 createdSecs = 0; // since the epoch
        };

        std::function<std::optional<QString>(const QString &account)> read;
        std::function<void(const QString &account, const QString &value)> write; // empty deletes
        // Every item of the key store, and the key ids handshakes have enrolled; nothing
        // when the store cannot say for sure (then nothing is removed).
        std::function<std::optional<QList<Entry>>()> entries;
        std::function<std::optional<QStringList>()> enrolledKeyIds;
    };

    struct Options
    {
        QString tcti; // a TCTI loader configuration; empty: defaultTcti()
        std::chrono::milliseconds probeDeadline = Timeouts::tpmProbe;
        std::chrono::milliseconds operationDeadline = Timeouts::tpmOperation;
        // A key no handshake enrolled is a leftover once it is this old: younger ones may
        // belong to a handshake still waiting for its host, in this process or another.
        std::chrono::seconds leftoverAge = std::chrono::minutes(10);
        // A counter kept ahead by prepareAssertion() is used only this long after: it
        // waits for one challenge's round trip, and older ones may be behind another
        // process's use of the key.
        std::chrono::milliseconds reservedCounterLifetime = std::chrono::seconds(30);
        // Loads the TPM module (blocking, off the window's thread); null without one.
        std::function<const TpmModule::Functions *()> loadModule;
    };

    TpmAppAttestService(KeyStore store, Options options);
    ~TpmAppAttestService() override;
    Q_DISABLE_COPY_MOVE(TpmAppAttestService)

    // QEL_TPM_TCTI when set, else the kernel's resource manager.
    static QString defaultTcti();

    QString platformName() const override { return QStringLiteral("tpm"); }
    bool isSupported() const override;
    QCoro::Task<bool> isSupportedAsync() override;
    QCoro::Task<std::optional<QString>> generateKey() override;
    QCoro::Task<std::optional<QByteArray>> attestKey(QString keyId, QByteArray clientDataHash) override;
    QCoro::Task<std::optional<QByteArray>> generateAssertion(QString keyId, QByteArray clientDataHash) override;
    QCoro::Task<> prepareAssertion(QString keyId) override;
    QCoro::Task<> discardKey(QString keyId) override;
    QCoro::Task<> discardLeftoverKeys() override;

    struct State;

private:
    // Shared with the worker jobs: a job left behind by its deadline may outlive this object.
    std::shared_ptr<State> m_state;
};
