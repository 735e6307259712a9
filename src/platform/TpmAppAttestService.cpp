/*
 * Implements app attestation and assertion on a TPM 2.0 through tpm2-tss ESAPI, keeping each
 * signing key's wrapped blobs and its signature counter in a caller-supplied key store. Public
 * methods hand work to startOnTpm, which runs it on a dedicated two-thread pool under one
 * process-wide timed mutex, and the caller awaits it through BoundedFuture with a deadline taken
 * from Options. Each piece of work opens its own TpmSession, recreates the owner storage primary
 * key, loads the stored key under it, and flushes every transient object when the session ends.
 * Results are WebAuthn-style CBOR: a "tpm" attestation object, or a signature with its
 * authenticator data. The shared State outlives the service, so late jobs still have it, and any
 * failed operation clears the supported flag.
 */
#include "TpmAppAttestService.h"

#include "BoundedFuture.h"

#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_tctildr.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

// Shared through shared_ptr by the service and every queued job. supported is atomic so it can be
// read and written without holding the TPM mutex.
struct TpmAppAttestService::State
{
    // The UTF-8 TCTI configuration, handed to Tss2_TctiLdr_Initialize each time a session is
    // opened.
    QByteArray tcti;
    KeyStore store;
    Options options;
    std::atomic<bool> supported {false};
};

namespace {

using State = TpmAppAttestService::State;

// Key store accounts, one pair per key.
QString keyAccount(const QString &keyId)
{
    return QStringLiteral("tpm-key-") + keyId;
}

QString counterAccount(const QString &keyId)
{
    return QStringLiteral("tpm-counter-") + keyId;
}

// The key id an account of either kind belongs to, or nothing.
std::optional<QString> keyIdOf(const QString &account)
{
    // The prefixes cannot match the same account, so their order does not matter:
    // "tpm-counter-abc" gives "abc".
    for (const QLatin1String prefix : {QLatin1String("tpm-key-"), QLatin1String("tpm-counter-")}) {
        if (account.startsWith(prefix))
            return account.mid(prefix.size());
    }
    return std::nullopt;
}

void removeKey(State &state, const QString &keyId)
{
    // Writing an empty value is how this code clears an account; the key and its counter are
    // cleared together.
    state.store.write(keyAccount(keyId), QString());
    state.store.write(counterAccount(keyId), QString());
}

// Items of keys that no handshake enrolled and that are old enough not to belong to one in progress.
void removeLeftoverKeys(State &state)
{
    // Both callbacks are optional; without either one, nothing is removed.
    if (!state.store.entries || !state.store.enrolledKeyIds)
        return;
    const std::optional<QList<TpmAppAttestService::KeyStore::Entry>> entries = state.store.entries();
    // The enrolled list is fetched only once the entries were read; if either read fails, every
    // item stays in place.
    const std::optional<QStringList> enrolled = entries ? state.store.enrolledKeyIds() : std::nullopt;
    if (!entries || !enrolled)
        return;
    // The cutoff in seconds: with leftoverAge at 3600 s and the clock at 1,000,000, only items
    // created at or before 996,400 are cleared.
    const qint64 newest = QDateTime::currentSecsSinceEpoch() - state.options.leftoverAge.count();
    for (const TpmAppAttestService::KeyStore::Entry &entry : *entries) {
        const std::optional<QString> keyId = keyIdOf(entry.account);
        // Accounts without either prefix are ignored, and so are enrolled keys, whatever their
        // age.
        if (keyId && !enrolled->contains(*keyId) && entry.createdSecs <= newest)
            state.store.write(entry.account, QString());
    }
}

// The TCG endorsement certificate indices: ECC P-256 first, then RSA 2048.
constexpr TPM2_HANDLE ekCertificateIndices[] = {0x01c0000a, 0x01c00002};
// An NV index whose data size is zero or above this is not read as a certificate.
constexpr quint16 maxEkCertificateSize = 4096;
// Bytes requested per NV_Read; a larger certificate takes several reads.
constexpr quint16 nvChunk = 512;

// WebAuthn authenticator-data flag bits: user present here, attested credential data included on
// the next line.
constexpr quint8 flagUserPresent = 0x01;
constexpr quint8 flagAttestedData = 0x40;

// One connection to the TPM for one piece of work; the transient objects it made are
// flushed when it ends, so nothing stays behind in the TPM.
class TpmSession final
{
public:
    // Returns null when either the TCTI loader or ESAPI fails to initialise; if ESAPI fails, the
    // TCTI that was already loaded is finalised before returning.
    static std::unique_ptr<TpmSession> open(const QByteArray &conf)
    {
        TSS2_TCTI_CONTEXT *tcti = nullptr;
        if (Tss2_TctiLdr_Initialize(conf.constData(), &tcti) != TSS2_RC_SUCCESS || !tcti)
            return nullptr;
        ESYS_CONTEXT *esys = nullptr;
        if (Esys_Initialize(&esys, tcti, nullptr) != TSS2_RC_SUCCESS || !esys) {
            Tss2_TctiLdr_Finalize(&tcti);
            return nullptr;
        }
        return std::unique_ptr<TpmSession>(new TpmSession(tcti, esys));
    }

