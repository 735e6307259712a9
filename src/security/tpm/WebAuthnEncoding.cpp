/*
 * Turns a P-256 public point and TPM outputs into the WebAuthn byte layouts for ES256. Each
 * coordinate is first padded to 32 bytes, so a point whose leading zeros the TPM dropped gives the
 * same uncompressed point, credential id, key id and COSE key as its full form. Attested
 * authenticator data chains the relying-party hash, flags, a zero counter and AAGUID, and the
 * credential id and COSE key; assertion data keeps only the hash, the user-present flag and a
 * counter. TPM signatures are re-encoded as DER, and the results are wrapped in CBOR maps.
 */
#include "WebAuthnEncoding.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>

namespace WebAuthnEncoding {

namespace {

constexpr quint8 flagUserPresent = 0x01;
constexpr quint8 flagAttestedData = 0x40;
constexpr qsizetype coordinateSize = 32;

// Left-pads with zero bytes up to 32, so a 31-byte x becomes 00 followed by those 31 bytes; input
// already 32 bytes or longer comes back unchanged.
QByteArray coordinate(const QByteArray &value)
{
    QByteArray bytes = value;
    while (bytes.size() < coordinateSize)
        bytes.prepend('\0');
    return bytes;
}

QByteArray rpIdHash()
{
    return QCryptographicHash::hash(QByteArray(relyingParty), QCryptographicHash::Sha256);
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

// Strips leading zeros but keeps at least one byte, so empty or all-zero input encodes as 02 01
// 00. A 00 is then put back when the top bit is set, because DER INTEGERs are signed: a 32-byte
// value starting 0x80 becomes 02 21 00 80 and so on.
QByteArray derInteger(const QByteArray &value)
{
    QByteArray bytes = value;
    while (bytes.size() > 1 && bytes.at(0) == '\0')
        bytes.remove(0, 1);
    if (bytes.isEmpty())
        bytes = QByteArray(1, '\0');
    if (quint8(bytes.at(0)) & 0x80)
        bytes.prepend('\0');
    // The length is a single short-form byte, which holds because derSignature admits only values
    // of at most 32 bytes, giving at most 33.
    return QByteArray(1, '\x02') + char(bytes.size()) + bytes;
}

} // namespace

QByteArray uncompressedPoint(const EcPoint &point)
{
    return QByteArray(1, '\x04') + coordinate(point.x) + coordinate(point.y);
}

QByteArray credentialId(const EcPoint &point)
{
    return QCryptographicHash::hash(uncompressedPoint(point), QCryptographicHash::Sha256);
}

QString keyId(const EcPoint &point)
{
    return QString::fromLatin1(credentialId(point).toBase64());
}

QByteArray coseKey(const EcPoint &point)
{
    QCborMap key;
    key.insert(1, 2);
    key.insert(3, -7);
    key.insert(-1, 1);
    key.insert(-2, coordinate(point.x));
    key.insert(-3, coordinate(point.y));
    return key.toCborValue().toCbor();
}

QByteArray attestedAuthenticatorData(const EcPoint &point)
{
    const QByteArray id = credentialId(point);
    QByteArray data = rpIdHash();
    data += char(flagUserPresent | flagAttestedData);
    data += bigEndian32(0);
    data += QByteArray(16, '\0');
    // Credential id length as two big-endian bytes; a SHA-256 id is 32 bytes, so this writes 00
    // 20.
    data += char(id.size() >> 8);
    data += char(id.size() & 0xff);
    data += id;
    data += coseKey(point);
    return data;
}

QByteArray assertionAuthenticatorData(quint32 counter)
{
    return rpIdHash() + char(flagUserPresent) + bigEndian32(counter);
}

std::optional<QByteArray> derSignature(const QByteArray &r, const QByteArray &s)
{
    // This bound caps each INTEGER at 35 bytes and the body at 70, so the single SEQUENCE length
    // byte below stays in DER short form.
    if (r.size() > coordinateSize || s.size() > coordinateSize)
        return std::nullopt;
    const QByteArray body = derInteger(r) + derInteger(s);
    return QByteArray(1, '\x30') + char(body.size()) + body;
}

QByteArray attestationObject(const TpmStatement &statement, const QByteArray &authenticatorData)
{
    QCborMap attStmt;
    attStmt.insert(QStringLiteral("ver"), QStringLiteral("2.0"));
    attStmt.insert(QStringLiteral("alg"), -7);
    if (statement.endorsementCertificate)
        attStmt.insert(QStringLiteral("x5c"), QCborArray {*statement.endorsementCertificate});
    attStmt.insert(QStringLiteral("sig"), statement.signature);
    attStmt.insert(QStringLiteral("certInfo"), statement.certifyInfo);
    attStmt.insert(QStringLiteral("pubArea"), statement.publicArea);
    attStmt.insert(QStringLiteral("akPubArea"), statement.attestationKeyPublicArea);

    QCborMap object;
    object.insert(QStringLiteral("fmt"), QStringLiteral("tpm"));
    object.insert(QStringLiteral("attStmt"), attStmt);
    object.insert(QStringLiteral("authData"), authenticatorData);
    return object.toCborValue().toCbor();
}

QByteArray assertionObject(const QByteArray &signature, const QByteArray &authenticatorData)
{
    QCborMap object;
    object.insert(QStringLiteral("signature"), signature);
    object.insert(QStringLiteral("authenticatorData"), authenticatorData);
    return object.toCborValue().toCbor();
}

} // namespace WebAuthnEncoding
