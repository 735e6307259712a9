// libqel-tpm.so: every tpm2-tss call of the application (see TpmModule.h).
#include "TpmModule.h"

#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_tctildr.h>

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The TCG endorsement certificate indices: ECC P-256 first, then RSA 2048.
constexpr TPM2_HANDLE ekCertificateIndices[] = {0x01c0000a, 0x01c00002};
// readNv accepts an index only if its declared data size is from 1 to this many bytes, so a
// certificate never needs more than a handful of reads.
constexpr quint16 maxEkCertificateSize = 4096;
// Each NV read asks for at most this many bytes: a 1200-byte certificate is read as 512, 512 and
// then 176 bytes, at offsets 0, 512 and 1024.
constexpr quint16 nvChunk = 512;

// One connection to the TPM for one piece of work; the transient objects it made are
// flushed when it ends, so nothing stays behind in the TPM.
class TpmSession final
{
public:
    // Loads the TCTI named by the configuration text, then an ESAPI context over it. If the second
    // step fails, the TCTI is finalised here, because no session exists yet to do it. Either
    // failure gives null.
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

    // Flushes every registered transient handle while the ESAPI context still exists, then
    // finalises that context, and finalises the TCTI it runs over last. Flush results are not
    // checked.
    ~TpmSession()
    {
        for (ESYS_TR handle : m_transient)
            Esys_FlushContext(m_esys, handle);
        Esys_Finalize(&m_esys);
        Tss2_TctiLdr_Finalize(&m_tcti);
    }
    Q_DISABLE_COPY_MOVE(TpmSession)

    ESYS_CONTEXT *esys() const { return m_esys; }
    // Callers register a handle as soon as the TPM returns it, so every early return after that
    // point still flushes it.
    void flushAtEnd(ESYS_TR handle) { m_transient.push_back(handle); }

private:
    // Private, so that a session exists only through open() and always holds both contexts.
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
    // Null until an ESAPI call writes through out(); it is dereferenced only after that call
    // returned success.
    T *p = nullptr;
    ~EsysPtr() { Esys_Free(p); }
    T **out() { return &p; }
    T *operator->() const { return p; }
};

// The buffer starts at the structure's in-memory size plus 16 bytes and is cut to the bytes
// actually written. Any marshalling failure yields an empty array, which createKey treats as
// failure.
template <typename T, typename Marshal> QByteArray marshal(Marshal fn, const T &value)
{
    QByteArray buffer(int(sizeof(T)) + 16, Qt::Uninitialized);
    size_t offset = 0;
    if (fn(&value, reinterpret_cast<uint8_t *>(buffer.data()), size_t(buffer.size()), &offset) != TSS2_RC_SUCCESS)
        return {};
    buffer.truncate(qsizetype(offset));
    return buffer;
}

// Succeeds only if the unmarshaller consumed every byte, so a blob with trailing bytes is
// rejected.
template <typename T, typename Unmarshal> std::optional<T> unmarshal(Unmarshal fn, const QByteArray &bytes)
{
    T value {};
    size_t offset = 0;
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
    TPM2B_PUBLIC pub {};
    TPMT_PUBLIC &area = pub.publicArea;
    area.type = TPM2_ALG_ECC;
    area.nameAlg = TPM2_ALG_SHA256;
    area.objectAttributes = attributes;
    TPMS_ECC_PARMS &ecc = area.parameters.eccDetail;
    // Storage parents get AES-128 in CFB mode and no signing scheme. Signing keys get no symmetric
    // cipher and ECDSA with SHA-256.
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
    // Sizes of 32 with all-zero buffers for x and y; only primaries set them.
    if (primary) {
        area.unique.ecc.x.size = 32;
        area.unique.ecc.y.size = 32;
    }
    return pub;
}

// FixedTPM and fixedParent keep the key from being duplicated out of this TPM or away from its
// parent. UserWithAuth lets the empty password (ESYS_TR_PASSWORD) authorise use, and noDA exempts
// the key from dictionary-attack lockout.
constexpr TPMA_OBJECT commonAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT
    | TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_NODA;

// A restricted decryption parent. It is recreated from the owner seed in each session instead of
// being kept in the TPM.
TPM2B_PUBLIC storageKeyTemplate()
{
    return eccTemplate(commonAttributes | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT, true, true);
}

// Restricted signing: it signs only structures the TPM made itself, such as Certify output.
// certify creates it under the endorsement hierarchy.
TPM2B_PUBLIC attestationKeyTemplate()
{
    return eccTemplate(commonAttributes | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_SIGN_ENCRYPT, false, true);
}

// Unrestricted and not a primary, so it can sign a digest computed outside the TPM; its unique
// field is left empty.
TPM2B_PUBLIC signingKeyTemplate()
{
    return eccTemplate(commonAttributes | TPMA_OBJECT_SIGN_ENCRYPT, false, false);
}

QByteArray bytesOf(const TPM2B_ECC_PARAMETER &value)
{
    return QByteArray(reinterpret_cast<const char *>(value.buffer), value.size);
}

