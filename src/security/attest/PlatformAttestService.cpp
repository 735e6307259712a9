#include "PlatformAttestService.h"

#include "QelAppAttest.h"
#include "SalesAttest.h"
#include "security/keyring/SecureStore.h"

namespace {

// The TPM keys of every attestation client live under one service of their own.
const QString tpmKeyService = QStringLiteral("com.qelhalden.desktop.tpm");

} // namespace

TpmAppAttestService::KeyStore tpmKeyStore(const QString &service)
{
    const SecureStore store(service);
    return TpmAppAttestService::KeyStore {
        [store](const QString &account) { return store.read(account); },
        [store](const QString &account, const QString &value) { store.write(account, value); },
        [service]() -> std::optional<QList<TpmAppAttestService::KeyStore::Entry>> {
            const std::optional<QList<SecureStore::Item>> items = SecureStore::find(service, QString(), false);
            if (!items)
                return std::nullopt;
            QList<TpmAppAttestService::KeyStore::Entry> entries;
            for (const SecureStore::Item &item : *items)
                entries.append({item.account, item.createdSecs});
            return entries;
        },
        // Every product's client and the sales portal's name their key under a service of their own.
        []() -> std::optional<QStringList> {
            QStringList keyIds;
            for (const QString &account : {QelAppAttest::keyIdAccount(), SalesAttest::keyIdAccount()}) {
                const std::optional<QList<SecureStore::Item>> items = SecureStore::find(QString(), account, true);
                if (!items)
                    return std::nullopt;
                for (const SecureStore::Item &item : *items)
                    keyIds.append(item.value);
            }
            return keyIds;
        },
    };
}

AppAttestService &platformAttestService()
{
    // Made on first use; it touches no TPM until the first handshake asks whether one answers.
    static TpmAppAttestService service(tpmKeyStore(tpmKeyService), TpmAppAttestService::Options {});
    return service;
}
