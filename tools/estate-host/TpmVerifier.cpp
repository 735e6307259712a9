/*
 * Verifies TPM 2.0 key attestations, and later signed assertions, for P-256 ECDSA keys, decoding
 * CBOR with Qt and checking signatures and certificates with OpenSSL. verifyAttestation ties a key
 * to a challenge hash by checking that a restricted attestation key signed a TPM2_Certify
 * statement naming the key, that the authenticator data carries the same credential, and, when a
 * CA file was given, that the endorsement certificate chains to it; the key's point and counter
 * then go into m_keys. verifyAssertion requires such an enrolled key and a valid signature over
 * the authenticator data and challenge hash, with a larger counter. A small big-endian Reader
 * parses the raw TPM structures.
 */
#include "TpmVerifier.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QFile>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <optional>

namespace {

// TPM 2.0 constants used below.
constexpr quint32 generatedValue = 0xff544347; // TPM_GENERATED_VALUE: made inside a TPM
constexpr quint16 attestCertify = 0x8017;
constexpr quint16 algEcc = 0x0023;
constexpr quint16 algSha256 = 0x000b;
constexpr quint16 algNull = 0x0010;
constexpr quint16 algEcdsa = 0x0018;
constexpr quint16 curveP256 = 0x0003;
// Object attribute bits, tested with hasAll and masks on the parsed key and the attestation key.
constexpr quint32 fixedTpm = 0x00000002;
constexpr quint32 fixedParent = 0x00000010;
constexpr quint32 sensitiveDataOrigin = 0x00000020;
constexpr quint32 restricted = 0x00010000;
constexpr quint32 decrypt = 0x00020000;
constexpr quint32 sign = 0x00040000;

// Bits of the authenticator data flags byte: assertions must set user presence and attestations
// must set attested data.
constexpr quint8 flagUserPresent = 0x01;
constexpr quint8 flagAttestedData = 0x40;

// Big-endian reads over TPM structures; any overrun fails the whole read.
class Reader
{
public:
    // Holds a reference, not a copy, so the byte array must outlive the Reader. Every use below
    // reads a local or a parameter within one function.
    explicit Reader(const QByteArray &bytes)
        : m_bytes(bytes)
    { }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_ok && m_at == m_bytes.size(); }