    ~TpmSession()
    {
        // Transient handles are flushed before Esys_Finalize, while the context that names them
        // still exists; flush errors are ignored.
        for (ESYS_TR handle : m_transient)
            Esys_FlushContext(m_esys, handle);
        Esys_Finalize(&m_esys);
        Tss2_TctiLdr_Finalize(&m_tcti);
    }
    // Neither copyable nor movable, so the destructor's cleanup runs once for each opened session.
    Q_DISABLE_COPY_MOVE(TpmSession)

    ESYS_CONTEXT *esys() const { return m_esys; }
    // Handles registered here are flushed when the session is destroyed, on every return path of
    // the caller.
    void flushAtEnd(ESYS_TR handle) { m_transient.push_back(handle); }

private:
    TpmSession(TSS2_TCTI_CONTEXT *tcti, ESYS_CONTEXT *esys)
        : m_tcti(tcti)
        , m_esys(esys)
    { }

    TSS2_TCTI_CONTEXT *m_tcti;
    ESYS_CONTEXT *m_esys;
    std::vector<ESYS_TR> m_transient;
};

// Frees what ESAPI hands out.
template <typename T> struct EsysPtr
{
    // Receives one output pointer from an ESAPI call through out(); the destructor frees it with
    // Esys_Free, early returns included.
    T *p = nullptr;
    ~EsysPtr() { Esys_Free(p); }
    T **out() { return &p; }
    T *operator->() const { return p; }
};

template <typename T, typename Marshal> QByteArray marshal(Marshal fn, const T &value)
{
    // The buffer is sized to the struct plus 16 bytes and then cut to the bytes actually written;
    // an empty result signals failure to the callers.
    QByteArray buffer(int(sizeof(T)) + 16, Qt::Uninitialized);
    size_t offset = 0;
    if (fn(&value, reinterpret_cast<uint8_t *>(buffer.data()), size_t(buffer.size()), &offset) != TSS2_RC_SUCCESS)
        return {};
    buffer.truncate(qsizetype(offset));
    return buffer;
}

template <typename T, typename Unmarshal> std::optional<T> unmarshal(Unmarshal fn, const QByteArray &bytes)
{
    T value {};
    size_t offset = 0;
    // Bytes left over after the value also count as failure, so only an exact encoding is
    // accepted.
    if (fn(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), &offset, &value)
            != TSS2_RC_SUCCESS
        || offset != size_t(bytes.size()))
        return std::nullopt;
    return value;
}

// An ECC P-256 template. Primaries carry the zero-filled unique field of the TCG templates,
// so the same key comes back from the same seed every time.
TPM2B_PUBLIC eccTemplate(TPMA_OBJECT attributes, bool storage, bool primary)
{
    // Value-initialised, so every field not set below stays zero.
    TPM2B_PUBLIC pub {};
    TPMT_PUBLIC &area = pub.publicArea;
    area.type = TPM2_ALG_ECC;
    area.nameAlg = TPM2_ALG_SHA256;
    area.objectAttributes = attributes;
    TPMS_ECC_PARMS &ecc = area.parameters.eccDetail;
    // A storage parent is a restricted decryption key and needs AES-128-CFB to protect its
    // children; a signing key has no symmetric algorithm and signs with ECDSA over SHA-256.
    if (storage) {
        ecc.symmetric.algorithm = TPM2_ALG_AES;
        ecc.symmetric.keyBits.aes = 128;
        ecc.symmetric.mode.aes = TPM2_ALG_CFB;
        ecc.scheme.scheme = TPM2_ALG_NULL;
    } else {
        ecc.symmetric.algorithm = TPM2_ALG_NULL;
        ecc.scheme.scheme = TPM2_ALG_ECDSA;
        ecc.scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
    }
    ecc.curveID = TPM2_ECC_NIST_P256;
    ecc.kdf.scheme = TPM2_ALG_NULL;
    // Only primaries get 32-byte zero x and y in unique; an ordinary key leaves unique empty.
    if (primary) {
        area.unique.ecc.x.size = 32;
        area.unique.ecc.y.size = 32;
    }
    return pub;
}

