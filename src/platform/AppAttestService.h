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

    virtual bool isSupported() const = 0;
    virtual QCoro::Task<std::optional<QString>> generateKey() = 0;
    virtual QCoro::Task<std::optional<QByteArray>> attestKey(QString keyId, QByteArray clientDataHash) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> generateAssertion(QString keyId, QByteArray clientDataHash) = 0;

    // What this machine offers. Linux has no attestation service: it reports unsupported.
    static AppAttestService &platform();
};