// Reads the family-indicator property, and only that one. Anything short of a TPM 2.0 answering on
// this TCTI gives false.
bool probeTpm(const QByteArray &tcti)
{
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

// Uses empty sensitive data, no outside data and no PCR selection, so the result depends only on
// the hierarchy seed and the template. The handle is registered for flushing before the optional
// public area is copied out.
std::optional<ESYS_TR> createPrimary(
    TpmSession &session, ESYS_TR hierarchy, const TPM2B_PUBLIC &pubTemplate, TPMT_PUBLIC *area = nullptr)
{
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
    session.flushAtEnd(handle);
    if (area)
        *area = outPublic->publicArea;
    return handle;
}

// The key is created under a storage primary and left unloaded. Its private blob is wrapped by
// that primary, so it loads only in the TPM and hierarchy that made it, once loadKey recreates the
// same primary.
std::optional<TpmModule::KeyBlobs> createKey(const QByteArray &tcti)
{
    const std::unique_ptr<TpmSession> session = TpmSession::open(tcti);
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
    // A marshalling failure leaves an area empty, and the next check turns that into no key.
    TpmModule::KeyBlobs key {
        marshal(Tss2_MU_TPM2B_PUBLIC_Marshal, *outPublic.p), marshal(Tss2_MU_TPM2B_PRIVATE_Marshal, *outPrivate.p)};
    if (key.publicArea.isEmpty() || key.privateArea.isEmpty())
        return std::nullopt;
    return key;
}

struct UnmarshalledKey
{
    TPM2B_PUBLIC pub;
    TPM2B_PRIVATE priv;
};

// Rejects any non-ECC key, so callers may read the ECC fields of the public area.
std::optional<UnmarshalledKey> unmarshalKey(const TpmModule::KeyBlobs &key)
{
    const std::optional<TPM2B_PUBLIC> pub = unmarshal<TPM2B_PUBLIC>(Tss2_MU_TPM2B_PUBLIC_Unmarshal, key.publicArea);
    const std::optional<TPM2B_PRIVATE> priv
        = unmarshal<TPM2B_PRIVATE>(Tss2_MU_TPM2B_PRIVATE_Unmarshal, key.privateArea);
    if (!pub || !priv || pub->publicArea.type != TPM2_ALG_ECC)
        return std::nullopt;
    return UnmarshalledKey {*pub, *priv};
}

// Works on the blobs alone and opens no TPM session; it returns the raw x and y coordinates.
std::optional<WebAuthnEncoding::EcPoint> publicPoint(const TpmModule::KeyBlobs &key)
{
    const std::optional<UnmarshalledKey> blobs = unmarshalKey(key);
    if (!blobs)
        return std::nullopt;
    const TPMS_ECC_POINT &point = blobs->pub.publicArea.unique.ecc;
    return WebAuthnEncoding::EcPoint {bytesOf(point.x), bytesOf(point.y)};
}

// Loads the key under a fresh storage primary key; its public area goes to `area`.
std::optional<ESYS_TR> loadKey(TpmSession &session, const TpmModule::KeyBlobs &key, TPMT_PUBLIC &area)
{
    // The primary is recreated from the same template, so the blob's wrapping parent is
    // reproduced. Esys_Load fails for a blob made under any other parent.
    const std::optional<UnmarshalledKey> blobs = unmarshalKey(key);
    if (!blobs)
        return std::nullopt;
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

// A TPM2B buffer holding `bytes`, which the caller has checked fit.
template <typename T> T tpm2b(const QByteArray &bytes)
{
    // The size is stored as 16 bits. A 32-byte digest gives size 32 and fills the first 32 bytes
    // of the buffer.
    T value {};
    value.size = quint16(bytes.size());
    std::memcpy(value.buffer, bytes.constData(), size_t(bytes.size()));
    return value;
}

// A session with the key loaded, for work over a SHA-256 sized `data`; null when `data` has
// another size or the key does not load.
std::unique_ptr<TpmSession> openWithKey(const QByteArray &tcti, const TpmModule::KeyBlobs &keyBlobs,
    const QByteArray &data, TPMT_PUBLIC &area, std::optional<ESYS_TR> &key)
{
    // Only 32-byte data passes. If the key does not load, the session is dropped here, and its
    // destructor flushes the primary it already made.
    if (data.size() != 32)
        return nullptr;
    std::unique_ptr<TpmSession> session = TpmSession::open(tcti);
    key = session ? loadKey(*session, keyBlobs, area) : std::nullopt;
    return key ? std::move(session) : nullptr;
}

// Only an ECDSA signature is accepted; R and S are copied as the TPM returned them.
std::optional<TpmModule::EcdsaSignature> ecdsa(const TPMT_SIGNATURE &signature)
{
    if (signature.sigAlg != TPM2_ALG_ECDSA)
        return std::nullopt;
    return TpmModule::EcdsaSignature {
        bytesOf(signature.signature.ecdsa.signatureR), bytesOf(signature.signature.ecdsa.signatureS)};
}

std::optional<QByteArray> readNv(TpmSession &session, TPM2_HANDLE index)
{
    ESYS_TR nv = ESYS_TR_NONE;
    // Makes an ESAPI object for the index. Every path past this point closes it at the end.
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
            // A failed or empty read stops this attempt, leaving the bytes short of the declared
            // size.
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
            // Only a complete read counts. If both authorisations come up short, the result stays
            // empty.
            if (bytes.size() == size) {
                result = bytes;
                break;
            }
        }
    }
    Esys_TR_Close(session.esys(), &nv);
    return result;
}