// FIXEDTPM and FIXEDPARENT keep keys from being duplicated, SENSITIVEDATAORIGIN makes the TPM
// generate the secret, USERWITHAUTH allows the empty password used throughout, and NODA exempts
// the keys from dictionary-attack lockout.
constexpr TPMA_OBJECT commonAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT
    | TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_NODA;

TPM2B_PUBLIC storageKeyTemplate()
{
    // The parent of every signing key; since it is recreated from the owner seed, the stored blobs
    // load again in any later session.
    return eccTemplate(commonAttributes | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT, true, true);
}

TPM2B_PUBLIC attestationKeyTemplate()
{
    // Restricted signing: this key can sign only TPM-made structures, such as the Certify output
    // in attest.
    return eccTemplate(commonAttributes | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_SIGN_ENCRYPT, false, true);
}

TPM2B_PUBLIC signingKeyTemplate()
{
    // Unrestricted, so it can sign the arbitrary digest built in assertKey.
    return eccTemplate(commonAttributes | TPMA_OBJECT_SIGN_ENCRYPT, false, false);
}

QByteArray coordinate(const TPM2B_ECC_PARAMETER &value)
{
    // For example, a 31-byte x becomes 32 bytes with one leading zero.
    QByteArray bytes(reinterpret_cast<const char *>(value.buffer), value.size);
    // P-256 coordinates are 32 bytes; a TPM may drop leading zeros.
    while (bytes.size() < 32)
        bytes.prepend('\0');
    return bytes;
}

// The uncompressed point 04 || x || y.
QByteArray publicPoint(const TPMT_PUBLIC &area)
{
    return QByteArray(1, '\x04') + coordinate(area.unique.ecc.x) + coordinate(area.unique.ecc.y);
}

QByteArray credentialId(const TPMT_PUBLIC &area)
{
    // SHA-256 of the 65-byte uncompressed point, so the same public key always gives the same
    // 32-byte id.
    return QCryptographicHash::hash(publicPoint(area), QCryptographicHash::Sha256);
}

QString keyIdFor(const TPMT_PUBLIC &area)
{
    // The 32-byte credential id in base64 is a 44-character key id, used as the suffix of both
    // store accounts.
    return QString::fromLatin1(credentialId(area).toBase64());
}

// Leading zeros are stripped down to one byte, then a zero is added when the top bit is set, so
// DER reads the value as positive: 00 00 9A… becomes 00 9A…, while 7F… stays as it is.
QByteArray derInteger(const TPM2B_ECC_PARAMETER &value)
{
    QByteArray bytes(reinterpret_cast<const char *>(value.buffer), value.size);
    while (bytes.size() > 1 && bytes.at(0) == '\0')
        bytes.remove(0, 1);
    if (bytes.isEmpty())
        bytes = QByteArray(1, '\0');
    if (quint8(bytes.at(0)) & 0x80)
        bytes.prepend('\0');
    return QByteArray(1, '\x02') + char(bytes.size()) + bytes;
}

// ECDSA-Sig-Value (SEQUENCE of r and s), the form WebAuthn uses for ES256.
std::optional<QByteArray> derSignature(const TPMT_SIGNATURE &signature)
{
    // Only ECDSA signatures are converted; any other algorithm gives nothing, and the caller then
    // fails.
    if (signature.sigAlg != TPM2_ALG_ECDSA)
        return std::nullopt;
    const QByteArray body
        = derInteger(signature.signature.ecdsa.signatureR) + derInteger(signature.signature.ecdsa.signatureS);
    // A short-form length byte is enough: each integer is at most 35 bytes, so the body is at most
    // 70.
    return QByteArray(1, '\x30') + char(body.size()) + body;
}

