/*
 * Stands in for the platform attestation service in tests. Public fields choose whether it reports
 * support, which platform name it gives, and what each call returns, with an empty optional
 * standing for a failed call. generateKey, attestKey and generateAssertion each append a Call with
 * their key id and client data hash. prepareAssertion only records its key id in preparedKeyIds,
 * so a test can check the order and arguments of both.
 */
#pragma once

#include "platform/AppAttestService.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A scripted attestation service: supported or not, and what each call gives.
// It records the calls it got.
class FakeAppAttestService final : public AppAttestService
{
public:
    bool supported = true;
    QString platform = QStringLiteral("apple");
    // Returned unchanged by every generateKey call, so repeated calls give the same id unless the
    // test changes it in between.
    std::optional<QString> nextKeyId = QStringLiteral("key-1");
    std::optional<QByteArray> attestation = QByteArray("attestation-object");
    std::optional<QByteArray> assertion = QByteArray("assertion-bytes");

    struct Call
    {
        QString operation; // "generateKey", "attestKey", "generateAssertion"
        QString keyId;
        QByteArray clientDataHash;
    };
    QList<Call> calls;
    QStringList preparedKeyIds; // prepareAssertion's, in order

    QString platformName() const override { return platform; }
    bool isSupported() const override { return supported; }

    QCoro::Task<std::optional<QString>> generateKey() override
    {
        calls.append({QStringLiteral("generateKey"), {}, {}});
        co_return nextKeyId;
    }

    QCoro::Task<std::optional<QByteArray>> attestKey(QString keyId, QByteArray clientDataHash) override
    {
        calls.append({QStringLiteral("attestKey"), keyId, clientDataHash});
        co_return attestation;
    }

    QCoro::Task<std::optional<QByteArray>> generateAssertion(QString keyId, QByteArray clientDataHash) override
    {
        calls.append({QStringLiteral("generateAssertion"), keyId, clientDataHash});
        co_return assertion;
    }

    QCoro::Task<> prepareAssertion(QString keyId) override
    {
        preparedKeyIds.append(keyId);
        co_return;
    }
};
