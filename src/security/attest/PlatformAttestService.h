#pragma once

#include "platform/TpmAppAttestService.h"

#include <memory>

class AppAttestService;

// This machine's attestation service, made on first use (never at start-up): the TPM
// service, which finds out on its first handshake whether a TPM 2.0 answers.
AppAttestService &platformAttestService();

// A TPM attestation service. tpm2-tss and libcrypto live in libqel-tpm.so, which is
// loaded on a worker thread by the first call that needs the TPM; without that library
// the service is unsupported, as on a machine without a TPM.
std::unique_ptr<AppAttestService> tpmAttestService(
    TpmAppAttestService::KeyStore store, TpmAppAttestService::Options options);

// Keeps TPM key blobs and counters in the secure store under `service`.
TpmAppAttestService::KeyStore tpmKeyStore(const QString &service);
