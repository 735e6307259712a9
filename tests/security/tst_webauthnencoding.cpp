/*
 * Checks WebAuthnEncoding's byte output against expected bytes built by hand. It covers DER
 * signatures from raw r and s, and the uncompressed point, credential id, key id and COSE key of
 * an EC point. It also covers both kinds of authenticator data and the CBOR assertion and
 * attestation objects. Each `_data` slot feeds rows to its test slot through QFETCH. Every
 * comparison is made on hex strings so that a failure prints readable bytes. The constants and
 * expectedCoseKey in the anonymous namespace are shared by several slots.
 */
#include "security/tpm/WebAuthnEncoding.h"

#include <QTest>

// Expected bytes are written out from the formats (DER, CBOR, WebAuthn's authenticator
// data); the hashes in them come from sha256sum over the bytes named beside them.
namespace {

QByteArray repeated(char byte, int count)
{
    return QByteArray(count, byte);
}

// Coordinates of a full-length P-256 point, 32 bytes each, used by the publicKey and
// attestedAuthenticatorData tests.
const QByteArray x11 = repeated('\x11', 32);
const QByteArray y22 = repeated('\x22', 32);
// SHA-256 of "com.qelhalden.desktop".
const QByteArray rpIdHash = QByteArray::fromHex("c9fe9bb52ad4b2cc26a1cece81dc11ba27c8a3e7c4d5dc50d5fd2186018fa223");
// SHA-256 of 04 || 11 x 32 || 22 x 32.
const QByteArray credentialId11
    = QByteArray::fromHex("7a6d6628d73a137967eb3fe2dfb84a0930a777c146d2a8157c5bcfbeb3d5d43a");
// SHA-256 of 04 || 00 x 31 11 || 22 x 32.
const QByteArray credentialIdShortX
    = QByteArray::fromHex("f775ea083414679c3f0021f844b4e789bddea4e47519f8f6baf5926cb7171c39");

// A5 (map of 5): 1: 2 (kty EC2), 3: -7 (ES256), -1: 1 (P-256), -2: bstr(32) x, -3: bstr(32) y.
QByteArray expectedCoseKey(const QByteArray &x, const QByteArray &y)
{
    // With 32-byte coordinates the result is 10 + 32 + 3 + 32 = 77 bytes, the COSE size that
    // attestedAuthenticatorData adds up.
    return QByteArray::fromHex("a5010203262001215820") + x + QByteArray::fromHex("225820") + y;
}

} // namespace

class TestWebAuthnEncoding final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void derSignature_data();
    void derSignature();
    void publicKey_data();
    void publicKey();
    void assertionAuthenticatorData();
    void attestedAuthenticatorData();
    void assertionObject();
    void attestationObject_data();
    void attestationObject();
};

void TestWebAuthnEncoding::derSignature_data()
{
    QTest::addColumn<QByteArray>("r");
    QTest::addColumn<QByteArray>("s");
    QTest::addColumn<QByteArray>("der"); // empty: refused

    // clang-format off
    QTest::newRow("one byte each")
        << QByteArray::fromHex("01") << QByteArray::fromHex("02") << QByteArray::fromHex("3006020101020102");
    // 0x80 read as a DER INTEGER would be negative, so r gains a leading 00 (02 02 00 80), and the
    // sequence length rises from 6 to 7.
    QTest::newRow("high bit gets a zero byte")
        << QByteArray::fromHex("80") << QByteArray::fromHex("7f") << QByteArray::fromHex("30070202008002017f");
    // r 00 00 05 shrinks to 05, while an s of one zero byte keeps that byte, since an INTEGER
    // needs at least one content byte.
    QTest::newRow("leading zeros dropped")
        << QByteArray::fromHex("000005") << QByteArray::fromHex("00") << QByteArray::fromHex("3006020105020100");
    // An empty r is encoded as the integer zero, 02 01 00.
    QTest::newRow("empty is zero")
        << QByteArray() << QByteArray::fromHex("01") << QByteArray::fromHex("3006020100020101");
    // 32 bytes of ff need the 00 prefix: 02 21 00 plus 32 bytes is 35, and 02 20 plus 32 bytes is
    // 34, so the sequence length is 69, or 0x45.
    QTest::newRow("full size, high bit")
        << repeated('\xff', 32) << repeated('\x01', 32)
        << QByteArray::fromHex("3045022100") + repeated('\xff', 32)
           + QByteArray::fromHex("0220") + repeated('\x01', 32);
    // 33 bytes are longer than a P-256 scalar, so derSignature gives no value, which the test
    // turns into the empty expected bytes.
    QTest::newRow("longer than P-256") << repeated('\x01', 33) << QByteArray::fromHex("01") << QByteArray();
    // clang-format on
}

