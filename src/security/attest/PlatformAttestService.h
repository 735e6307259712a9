#pragma once

#include "security/tpm/TpmAppAttestService.h"

// This machine's attestation service, made on first use (never at start-up): the TPM
// service, which finds out on its first handshake whether a TPM 2.0 answers.
AppAttestService &platformAttestService();

// Keeps TPM key blobs and counters in the secure store under `service`.
TpmAppAttestService::KeyStore tpmKeyStore(const QString &service);
