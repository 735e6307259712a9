#include "PlatformAttestService.h"

#include "SecureStore.h"
#include "platform/TpmAppAttestService.h"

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
    };
}

AppAttestService &platformAttestService()
{
    // Made on first use; it touches no TPM until the first handshake asks whether one answers.
    static TpmAppAttestService service(tpmKeyStore(tpmKeyService), TpmAppAttestService::Options {});
    return service;
}