    // Reads width bytes, at most 8, most significant first, so bytes 01 02 give 258. After one
    // failed read m_ok stays false and every later read returns 0 or empty, which lets a parser
    // read the whole layout and test ok() or atEnd() once.
    quint64 read(int width)
    {
        if (!m_ok || m_bytes.size() - m_at < width) {
            m_ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | quint8(m_bytes.at(m_at++));
        return value;
    }
    quint16 u16() { return quint16(read(2)); }
    quint32 u32() { return quint32(read(4)); }
    QByteArray bytes(int size)
    {
        // A negative size fails, as does any size that runs past the end.
        if (!m_ok || size < 0 || m_bytes.size() - m_at < size) {
            m_ok = false;
            return {};
        }
        const QByteArray value = m_bytes.mid(m_at, size);
        m_at += size;
        return value;
    }
    // TPM2B: a 16-bit size, then that many bytes.
    QByteArray sized() { return bytes(u16()); }
    // Takes every remaining byte; it fails only if an earlier read already failed.
    QByteArray rest() { return bytes(int(m_bytes.size() - m_at)); }

private:
    const QByteArray &m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

struct EccPublic
{
    quint32 attributes = 0;
    QByteArray point; // 04 || x || y
};

// An ECC P-256 ECDSA/SHA-256 TPMT_PUBLIC, and nothing after it.
std::optional<EccPublic> parsePublic(const QByteArray &area)
{
    // Reads the fields in TPMT_PUBLIC order and validates them at the end. The two early returns
    // cover the fields that must be null.
    Reader in(area);
    const quint16 type = in.u16();
    const quint16 nameAlg = in.u16();
    EccPublic result;
    result.attributes = in.u32();
    in.sized(); // authPolicy
    if (in.u16() != algNull) // symmetric: a signing key has none
        return std::nullopt;
    const quint16 scheme = in.u16();
    // The scheme's hash field is present only when the scheme is not null; a null scheme then
    // fails the ecdsa check anyway.
    const quint16 schemeHash = scheme == algNull ? 0 : in.u16();
    const quint16 curve = in.u16();
    if (in.u16() != algNull) // kdf
        return std::nullopt;
    const QByteArray x = in.sized();
    const QByteArray y = in.sized();
    // atEnd() requires every byte to be used and no read to have failed, so both trailing data and
    // a truncated area are refused.
    if (!in.atEnd() || type != algEcc || nameAlg != algSha256 || scheme != algEcdsa || schemeHash != algSha256
        || curve != curveP256 || x.size() != 32 || y.size() != 32)
        return std::nullopt;
    // The uncompressed form is 1 + 32 + 32 = 65 bytes. verifyEs256 imports it, and
    // verifyAttestation hashes it into the credential id.
    result.point = QByteArray(1, '\x04') + x + y;
    return result;
}

// Every wanted bit must be set. With wanted = fixedTpm | fixedParent | sensitiveDataOrigin | sign
// = 0x40032, attributes 0x40072 pass and 0x40030 fail.
bool hasAll(quint32 attributes, quint32 wanted)
{
    return (attributes & wanted) == wanted;
}

struct CertifyInfo
{
    QByteArray extraData;
    QByteArray certifiedName;
};

// A TPMS_ATTEST of a TPM2_Certify, and nothing after it.
std::optional<CertifyInfo> parseCertifyInfo(const QByteArray &bytes)
{
    Reader in(bytes);
    const quint32 magic = in.u32();
    const quint16 type = in.u16();
    in.sized(); // qualifiedSigner
    CertifyInfo info;
    info.extraData = in.sized();
    // The clock, resetCount, restartCount and the safe byte make 17 bytes, all skipped.
    in.bytes(8 + 4 + 4 + 1); // clockInfo
    in.bytes(8); // firmwareVersion
    info.certifiedName = in.sized();
    in.sized(); // qualifiedName
    // Only extraData and the certified name are kept; the magic and the attest type show the TPM
    // produced a certification.
    if (!in.atEnd() || magic != generatedValue || type != attestCertify)
        return std::nullopt;
    return info;
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// An ES256 signature (DER ECDSA-Sig-Value) by the P-256 key at `point` over `message`.
bool verifyEs256(const QByteArray &point, const QByteArray &message, const QByteArray &signature)
{
    // Imports the point as a prime256v1 public key through an OSSL_PARAM list, then verifies a DER
    // signature over the SHA-256 of message. Any failure in allocation, import or verification
    // returns false, and every object made here is freed on every path.
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    if (!builder)
        return false;
    OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size()));
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(builder);
    OSSL_PARAM_BLD_free(builder);
    EVP_PKEY_CTX *keyContext = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *key = nullptr;
    bool ok = params && keyContext && EVP_PKEY_fromdata_init(keyContext) == 1
        && EVP_PKEY_fromdata(keyContext, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    OSSL_PARAM_free(params);
    EVP_PKEY_CTX_free(keyContext);
    if (ok) {
        EVP_MD_CTX *digest = EVP_MD_CTX_new();
        ok = digest && EVP_DigestVerifyInit(digest, nullptr, EVP_sha256(), nullptr, key) == 1
            && EVP_DigestVerify(digest, reinterpret_cast<const unsigned char *>(signature.constData()),
                   size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                   size_t(message.size()))
                == 1;
        EVP_MD_CTX_free(digest);
    }
    EVP_PKEY_free(key);
    return ok;
}

// Accepts only one CBOR map that uses all of the input; a parse error, a top value that is not a
// map, or bytes after the value give nullopt.
std::optional<QCborMap> cborMap(const QByteArray &bytes)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap() || error.offset != bytes.size())
        return std::nullopt;
    return value.toMap();
}

