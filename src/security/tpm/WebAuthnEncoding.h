#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// The byte layouts of WebAuthn's "tpm" attestation and of its assertions, for an ES256
// (ECDSA P-256 with SHA-256) key. Pure: it needs no TPM.
namespace WebAuthnEncoding {

// The relying party whose SHA-256 opens every authenticator data.
inline constexpr const char *relyingParty = "com.qelhalden.desktop";

// An ECC P-256 public key as the TPM gives it: each coordinate big-endian, perhaps
// without its leading zero bytes.
struct EcPoint
{
    QByteArray x;
    QByteArray y;
};

// The uncompressed point 04 || x || y, each coordinate 32 bytes.
QByteArray uncompressedPoint(const EcPoint &point);
// The credential id: SHA-256 of the uncompressed point.
QByteArray credentialId(const EcPoint &point);
// The key id the handshake names a key by: the Base64 of its credential id.
QString keyId(const EcPoint &point);
// COSE_Key of an ES256 public key (kty EC2, alg ES256, crv P-256, x, y).
QByteArray coseKey(const EcPoint &point);

// rpIdHash | flags (user present, attested data) | counter 0 | zero AAGUID |
// credential id length | credential id | COSE key.
QByteArray attestedAuthenticatorData(const EcPoint &point);
// rpIdHash | flags (user present) | counter, big-endian.
QByteArray assertionAuthenticatorData(quint32 counter);

// ECDSA-Sig-Value, the DER SEQUENCE of the INTEGERs r and s, the form WebAuthn uses for
// ES256; r and s are big-endian and at most 32 bytes each. None when either is longer.
std::optional<QByteArray> derSignature(const QByteArray &r, const QByteArray &s);

// The parts of a TPM certification of a key.
struct TpmStatement
{
    QByteArray signature; // DER, by the attestation key
    QByteArray certifyInfo; // TPMS_ATTEST, as the TPM signed it
    QByteArray publicArea; // the key's TPMT_PUBLIC
    QByteArray attestationKeyPublicArea; // the attestation key's TPMT_PUBLIC
    std::optional<QByteArray> endorsementCertificate; // DER
};

// The CBOR attestation object: fmt "tpm", attStmt (ver "2.0", alg -7, x5c when there is
// an endorsement certificate, sig, certInfo, pubArea, akPubArea) and authData.
QByteArray attestationObject(const TpmStatement &statement, const QByteArray &authenticatorData);
// The CBOR assertion: signature and authenticatorData.
QByteArray assertionObject(const QByteArray &signature, const QByteArray &authenticatorData);

} // namespace WebAuthnEncoding