QByteArray bigEndian32(quint32 value)
{
    // Most significant byte first: 0x01020304 becomes 01 02 03 04.
    QByteArray bytes(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

QByteArray rpIdHash()
{
    // The first 32 bytes of both kinds of authenticator data.
    return QCryptographicHash::hash(QByteArray(TpmAppAttestService::relyingParty), QCryptographicHash::Sha256);
}

// COSE_Key of an ES256 public key (kty EC2, crv P-256).
QByteArray coseKey(const TPMT_PUBLIC &area)
{
    QCborMap key;
    // COSE labels: 1 is kty, 3 is alg (-7 is ES256), -1 is crv, -2 and -3 are the padded x and y.
    key.insert(1, 2);
    key.insert(3, -7);
    key.insert(-1, 1);
    key.insert(-2, coordinate(area.unique.ecc.x));
    key.insert(-3, coordinate(area.unique.ecc.y));
    return key.toCborValue().toCbor();
}

// rpIdHash | flags | counter | aaguid | credential id length | credential id | COSE key.
QByteArray attestedAuthenticatorData(const TPMT_PUBLIC &area)
{
    // The counter is 0, the 16-byte AAGUID is all zeros, and the id length is two big-endian
    // bytes: 32 becomes 00 20.
    const QByteArray id = credentialId(area);
    QByteArray data = rpIdHash();
    data += char(flagUserPresent | flagAttestedData);
    data += bigEndian32(0);
    data += QByteArray(16, '\0');
    data += char(id.size() >> 8);
    data += char(id.size() & 0xff);
    data += id;
    data += coseKey(area);
    return data;
}

bool probe(const QByteArray &tcti)
{
    // Any failure to open a session or to read the property counts as no TPM; only a reply whose
    // first property is the family indicator with that value counts as support.
    const std::unique_ptr<TpmSession> session = TpmSession::open(tcti);
    if (!session)
        return false;
    TPMI_YES_NO more = TPM2_NO;
    EsysPtr<TPMS_CAPABILITY_DATA> data;
    if (Esys_GetCapability(session->esys(), ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, TPM2_CAP_TPM_PROPERTIES,
            TPM2_PT_FAMILY_INDICATOR, 1, &more, data.out())
        != TSS2_RC_SUCCESS)
        return false;
    const TPML_TAGGED_TPM_PROPERTY &properties = data->data.tpmProperties;
    // "2.0\0"
    return properties.count >= 1 && properties.tpmProperty[0].property == TPM2_PT_FAMILY_INDICATOR
        && properties.tpmProperty[0].value == 0x322E3000;
}

std::optional<ESYS_TR> createPrimary(
    TpmSession &session, ESYS_TR hierarchy, const TPM2B_PUBLIC &pubTemplate, TPMT_PUBLIC *area = nullptr)
{
    // Empty sensitive data, outside info and PCR selection, with empty-password authorisation on
    // the hierarchy.
    const TPM2B_SENSITIVE_CREATE sensitive {};
    const TPM2B_DATA outside {};
    const TPML_PCR_SELECTION pcrs {};
    ESYS_TR handle = ESYS_TR_NONE;
    EsysPtr<TPM2B_PUBLIC> outPublic;
    EsysPtr<TPM2B_CREATION_DATA> creationData;
    EsysPtr<TPM2B_DIGEST> creationHash;
    EsysPtr<TPMT_TK_CREATION> creationTicket;
    if (Esys_CreatePrimary(session.esys(), hierarchy, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive,
            &pubTemplate, &outside, &pcrs, &handle, outPublic.out(), creationData.out(), creationHash.out(),
            creationTicket.out())
        != TSS2_RC_SUCCESS)
        return std::nullopt;
    // Flushed at session end, so every session creates the primary again.
    session.flushAtEnd(handle);
    // The public area is copied only when the caller asked for it, as attest does for the
    // attestation key.
    if (area)
        *area = outPublic->publicArea;
    return handle;
}

struct KeyBlobs
{
    // The public part and the private part as wrapped by the storage primary; the private part
    // loads only under that same primary.
    TPM2B_PUBLIC pub;
    TPM2B_PRIVATE priv;
};

QString encodeBlobs(const TPM2B_PUBLIC &pub, const TPM2B_PRIVATE &priv)
{
    // If either part fails to marshal, an empty string is returned, and createKey treats that as
    // failure.
    const QByteArray pubBytes = marshal(Tss2_MU_TPM2B_PUBLIC_Marshal, pub);
    const QByteArray privBytes = marshal(Tss2_MU_TPM2B_PRIVATE_Marshal, priv);
    if (pubBytes.isEmpty() || privBytes.isEmpty())
        return {};
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {{QStringLiteral("public"), QString::fromLatin1(pubBytes.toBase64())},
                          {QStringLiteral("private"), QString::fromLatin1(privBytes.toBase64())}})
            .toJson(QJsonDocument::Compact));
}

std::optional<KeyBlobs> decodeBlobs(const QString &text)
{
    // AbortOnBase64DecodingErrors turns malformed base64 into empty bytes rather than partial
    // ones; the key fails unless both parts unmarshal completely.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    const auto bytes = [&object](const char *name) {
        return QByteArray::fromBase64(
            object.value(QLatin1String(name)).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    };
    const std::optional<TPM2B_PUBLIC> pub = unmarshal<TPM2B_PUBLIC>(Tss2_MU_TPM2B_PUBLIC_Unmarshal, bytes("public"));
    const std::optional<TPM2B_PRIVATE> priv
        = unmarshal<TPM2B_PRIVATE>(Tss2_MU_TPM2B_PRIVATE_Unmarshal, bytes("private"));
    if (!pub || !priv)
        return std::nullopt;
    return KeyBlobs {*pub, *priv};
}