// A missing key or a value that is not a byte string yields empty bytes, which the parsers
// downstream refuse.
QByteArray bytesAt(const QCborMap &map, const QString &key)
{
    const QCborValue value = map.value(key);
    return value.isByteArray() ? value.toByteArray() : QByteArray();
}

TpmVerifier::Verdict refuse(const QString &reason)
{
    return TpmVerifier::Verdict {false, reason};
}

// rpIdHash | flags | counter, and what follows.
struct AuthenticatorData
{
    QByteArray rpIdHash;
    quint8 flags = 0;
    quint32 counter = 0;
    QByteArray rest;
};

// Needs at least 37 bytes: the 32-byte rpIdHash, the flags byte and a 4-byte counter. Everything
// after goes to rest, so exactly 37 bytes leave rest empty.
std::optional<AuthenticatorData> parseAuthenticatorData(const QByteArray &bytes)
{
    Reader in(bytes);
    AuthenticatorData data;
    data.rpIdHash = in.bytes(32);
    data.flags = quint8(in.read(1));
    data.counter = in.u32();
    data.rest = in.rest();
    if (!in.ok())
        return std::nullopt;
    return data;
}

// The attested credential data: an AAGUID, the credential id and its COSE key, nothing after.
bool credentialMatches(const QByteArray &attested, const QByteArray &credentialId, const QByteArray &point)
{
    // After the 16-byte AAGUID comes a length-prefixed credential id, which must equal the id
    // derived from the key, and the remainder must be exactly one COSE map.
    Reader in(attested);
    in.bytes(16); // aaguid
    const QByteArray id = in.sized();
    const QByteArray coseBytes = in.rest();
    if (!in.ok() || id != credentialId)
        return false;
    // The map must have exactly five entries, with x and y equal to bytes 1 to 32 and 33 to 64 of
    // the 65-byte point, so extra parameters are refused.
    const std::optional<QCborMap> cose = cborMap(coseBytes);
    if (!cose)
        return false;
    // kty EC2, alg ES256, crv P-256, and the same coordinates.
    return cose->size() == 5 && cose->value(1) == QCborValue(2) && cose->value(3) == QCborValue(-7)
        && cose->value(-1) == QCborValue(1) && cose->value(-2).toByteArray() == point.mid(1, 32)
        && cose->value(-3).toByteArray() == point.mid(33, 32);
}

// Verify callback that turns only the unhandled-critical-extension error into success and passes
// every other result through unchanged.
int acceptMissingExtensionSupport(int ok, X509_STORE_CTX *context)
{
    // Endorsement certificates carry a critical subject alternative name in the TCG's own
    // form (TPM manufacturer, model, version), which OpenSSL does not know.
    if (!ok && X509_STORE_CTX_get_error(context) == X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION)
        return 1;
    return ok;
}

} // namespace

// Owns the X509_STORE and frees it with the verifier. X509_STORE_new may return null, which the
// constructor checks.
struct TpmVerifier::Store
{
    X509_STORE *store = X509_STORE_new();
    ~Store() { X509_STORE_free(store); }
};

