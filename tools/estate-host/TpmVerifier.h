#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

// The estate's checks of TPM attestation objects and assertions (CBOR in the layout of the
// WebAuthn "tpm" attestation statement), with OpenSSL's libcrypto.
//
// An attestation is accepted when the attestation key's signature over certInfo holds,
// certInfo is a TPM-made certification whose certified name is the key's public area and
// whose qualifying data is the client data hash, the key is a fixedTPM, fixedParent
// signing key, and the authenticator data carries the same public key under the key id.
// The attestation key is trusted on first use unless a CA file is given: then the
// endorsement key certificate must chain to it.
//
// An assertion is accepted when the key recorded at attestation signed
// SHA-256(authenticatorData || clientDataHash) and its counter is above the last one seen.
// The caller checks that the challenge behind the client data hash was issued, unused and fresh.
class TpmVerifier final
{
public:
    // caFile: PEM certificates the endorsement key certificate must chain to; empty trusts on first use.
    explicit TpmVerifier(const QString &caFile = QString());
    ~TpmVerifier();
    Q_DISABLE_COPY_MOVE(TpmVerifier)

    // False when a CA file was given but held no certificate: then nothing is accepted.
    bool isReady() const { return m_ready; }
    bool requiresCertificate() const { return m_store != nullptr; }

    struct Verdict
    {
        bool accepted = false;
        QString reason; // why not, for the answer's "error"
    };

    Verdict verifyAttestation(const QString &keyId, const QByteArray &attestation, const QByteArray &clientDataHash);
    Verdict verifyAssertion(const QString &keyId, const QByteArray &assertion, const QByteArray &clientDataHash);

    bool isEnrolled(const QString &keyId) const { return m_keys.contains(keyId); }

    static constexpr const char *relyingParty = "com.qelhalden.desktop";

private:
    struct EnrolledKey
    {
        QByteArray point; // 04 || x || y
        quint32 counter = 0;
    };
    struct Store;

    bool chainsToCa(const QByteArray &certificate) const;

    std::unique_ptr<Store> m_store;
    bool m_ready = true;
    QHash<QString, EnrolledKey> m_keys;
};