std::optional<QString> createKey(State &state)
{
    // The new key is not loaded here; only its blobs are stored, and loadKey loads them again for
    // each attestation or assertion.
    const std::unique_ptr<TpmSession> session = TpmSession::open(state.tcti);
    if (!session)
        return std::nullopt;
    const std::optional<ESYS_TR> storageKey = createPrimary(*session, ESYS_TR_RH_OWNER, storageKeyTemplate());
    if (!storageKey)
        return std::nullopt;

    const TPM2B_SENSITIVE_CREATE sensitive {};
    const TPM2B_PUBLIC pubTemplate = signingKeyTemplate();
    const TPM2B_DATA outside {};
    const TPML_PCR_SELECTION pcrs {};
    EsysPtr<TPM2B_PRIVATE> outPrivate;
    EsysPtr<TPM2B_PUBLIC> outPublic;
    EsysPtr<TPM2B_CREATION_DATA> creationData;
    EsysPtr<TPM2B_DIGEST> creationHash;
    EsysPtr<TPMT_TK_CREATION> creationTicket;
    if (Esys_Create(session->esys(), *storageKey, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive,
            &pubTemplate, &outside, &pcrs, outPrivate.out(), outPublic.out(), creationData.out(), creationHash.out(),
            creationTicket.out())
        != TSS2_RC_SUCCESS)
        return std::nullopt;

    // The key id is derived from the public point, so loadKey can later check that an item holds
    // the key its account names.
    const QString keyId = keyIdFor(outPublic->publicArea);
    const QString blobs = encodeBlobs(*outPublic.p, *outPrivate.p);
    if (blobs.isEmpty())
        return std::nullopt;
    state.store.write(keyAccount(keyId), blobs);
    // A key the store did not keep could never assert: better no key at all.
    if (state.store.read(keyAccount(keyId)) != blobs)
        return std::nullopt;
    return keyId;
}

// Loads the stored key under a fresh storage primary key; its public area goes to `area`.
std::optional<ESYS_TR> loadKey(TpmSession &session, State &state, const QString &keyId, TPMT_PUBLIC &area)
{
    const std::optional<QString> stored = state.store.read(keyAccount(keyId));
    if (!stored)
        return std::nullopt;
    const std::optional<KeyBlobs> blobs = decodeBlobs(*stored);
    // The item must hold the key its name says.
    if (!blobs || blobs->pub.publicArea.type != TPM2_ALG_ECC || keyIdFor(blobs->pub.publicArea) != keyId)
        return std::nullopt;
    // A fresh storage primary made from the same template on the owner seed is the same key, so it
    // can load blobs created in an earlier session.
    const std::optional<ESYS_TR> storageKey = createPrimary(session, ESYS_TR_RH_OWNER, storageKeyTemplate());
    if (!storageKey)
        return std::nullopt;
    ESYS_TR handle = ESYS_TR_NONE;
    if (Esys_Load(session.esys(), *storageKey, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &blobs->priv, &blobs->pub,
            &handle)
        != TSS2_RC_SUCCESS)
        return std::nullopt;
    session.flushAtEnd(handle);
    area = blobs->pub.publicArea;
    return handle;
}

// Reads an NV index's size first, then its data in chunks: a 1200-byte certificate takes reads of
// 512, 512 and 176 bytes. Only a complete read is returned.
std::optional<QByteArray> readNv(TpmSession &session, TPM2_HANDLE index)
{
    ESYS_TR nv = ESYS_TR_NONE;
    if (Esys_TR_FromTPMPublic(session.esys(), index, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, &nv) != TSS2_RC_SUCCESS)
        return std::nullopt;
    std::optional<QByteArray> result;
    EsysPtr<TPM2B_NV_PUBLIC> nvPublic;
    EsysPtr<TPM2B_NAME> nvName;
    if (Esys_NV_ReadPublic(session.esys(), nv, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, nvPublic.out(), nvName.out())
            == TSS2_RC_SUCCESS
        && nvPublic->nvPublic.dataSize > 0 && nvPublic->nvPublic.dataSize <= maxEkCertificateSize) {
        const quint16 size = nvPublic->nvPublic.dataSize;
        // The index's own (empty) authorisation first, then the owner's.
        for (ESYS_TR auth : {nv, ESYS_TR(ESYS_TR_RH_OWNER)}) {
            QByteArray bytes;
            // A failed read or an empty chunk ends the loop, and a partial result falls through to
            // the next authorisation.
            while (bytes.size() < size) {
                const quint16 offset = quint16(bytes.size());
                EsysPtr<TPM2B_MAX_NV_BUFFER> chunk;
                if (Esys_NV_Read(session.esys(), auth, nv, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                        quint16(std::min<int>(nvChunk, size - offset)), offset, chunk.out())
                        != TSS2_RC_SUCCESS
                    || chunk->size == 0)
                    break;
                bytes.append(reinterpret_cast<const char *>(chunk->buffer), chunk->size);
            }
            if (bytes.size() == size) {
                result = bytes;
                break;
            }
        }
    }
    // Releases only ESAPI's object for the index; the NV index itself is untouched.
    Esys_TR_Close(session.esys(), &nv);
    return result;
}

