#pragma once

#include "AppAttestService.h"
#include "Timeouts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// App attestation on a TPM 2.0 through tpm2-tss (ESAPI over the TCTI loader).
//
// Each key is an ECC P-256 signing key made in the TPM under the storage primary key,
// fixedTPM and fixedParent, so it can be used only inside this TPM and never copied out.
// The storage primary key and the attestation key (a restricted signing key in the
// endorsement hierarchy) are recreated from fixed templates each time and never persisted
// in the TPM; the key's public area and TPM-wrapped private area are kept in a key store.
//
// Attestation objects and assertions are CBOR in the layout of the WebAuthn "tpm"
// attestation statement. Every TPM call runs on a worker thread under a deadline, and any
// failure (no TPM, no access, a hung or broken TPM) is an empty result, silently.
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
    };

    TpmAppAttestService(KeyStore store, Options options);
    ~TpmAppAttestService() override;
    Q_DISABLE_COPY_MOVE(TpmAppAttestService)

    // QEL_TPM_TCTI when set, else the kernel's resource manager.
    static QString defaultTcti();

    // The relying party whose SHA-256 opens every authenticator data.
    static constexpr const char *relyingParty = "com.qelhalden.desktop";

    QString platformName() const override { return QStringLiteral("tpm"); }
    bool isSupported() const override;
    QCoro::Task<bool> isSupportedAsync() override;
    QCoro::Task<std::optional<QString>> generateKey() override;
    QCoro::Task<std::optional<QByteArray>> attestKey(QString keyId, QByteArray clientDataHash) override;
    QCoro::Task<std::optional<QByteArray>> generateAssertion(QString keyId, QByteArray clientDataHash) override;
    QCoro::Task<> discardKey(QString keyId) override;
    QCoro::Task<> discardLeftoverKeys() override;

    struct State;

private:
    // Shared with the worker jobs: a job left behind by its deadline may outlive this object.
    std::shared_ptr<State> m_state;
};
