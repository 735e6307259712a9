// The estate host's reading of TPM attestation objects and assertions (CBOR around
// TPM structures). No input made here carries a signature by a real key, so none may pass.
#include "FuzzCheck.h"

#include "TpmVerifier.h"

#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>

namespace {

// The key id the verifier expects for the key an attestation names: the ECC point ends
// a well-formed public area (x and y, each with a two-byte size), so the search gets
// past the key id check and into the certification and signature checks.
QString keyIdFor(const QByteArray &input)
{
    // Qt's reader can hand back a half-built value after an error; only a clean map is looked into.
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(input, &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return QStringLiteral("AAAA");
    const QCborMap statement = value.toMap().value(QStringLiteral("attStmt")).toMap();
    const QCborValue area = statement.value(QStringLiteral("pubArea"));
    const QByteArray pubArea = area.isByteArray() ? area.toByteArray() : QByteArray();
    if (pubArea.size() < 68)
        return QStringLiteral("AAAA");
    const QByteArray point = QByteArray(1, '\x04') + pubArea.right(68).mid(2, 32) + pubArea.right(32);
    return QString::fromLatin1(QCryptographicHash::hash(point, QCryptographicHash::Sha256).toBase64());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    const QByteArray clientDataHash(32, '\x11');
    const QString keyId = keyIdFor(input);

    TpmVerifier verifier;
    FUZZ_CHECK(verifier.isReady());
    for (const QString &id : {keyId, QStringLiteral("AAAA")}) {
        const TpmVerifier::Verdict attested = verifier.verifyAttestation(id, input, clientDataHash);
        FUZZ_CHECK(!attested.accepted);
        FUZZ_CHECK(!attested.reason.isEmpty());
        FUZZ_CHECK(!verifier.isEnrolled(id));

        // Nothing enrolled, so no assertion holds either.
        const TpmVerifier::Verdict asserted = verifier.verifyAssertion(id, input, clientDataHash);
        FUZZ_CHECK(!asserted.accepted);
        FUZZ_CHECK(!asserted.reason.isEmpty());
    }
    // An empty client data hash never matches a certification's qualifying data.
    FUZZ_CHECK(!verifier.verifyAttestation(keyId, input, QByteArray()).accepted);
    return 0;
}