std::optional<QByteArray> ekCertificate(TpmSession &session)
{
    // The first index that yields a certificate wins; with none, the attestation statement has no
    // x5c.
    for (TPM2_HANDLE index : ekCertificateIndices) {
        if (std::optional<QByteArray> certificate = readNv(session, index))
            return certificate;
    }
    return std::nullopt;
}

std::optional<QByteArray> attest(State &state, const QString &keyId, const QByteArray &clientDataHash)
{
    // Only a 32-byte SHA-256 client data hash is accepted, for assertions as well.
    if (clientDataHash.size() != 32)
        return std::nullopt;
    const std::unique_ptr<TpmSession> session = TpmSession::open(state.tcti);
    if (!session)
        return std::nullopt;
    TPMT_PUBLIC keyArea {};
    const std::optional<ESYS_TR> key = loadKey(*session, state, keyId, keyArea);
    if (!key)
        return std::nullopt;
    TPMT_PUBLIC akArea {};
    // Created in the endorsement hierarchy and flushed at session end, so it is made anew for each
    // attestation.
    const std::optional<ESYS_TR> ak
        = createPrimary(*session, ESYS_TR_RH_ENDORSEMENT, attestationKeyTemplate(), &akArea);
    if (!ak)
        return std::nullopt;

    // The client data hash goes in as qualifying data, so the certified structure carries it and
    // binds this attestation to that hash.
    TPM2B_DATA qualifyingData {};
    qualifyingData.size = quint16(clientDataHash.size());
    std::memcpy(qualifyingData.buffer, clientDataHash.constData(), size_t(clientDataHash.size()));
    TPMT_SIG_SCHEME scheme {};
    scheme.scheme = TPM2_ALG_NULL; // the attestation key's own: ECDSA with SHA-256
    EsysPtr<TPM2B_ATTEST> certifyInfo;
    EsysPtr<TPMT_SIGNATURE> signature;
    if (Esys_Certify(session->esys(), *key, *ak, ESYS_TR_PASSWORD, ESYS_TR_PASSWORD, ESYS_TR_NONE, &qualifyingData,
            &scheme, certifyInfo.out(), signature.out())
        != TSS2_RC_SUCCESS)
        return std::nullopt;
    const std::optional<QByteArray> sig = derSignature(*signature.p);
    if (!sig)
        return std::nullopt;

    // The TPM attestation statement, with the attestation key's public area added under
    // "akPubArea".
    QCborMap statement;
    statement.insert(QStringLiteral("ver"), QStringLiteral("2.0"));
    statement.insert(QStringLiteral("alg"), -7);
    if (const std::optional<QByteArray> ek = ekCertificate(*session))
        statement.insert(QStringLiteral("x5c"), QCborArray {*ek});
    statement.insert(QStringLiteral("sig"), *sig);
    statement.insert(QStringLiteral("certInfo"),
        QByteArray(reinterpret_cast<const char *>(certifyInfo->attestationData), certifyInfo->size));
    statement.insert(QStringLiteral("pubArea"), marshal(Tss2_MU_TPMT_PUBLIC_Marshal, keyArea));
    statement.insert(QStringLiteral("akPubArea"), marshal(Tss2_MU_TPMT_PUBLIC_Marshal, akArea));

    QCborMap object;
    object.insert(QStringLiteral("fmt"), QStringLiteral("tpm"));
    object.insert(QStringLiteral("attStmt"), statement);
    // Authenticator data with the attested credential, whose counter stays 0; assertions then
    // count upward from at least 1.
    object.insert(QStringLiteral("authData"), attestedAuthenticatorData(keyArea));
    return object.toCborValue().toCbor();
}