void TestWebAuthnEncoding::derSignature()
{
    QFETCH(QByteArray, r);
    QFETCH(QByteArray, s);
    QFETCH(QByteArray, der);
    // value_or maps a refused input to an empty array, so this one comparison serves both encoded
    // and refused rows.
    QCOMPARE(WebAuthnEncoding::derSignature(r, s).value_or(QByteArray()).toHex(), der.toHex());
}

void TestWebAuthnEncoding::publicKey_data()
{
    QTest::addColumn<QByteArray>("x");
    QTest::addColumn<QByteArray>("y");
    QTest::addColumn<QByteArray>("paddedX");
    QTest::addColumn<QByteArray>("credentialId");

    QTest::newRow("full coordinates") << x11 << y22 << x11 << credentialId11;
    // A TPM may drop a coordinate's leading zero bytes; the encodings put them back.
    QTest::newRow("short x") << QByteArray::fromHex("11") << y22 << repeated('\0', 31) + QByteArray::fromHex("11")
                             << credentialIdShortX;
}

void TestWebAuthnEncoding::publicKey()
{
    QFETCH(QByteArray, x);
    QFETCH(QByteArray, y);
    QFETCH(QByteArray, paddedX);
    QFETCH(QByteArray, credentialId);

    const WebAuthnEncoding::EcPoint point {x, y};
    // Each coordinate is padded to 32 bytes after the 04 prefix; in the short-x row, x 11 becomes
    // 31 zero bytes followed by 11.
    QCOMPARE(WebAuthnEncoding::uncompressedPoint(point).toHex(), (QByteArray::fromHex("04") + paddedX + y).toHex());
    QCOMPARE(WebAuthnEncoding::credentialId(point).toHex(), credentialId.toHex());
    // The key id is the credential id in standard Base64, not the URL-safe form, as Latin-1 text.
    QCOMPARE(WebAuthnEncoding::keyId(point), QString::fromLatin1(credentialId.toBase64()));
    // The COSE key also takes the padded x, so a short coordinate still yields a 77-byte key.
    QCOMPARE(WebAuthnEncoding::coseKey(point).toHex(), expectedCoseKey(paddedX, y).toHex());
}

void TestWebAuthnEncoding::assertionAuthenticatorData()
{
    // rpIdHash | flags 01 (user present) | counter 01020304.
    QCOMPARE(WebAuthnEncoding::assertionAuthenticatorData(0x01020304).toHex(),
        (rpIdHash + QByteArray::fromHex("0101020304")).toHex());
    // The counter is written big-endian in four bytes; the largest 32-bit value shows it passes
    // through without sign or overflow changes.
    QCOMPARE(WebAuthnEncoding::assertionAuthenticatorData(0xffffffffu).toHex(),
        (rpIdHash + QByteArray::fromHex("01ffffffff")).toHex());
}

void TestWebAuthnEncoding::attestedAuthenticatorData()
{
    // rpIdHash | flags 41 (user present, attested data) | counter 0 | AAGUID 0 x 16 |
    // id length 0020 | credential id | COSE key.
    const QByteArray expected = rpIdHash + QByteArray::fromHex("4100000000") + repeated('\0', 16)
        + QByteArray::fromHex("0020") + credentialId11 + expectedCoseKey(x11, y22);
    QCOMPARE(WebAuthnEncoding::attestedAuthenticatorData({x11, y22}).toHex(), expected.toHex());
    // 32 hash + 1 flags + 4 counter + 16 AAGUID + 2 id length + 32 id + 77 COSE key = 164 bytes.
    QCOMPARE(expected.size(), 32 + 1 + 4 + 16 + 2 + 32 + 77);
}

