#pragma once

#include "security/tpm/WebAuthnEncoding.h"

#include <QByteArray>

#include <optional>

// The table of libqel-tpm.so, which holds every tpm2-tss call (ESAPI over the TCTI loader,
// and with them libcrypto). Each function is one blocking piece of work on the TPM named by
// a TCTI loader configuration, in a connection of its own that flushes what it made before
// it returns; any failure (no TPM, no access, a broken TPM) is an empty result. Deadlines,
// threads and where keys are kept are the caller's (TpmAppAttestService).
//
// Each key is an ECC P-256 signing key made in the TPM under the storage primary key,
// fixedTPM and fixedParent, so it can be used only inside this TPM and never copied out.
// The storage primary key and the attestation key (a restricted signing key in the
// endorsement hierarchy) are recreated from fixed templates each time and never persisted.
namespace TpmModule {

// A key as the caller keeps it: its public area and its TPM-wrapped private area, both
// marshalled (TPM2B_PUBLIC, TPM2B_PRIVATE).
struct KeyBlobs
{
    QByteArray publicArea;
    QByteArray privateArea;
};

// An ECDSA signature as the TPM gives it: r and s big-endian.
struct EcdsaSignature
{
    QByteArray r;
    QByteArray s;
};

// A certification of a key by the attestation key.
struct Certification
{
    QByteArray certifyInfo; // TPMS_ATTEST, as signed
    EcdsaSignature signature;
    QByteArray publicArea; // the key's TPMT_PUBLIC
    QByteArray attestationKeyPublicArea; // TPMT_PUBLIC
    std::optional<QByteArray> endorsementCertificate; // DER, when the TPM holds one
};

struct Functions
{
    static constexpr const char *name = "tpm";

    // Whether a TPM 2.0 answers.
    bool (*probe)(const QByteArray &tcti);
    // A new signing key.
    std::optional<KeyBlobs> (*createKey)(const QByteArray &tcti);
    // The public point of a key whose public area is a well-formed ECC one. Needs no TPM.
    std::optional<WebAuthnEncoding::EcPoint> (*publicPoint)(const KeyBlobs &key);
    // The key certified by the attestation key over `qualifyingData`.
    std::optional<Certification> (*certify)(
        const QByteArray &tcti, const KeyBlobs &key, const QByteArray &qualifyingData);
    // The key's ECDSA signature over a SHA-256 digest.
    std::optional<EcdsaSignature> (*sign)(const QByteArray &tcti, const KeyBlobs &key, const QByteArray &digest);
};

} // namespace TpmModule