std::optional<QByteArray> assertKey(State &state, const QString &keyId, const QByteArray &clientDataHash)
{
    if (clientDataHash.size() != 32)
        return std::nullopt;
    const std::unique_ptr<TpmSession> session = TpmSession::open(state.tcti);
    if (!session)
        return std::nullopt;
    TPMT_PUBLIC keyArea {};
    const std::optional<ESYS_TR> key = loadKey(*session, state, keyId, keyArea);
    if (!key)
        return std::nullopt;

    // Never below the clock in seconds: a counter item lost from the store cannot send the
    // counter back to a value the host has already seen.
    bool ok = false;
    // A missing or unparsable counter leaves ok false. Stored 500 with the clock at 400 gives 501;
    // nothing stored with the clock at 400 gives 400.
    const quint64 stored = state.store.read(counterAccount(keyId)).value_or(QString()).toULongLong(&ok);
    const quint64 now = quint64(std::max<qint64>(0, QDateTime::currentSecsSinceEpoch()));
    const quint64 next = std::max(ok ? stored + 1 : 1, now);
    // Authenticator data holds a 32-bit counter; above that, no assertion is made.
    if (next > 0xffffffffu)
        return std::nullopt;
    // Kept before the signature leaves, so no two assertions carry the same counter.
    state.store.write(counterAccount(keyId), QString::number(next));

    // Assertion authenticator data: rpIdHash, the user-present flag only, and the counter, with no
    // credential data.
    QByteArray authenticatorData = rpIdHash();
    authenticatorData += char(flagUserPresent);
    authenticatorData += bigEndian32(quint32(next));

    TPM2B_DIGEST digest {};
    // The TPM signs a SHA-256 of authenticator data followed by the client data hash.
    const QByteArray hash = QCryptographicHash::hash(authenticatorData + clientDataHash, QCryptographicHash::Sha256);
    digest.size = quint16(hash.size());
    std::memcpy(digest.buffer, hash.constData(), size_t(hash.size()));
    TPMT_SIG_SCHEME scheme {};
    scheme.scheme = TPM2_ALG_ECDSA;
    scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
    // A null-hierarchy hash-check ticket is accepted only because the signing key is unrestricted.
    TPMT_TK_HASHCHECK validation {};
    validation.tag = TPM2_ST_HASHCHECK;
    validation.hierarchy = TPM2_RH_NULL;
    EsysPtr<TPMT_SIGNATURE> signature;
    if (Esys_Sign(session->esys(), *key, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &digest, &scheme, &validation,
            signature.out())
        != TSS2_RC_SUCCESS)
        return std::nullopt;
    const std::optional<QByteArray> sig = derSignature(*signature.p);
    if (!sig)
        return std::nullopt;

    QCborMap object;
    object.insert(QStringLiteral("signature"), *sig);
    object.insert(QStringLiteral("authenticatorData"), authenticatorData);
    return object.toCborValue().toCbor();
}

QThreadPool &tpmPool()
{
    // Never destroyed: a job stuck on a hung TPM must hold up neither the exit nor anything else.
    static QThreadPool *pool = [] {
        auto *instance = new QThreadPool;
        // With two threads, a job can wait on the mutex and time out even while another job is
        // stuck holding it.
        instance->setMaxThreadCount(2);
        return instance;
    }();
    return *pool;
}

// One piece of TPM work at a time: a transport speaks to one client at a time.
std::timed_mutex &tpmMutex()
{
    // Timed, so a queued job can give up once its deadline has passed instead of waiting forever.
    static std::timed_mutex mutex;
    return mutex;
}

// Starts `work` on the TPM pool, one piece at a time.
template <typename T>
QFuture<std::optional<T>> startOnTpm(
    std::shared_ptr<State> state, std::chrono::milliseconds deadline, std::function<std::optional<T>(State &)> work)
{
    // The lambda holds its own shared_ptr to the State, which therefore lives until the job ends,
    // even after the service is gone.
    return QtConcurrent::run(&tpmPool(), [state, deadline, work = std::move(work)]() -> std::optional<T> {
        std::unique_lock lock(tpmMutex(), std::defer_lock);
        // Time spent waiting for the lock counts against the deadline; no lock in time means
        // nothing.
        if (!lock.try_lock_for(deadline))
            return std::nullopt;
        return work(*state);
    });
}

// What the caller gets: nothing after the deadline. A failure may be a TPM gone away:
// the next handshake finds out again whether one answers.
template <typename T> std::optional<T> outcome(State &state, const std::optional<std::optional<T>> &result)
{
    // A deadline reached while awaiting (outer empty) and a failed work (inner empty) both clear
    // the supported flag.
    std::optional<T> value = result.value_or(std::nullopt);
    if (!value)
        state.supported = false;
    return value;
}

// One TPM operation under the operation deadline. The state, not the service, is kept:
// the call may outlive the service. The awaiter and the result are locals: g++ 12
// mishandles temporaries inside co_await expressions.
template <typename T>
QCoro::Task<std::optional<T>> operate(std::shared_ptr<State> state, std::function<std::optional<T>(State &)> work)
{
    // The same deadline bounds both the wait for the lock and the await, and the job may keep
    // running after the await has given up.
    BoundedFuture<std::optional<T>> job(
        startOnTpm<T>(state, state->options.operationDeadline, std::move(work)), state->options.operationDeadline);
    const std::optional<std::optional<T>> result = co_await job;
    std::optional<T> value = outcome(*state, result);
    co_return value;
}