std::optional<QByteArray> ekCertificate(TpmSession &session)
{
    // The first index that reads completely wins, so a P-256 certificate is preferred over an RSA
    // one.
    for (TPM2_HANDLE index : ekCertificateIndices) {
        if (std::optional<QByteArray> certificate = readNv(session, index))
            return certificate;
    }
    return std::nullopt;
}

// The qualifying data must be 32 bytes, the client data hash. It is bound into the attestation the
// endorsement-hierarchy attestation key signs over the loaded key.
std::optional<TpmModule::Certification> certify(
    const QByteArray &tcti, const TpmModule::KeyBlobs &keyBlobs, const QByteArray &qualifyingData)
{
    TPMT_PUBLIC keyArea {};
    std::optional<ESYS_TR> key;
    const std::unique_ptr<TpmSession> session = openWithKey(tcti, keyBlobs, qualifyingData, keyArea, key);
    if (!session)
        return std::nullopt;
    TPMT_PUBLIC akArea {};
    const std::optional<ESYS_TR> ak
        = createPrimary(*session, ESYS_TR_RH_ENDORSEMENT, attestationKeyTemplate(), &akArea);
    if (!ak)
        return std::nullopt;

    const TPM2B_DATA qualifying = tpm2b<TPM2B_DATA>(qualifyingData);
    TPMT_SIG_SCHEME scheme {};
    // A null scheme makes the TPM use the scheme fixed in the attestation key's template.
    scheme.scheme = TPM2_ALG_NULL; // the attestation key's own: ECDSA with SHA-256
    EsysPtr<TPM2B_ATTEST> certifyInfo;
    EsysPtr<TPMT_SIGNATURE> signature;
    if (Esys_Certify(session->esys(), *key, *ak, ESYS_TR_PASSWORD, ESYS_TR_PASSWORD, ESYS_TR_NONE, &qualifying, &scheme,
            certifyInfo.out(), signature.out())
        != TSS2_RC_SUCCESS)
        return std::nullopt;
    const std::optional<TpmModule::EcdsaSignature> sig = ecdsa(*signature.p);
    if (!sig)
        return std::nullopt;
    // The endorsement certificate is read in the same session after the certification. When no
    // index yields one, the result carries none instead of failing.
    return TpmModule::Certification {
        QByteArray(reinterpret_cast<const char *>(certifyInfo->attestationData), certifyInfo->size),
        *sig,
        marshal(Tss2_MU_TPMT_PUBLIC_Marshal, keyArea),
        marshal(Tss2_MU_TPMT_PUBLIC_Marshal, akArea),
        ekCertificate(*session),
    };
}

// The digest must be 32 bytes. The signing key is loaded and used within this one session.
std::optional<TpmModule::EcdsaSignature> sign(
    const QByteArray &tcti, const TpmModule::KeyBlobs &keyBlobs, const QByteArray &digestBytes)
{
    TPMT_PUBLIC keyArea {};
    std::optional<ESYS_TR> key;
    const std::unique_ptr<TpmSession> session = openWithKey(tcti, keyBlobs, digestBytes, keyArea, key);
    if (!session)
        return std::nullopt;

    const TPM2B_DIGEST digest = tpm2b<TPM2B_DIGEST>(digestBytes);
    TPMT_SIG_SCHEME scheme {};
    scheme.scheme = TPM2_ALG_ECDSA;
    scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
    // A null-hierarchy ticket is enough for an unrestricted key; a restricted key would need a
    // ticket proving the TPM hashed the data.
    TPMT_TK_HASHCHECK validation {};
    validation.tag = TPM2_ST_HASHCHECK;
    validation.hierarchy = TPM2_RH_NULL;
    EsysPtr<TPMT_SIGNATURE> signature;
    if (Esys_Sign(session->esys(), *key, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &digest, &scheme, &validation,
            signature.out())
        != TSS2_RC_SUCCESS)
        return std::nullopt;
    return ecdsa(*signature.p);
}

// Positional initialisation, so the order must match the members of TpmModule::Functions.
constexpr TpmModule::Functions functions {probeTpm, createKey, publicPoint, certify, sign};

} // namespace

// Unmangled, so the loader can find the table by this name. It points to a constant that lives as
// long as the library stays loaded.
extern "C" Q_DECL_EXPORT const TpmModule::Functions *qel_tpm_functions()
{
    return &functions;
}