// An empty path creates no store, so verifyAttestation skips the endorsement chain check and
// m_ready keeps its initial value. With a path, m_ready stays false until at least one certificate
// is added, so an unreadable file or one with no PEM certificates makes every attestation be
// refused.
TpmVerifier::TpmVerifier(const QString &caFile)
{
    if (caFile.isEmpty())
        return;
    m_store = std::make_unique<Store>();
    QFile file(caFile);
    m_ready = false;
    if (!m_store->store || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray pem = file.readAll();
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    int loaded = 0;
    // Reads certificates until PEM_read_bio_X509 returns null, at the end or at the first block it
    // cannot parse. Each one is freed after adding, and the store holds its own reference.
    while (X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        loaded += X509_STORE_add_cert(m_store->store, certificate) == 1;
        X509_free(certificate);
    }
    BIO_free(bio);
    // The callback is set on the store, so each verification context that chainsToCa builds from
    // it uses the callback.
    X509_STORE_set_verify_cb(m_store->store, acceptMissingExtensionSupport);
    m_ready = loaded > 0;
}

TpmVerifier::~TpmVerifier() = default;

// Decodes one DER certificate and refuses trailing bytes, since d2i_X509 advances data past what
// it read. It then verifies against the store with no untrusted intermediates, so every
// certificate above the leaf must come from the CA file.
bool TpmVerifier::chainsToCa(const QByteArray &certificate) const
{
    const auto *data = reinterpret_cast<const unsigned char *>(certificate.constData());
    X509 *leaf = d2i_X509(nullptr, &data, long(certificate.size()));
    if (!leaf)
        return false;
    // Nothing after the certificate.
    bool ok = data == reinterpret_cast<const unsigned char *>(certificate.constData()) + certificate.size();
    X509_STORE_CTX *context = X509_STORE_CTX_new();
    ok = ok && context && X509_STORE_CTX_init(context, m_store->store, leaf, nullptr) == 1
        && X509_verify_cert(context) == 1;
    X509_STORE_CTX_free(context);
    X509_free(leaf);
    return ok;
}

// Each refusal names its reason, and nothing is stored unless every check passes. A key id that is
// already enrolled is refused, not replaced.
TpmVerifier::Verdict TpmVerifier::verifyAttestation(
    const QString &keyId, const QByteArray &attestation, const QByteArray &clientDataHash)
{
    if (!m_ready)
        return refuse(QStringLiteral("No trusted certificates"));
    if (m_keys.contains(keyId))
        return refuse(QStringLiteral("Key already enrolled"));
    const std::optional<QCborMap> object = cborMap(attestation);
    if (!object || object->value(QStringLiteral("fmt")).toString() != QLatin1String("tpm")
        || !object->value(QStringLiteral("attStmt")).isMap())
        return refuse(QStringLiteral("Not a TPM attestation"));
    const QCborMap statement = object->value(QStringLiteral("attStmt")).toMap();
    // Only statement version "2.0" and COSE algorithm -7 are accepted, which matches the ES256
    // check below.
    if (statement.value(QStringLiteral("ver")).toString() != QLatin1String("2.0")
        || statement.value(QStringLiteral("alg")) != QCborValue(-7))
        return refuse(QStringLiteral("Unsupported attestation version or algorithm"));
    const QByteArray sig = bytesAt(statement, QStringLiteral("sig"));
    const QByteArray certInfo = bytesAt(statement, QStringLiteral("certInfo"));
    const QByteArray pubArea = bytesAt(statement, QStringLiteral("pubArea"));
    const QByteArray akPubArea = bytesAt(statement, QStringLiteral("akPubArea"));
    const QByteArray authData = bytesAt(*object, QStringLiteral("authData"));

    const std::optional<EccPublic> key = parsePublic(pubArea);
    // The certified key must have been made inside the TPM and be bound to it and its parent. It
    // must be able to sign and be neither restricted nor a decryption key.
    if (!key || !hasAll(key->attributes, fixedTpm | fixedParent | sensitiveDataOrigin | sign)
        || (key->attributes & (restricted | decrypt)))
        return refuse(QStringLiteral("The key is not a device-bound signing key"));
    // The key id is the padded standard base64 of SHA-256 over the 65-byte point, which is 44
    // characters, and the client must send exactly that string.
    const QByteArray credentialId = sha256(key->point);
    if (QString::fromLatin1(credentialId.toBase64()) != keyId)
        return refuse(QStringLiteral("The key id does not name this key"));

    // A restricted signing key signs only what the TPM made itself, so certInfo cannot be forged with it.
    const std::optional<EccPublic> ak = parsePublic(akPubArea);
    if (!ak || !hasAll(ak->attributes, fixedTpm | fixedParent | sensitiveDataOrigin | restricted | sign)
        || (ak->attributes & decrypt))
        return refuse(QStringLiteral("The attestation key is not a restricted TPM signing key"));
    // The signature is checked over the raw certInfo bytes before they are parsed.
    if (!verifyEs256(ak->point, certInfo, sig))
        return refuse(QStringLiteral("Bad attestation signature"));

    const std::optional<CertifyInfo> info = parseCertifyInfo(certInfo);
    if (!info)
        return refuse(QStringLiteral("Not a TPM certification"));
    // extraData must equal the caller's client data hash, which EstateHost computes from the
    // challenge it just consumed.
    if (info->extraData != clientDataHash)
        return refuse(QStringLiteral("The certification is for another challenge"));
    // The name of an object: its name algorithm, then the digest of its public area.
    if (info->certifiedName != QByteArray("\x00\x0b", 2) + sha256(pubArea))
        return refuse(QStringLiteral("The certification is for another key"));

    const std::optional<AuthenticatorData> data = parseAuthenticatorData(authData);
    // The authenticator data must hash relyingParty into rpIdHash, set the attested-data flag and
    // carry the same credential id and coordinates. This ties the record to the TPM-certified key.
    if (!data || data->rpIdHash != sha256(QByteArray(relyingParty)) || !(data->flags & flagAttestedData)
        || !credentialMatches(data->rest, credentialId, key->point))
        return refuse(QStringLiteral("The authenticator data does not carry this key"));

    // Only the first x5c entry is checked; further entries are not read.
    if (m_store) {
        const QCborArray chain = statement.value(QStringLiteral("x5c")).toArray();
        if (chain.isEmpty() || !chain.at(0).isByteArray() || !chainsToCa(chain.at(0).toByteArray()))
            return refuse(QStringLiteral("No endorsement certificate from a trusted maker"));
    }

    // Keeps the point for later assertions, and keeps this authenticator data's counter as the
    // value the next assertion must exceed.
    m_keys.insert(keyId, EnrolledKey {key->point, data->counter});
    return Verdict {true, {}};
}

// Requires an enrolled key and a CBOR map holding "signature" and "authenticatorData" byte
// strings.
TpmVerifier::Verdict TpmVerifier::verifyAssertion(
    const QString &keyId, const QByteArray &assertion, const QByteArray &clientDataHash)
{
    const auto enrolled = m_keys.find(keyId);
    if (enrolled == m_keys.end())
        return refuse(QStringLiteral("Key not enrolled"));
    const std::optional<QCborMap> object = cborMap(assertion);
    if (!object)
        return refuse(QStringLiteral("Not an assertion"));
    const QByteArray signature = bytesAt(*object, QStringLiteral("signature"));
    const QByteArray authData = bytesAt(*object, QStringLiteral("authenticatorData"));
    const std::optional<AuthenticatorData> data = parseAuthenticatorData(authData);
    // The authenticator data must be exactly 37 bytes with nothing after it, name this relying
    // party and set user presence.
    if (!data || !data->rest.isEmpty() || data->rpIdHash != sha256(QByteArray(relyingParty))
        || !(data->flags & flagUserPresent))
        return refuse(QStringLiteral("Bad authenticator data"));
    // The signed message is the authenticator data followed by the client data hash, which binds
    // the assertion to the challenge just consumed.
    if (!verifyEs256(enrolled->point, authData + clientDataHash, signature))
        return refuse(QStringLiteral("Bad assertion signature"));
    // Only after the signature: an unsigned counter proves nothing.
    if (data->counter <= enrolled->counter)
        return refuse(QStringLiteral("Counter did not grow"));
    // A key enrolled with counter 5 has an assertion carrying 5 refused. One carrying 6 is
    // accepted and raises the stored counter to 6.
    enrolled->counter = data->counter;
    return Verdict {true, {}};
}