// Key store work only. It takes its turn with the TPM work, so it never removes a key that a
// running piece of work is making or using; its outcome says nothing about the TPM.
QCoro::Task<> onKeyStore(std::shared_ptr<State> state, std::function<void(State &)> work)
{
    // The result is ignored and outcome is not applied, so a timeout or failure here leaves the
    // supported flag alone.
    BoundedFuture<std::optional<bool>> job(startOnTpm<bool>(state, state->options.operationDeadline,
                                               [work = std::move(work)](State &s) -> std::optional<bool> {
                                                   work(s);
                                                   return true;
                                               }),
        state->options.operationDeadline);
    co_await job;
}

} // namespace

TpmAppAttestService::TpmAppAttestService(KeyStore store, Options options)
    : m_state(std::make_shared<State>())
{
    // An empty tcti option falls back to defaultTcti.
    m_state->tcti = (options.tcti.isEmpty() ? defaultTcti() : options.tcti).toUtf8();
    m_state->store = std::move(store);
    m_state->options = options;
    // tpm2-tss writes its warnings to standard error; a machine without a TPM is no fault.
    if (!qEnvironmentVariableIsSet("TSS2_LOG"))
        qputenv("TSS2_LOG", "all+NONE");
}

TpmAppAttestService::~TpmAppAttestService() = default;

QString TpmAppAttestService::defaultTcti()
{
    const QString configured = qEnvironmentVariable("QEL_TPM_TCTI");
    // The QEL_TPM_TCTI environment variable, when set and non-empty, replaces the resource-manager
    // device.
    return configured.isEmpty() ? QStringLiteral("device:/dev/tpmrm0") : configured;
}

bool TpmAppAttestService::isSupported() const
{
    // Only the cached answer, without touching the TPM: false until isSupportedAsync has
    // succeeded, and false again after any failed operation.
    return m_state->supported;
}

// The awaiters are locals: g++ 12 mishandles temporaries inside co_await expressions.
QCoro::Task<bool> TpmAppAttestService::isSupportedAsync()
{
    std::shared_ptr<State> state = m_state;
    // A cached true skips the probe; a false probes again on every call.
    if (state->supported)
        co_return true;
    BoundedFuture<std::optional<bool>> answer(startOnTpm<bool>(state, state->options.probeDeadline,
                                                  [](State &s) -> std::optional<bool> { return probe(s.tcti); }),
        state->options.probeDeadline);
    const std::optional<std::optional<bool>> answered = co_await answer;
    // A deadline reached, a lock not obtained and a negative probe all become false, and the
    // result is cached.
    const bool supported = answered.value_or(std::nullopt).value_or(false);
    state->supported = supported;
    co_return supported;
}

QCoro::Task<std::optional<QString>> TpmAppAttestService::generateKey()
{
    // The lambdas copy keyId and the hash because they run later on a pool thread.
    return operate<QString>(m_state, [](State &s) { return createKey(s); });
}

QCoro::Task<std::optional<QByteArray>> TpmAppAttestService::attestKey(QString keyId, QByteArray clientDataHash)
{
    return operate<QByteArray>(m_state, [keyId, clientDataHash](State &s) { return attest(s, keyId, clientDataHash); });
}

QCoro::Task<std::optional<QByteArray>> TpmAppAttestService::generateAssertion(QString keyId, QByteArray clientDataHash)
{
    return operate<QByteArray>(
        m_state, [keyId, clientDataHash](State &s) { return assertKey(s, keyId, clientDataHash); });
}

QCoro::Task<> TpmAppAttestService::discardKey(QString keyId)
{
    return onKeyStore(m_state, [keyId](State &s) { removeKey(s, keyId); });
}

QCoro::Task<> TpmAppAttestService::discardLeftoverKeys()
{
    // Runs behind the TPM mutex like every other job, so it never clears a key that a running job
    // is creating or using.
    return onKeyStore(m_state, removeLeftoverKeys);
}

// The entry point of libqel-tpm.so; the application loads this library only when it first
// needs the TPM.
extern "C" Q_DECL_EXPORT AppAttestService *qel_tpm_create_service(
    const TpmAppAttestService::KeyStore *store, const TpmAppAttestService::Options *options)
{
    // The store and options are copied into the new service, so the caller's objects need to live
    // only for this call.
    return new TpmAppAttestService(*store, *options);
}