void TestWebAuthnEncoding::assertionObject()
{
    // A2: "signature" (69 + 9 letters): bstr 30 00; "authenticatorData" (71 + 17 letters): bstr 01.
    const QByteArray expected = QByteArray::fromHex("a2") + QByteArray::fromHex("69") + "signature"
        + QByteArray::fromHex("423000") + QByteArray::fromHex("71") + "authenticatorData" + QByteArray::fromHex("4101");
    // 42 heads a two-byte byte string and 41 a one-byte one: CBOR major type 2 with the length in
    // the low bits.
    QCOMPARE(WebAuthnEncoding::assertionObject(QByteArray::fromHex("3000"), QByteArray::fromHex("01")).toHex(),
        expected.toHex());
}

void TestWebAuthnEncoding::attestationObject_data()
{
    QTest::addColumn<bool>("withCertificate");
    QTest::addColumn<QByteArray>("statement");

    // ver "2.0", alg -7 (26), [x5c: array of one bstr], sig, certInfo, pubArea, akPubArea;
    // the parts are one-byte strings 0a, 0b, 0c, 0d and the certificate 0e.
    const QByteArray head = QByteArray::fromHex("63") + "ver" + QByteArray::fromHex("63") + "2.0"
        + QByteArray::fromHex("63") + "alg" + QByteArray::fromHex("26");
    // A text string's header is 60 plus its length: 63 for three letters, 67 for pubArea, 68 for
    // certInfo, 69 for akPubArea. 41 0a is a byte string of one byte.
    const QByteArray tail = QByteArray::fromHex("63") + "sig" + QByteArray::fromHex("410a") + QByteArray::fromHex("68")
        + "certInfo" + QByteArray::fromHex("410b") + QByteArray::fromHex("67") + "pubArea" + QByteArray::fromHex("410c")
        + QByteArray::fromHex("69") + "akPubArea" + QByteArray::fromHex("410d");
    // Without x5c the map holds six pairs (a6). The certificate adds a seventh (a7), placed after
    // alg and before sig, with 81 heading an array of one item.
    QTest::newRow("without endorsement certificate") << false << QByteArray::fromHex("a6") + head + tail;
    QTest::newRow("with endorsement certificate")
        << true
        << QByteArray::fromHex("a7") + head + QByteArray::fromHex("63") + "x5c" + QByteArray::fromHex("81410e") + tail;
}

void TestWebAuthnEncoding::attestationObject()
{
    QFETCH(bool, withCertificate);
    QFETCH(QByteArray, statement);

    // The certificate member starts as std::nullopt, so the x5c entry is written only in the row
    // that sets it.
    WebAuthnEncoding::TpmStatement parts {QByteArray::fromHex("0a"), QByteArray::fromHex("0b"),
        QByteArray::fromHex("0c"), QByteArray::fromHex("0d"), std::nullopt};
    if (withCertificate)
        parts.endorsementCertificate = QByteArray::fromHex("0e");
    // A3: "fmt": "tpm", "attStmt": statement, "authData": bstr 01 02.
    const QByteArray expected = QByteArray::fromHex("a3") + QByteArray::fromHex("63") + "fmt"
        + QByteArray::fromHex("63") + "tpm" + QByteArray::fromHex("67") + "attStmt" + statement
        + QByteArray::fromHex("68") + "authData" + QByteArray::fromHex("420102");
    QCOMPARE(WebAuthnEncoding::attestationObject(parts, QByteArray::fromHex("0102")).toHex(), expected.toHex());
}

// Runs the slots with a non-GUI application object.
QTEST_GUILESS_MAIN(TestWebAuthnEncoding)
#include "tst_webauthnencoding.moc"
