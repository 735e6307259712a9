/*
 * Builds an in-memory P-256 certificate authority with OpenSSL and issues server certificates
 * signed by it, returned as Qt certificate and key objects. The constructor makes the self-signed
 * root and keeps its OpenSSL key and certificate in the private Key struct, which issue() needs
 * for each leaf's issuer name and signature. Both paths use newCertificate for the serial,
 * validity, public key and subject, then add their own extensions and sign with SHA-256. A failed
 * step leaves the result null rather than partly built.
 */
#include "TestCertificates.h"

#include <QHostAddress>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// Deleters so OpenSSL keys and certificates are freed on every early return.
struct FreeKey
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct FreeCertificate
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;
using CertificatePtr = std::unique_ptr<X509, FreeCertificate>;

KeyPtr newKey()
{
    // EVP_EC_gen returns null on failure, which callers check through the empty pointer.
    return KeyPtr(EVP_EC_gen("P-256"));
}

bool setName(X509_NAME *name, const QString &commonName)
{
    const QByteArray utf8 = commonName.toUtf8();
    // Location -1 appends the entry and set 0 starts a new RDN, so a fresh name holds just this
    // one common name.
    return X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
               reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()), -1, 0)
        == 1;
}

bool addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    // The certificate is passed as subject because the "hash" subject key identifier is computed
    // from its public key, which newCertificate has already set.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // The extension is freed here in both outcomes, since X509_add_ext takes its own copy.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A version 3 certificate for `key`, named `commonName`, with a random serial.
CertificatePtr newCertificate(
    EVP_PKEY *key, const QString &commonName, const QDateTime &notBefore, const QDateTime &notAfter)
{
    CertificatePtr certificate(X509_new());
    unsigned char serial[16];
    if (!certificate || RAND_bytes(serial, sizeof serial) != 1)
        return {};
    // Clearing the top bit keeps the DER integer positive; a first byte of 0xC3, for example,
    // becomes 0x43, so the serial has at most 127 bits.
    serial[0] &= 0x7f; // positive
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    // The && chain stops at the first failed step and leaves made false.
    const bool made = X509_set_version(certificate.get(), X509_VERSION_3) == 1
        && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())) != nullptr
        && ASN1_TIME_set(X509_getm_notBefore(certificate.get()), time_t(notBefore.toSecsSinceEpoch()))
        && ASN1_TIME_set(X509_getm_notAfter(certificate.get()), time_t(notAfter.toSecsSinceEpoch()))
        && X509_set_pubkey(certificate.get(), key) == 1
        && setName(X509_get_subject_name(certificate.get()), commonName);
    // Freed whichever step stopped the chain, since BN_to_ASN1_INTEGER writes into the
    // certificate's own serial field.
    BN_free(number);
    return made ? std::move(certificate) : CertificatePtr();
}

// What `write` puts out in PEM, as bytes.
template <typename Write> QByteArray pem(Write write)
{
    // BIO_get_mem_data points into the BIO's buffer, so the bytes are copied into the QByteArray
    // before the BIO is freed.
    BIO *out = BIO_new(BIO_s_mem());
    write(out);
    char *data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    QByteArray bytes(data, size);
    BIO_free(out);
    return bytes;
}

QByteArray pem(X509 *certificate)
{
    return pem([certificate](BIO *out) { PEM_write_bio_X509(out, certificate); });
}

QByteArray pem(EVP_PKEY *key)
{
    // No cipher or password is given, so the key is written unencrypted and QSslKey can read it
    // back.
    return pem([key](BIO *out) { PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

} // namespace

// Keeps the OpenSSL objects out of the header, where Key is only declared.
struct TestCertificateAuthority::Key
{
    KeyPtr key;
    CertificatePtr certificate;
};

TestCertificateAuthority::TestCertificateAuthority(const QString &commonName)
    : m_key(std::make_unique<Key>())
{
    m_key->key = newKey();
    if (!m_key->key)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The CA runs from an hour back to two days ahead, so it covers the one-day leaves from
    // issue(hostName).
    CertificatePtr certificate = newCertificate(m_key->key.get(), commonName, now.addSecs(-3600), now.addDays(2));
    if (!certificate)
        return;
    X509 *self = certificate.get();
    // Issuer equals subject for a self-signed root; CA:TRUE and keyCertSign are what let leaves
    // signed by it verify.
    const bool made = X509_set_issuer_name(self, X509_get_subject_name(self)) == 1
        && addExtension(self, self, NID_basic_constraints, "critical,CA:TRUE")
        && addExtension(self, self, NID_key_usage, "critical,keyCertSign,cRLSign")
        && addExtension(self, self, NID_subject_key_identifier, "hash")
        && X509_sign(self, m_key->key.get(), EVP_sha256()) > 0;
    if (!made)
        return;
    // m_certificate stays null when any earlier step failed, which is what isValid() reports.
    m_certificate = QSslCertificate(pem(self));
    m_key->certificate = std::move(certificate);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

TestCertificateAuthority::Issued TestCertificateAuthority::issue(
    const QString &hostName, const QDateTime &notBefore, const QDateTime &notAfter) const
{
    if (!isValid())
        return Issued();
    KeyPtr key = newKey();
    if (!key)
        return Issued();
    CertificatePtr certificate = newCertificate(key.get(), hostName, notBefore, notAfter);
    if (!certificate)
        return Issued();
    X509 *issuer = m_key->certificate.get();
    const QByteArray altName = (QHostAddress(hostName).isNull() ? "DNS:" : "IP:") + hostName.toUtf8();
    const bool made = X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer)) == 1
        && addExtension(certificate.get(), issuer, NID_basic_constraints, "critical,CA:FALSE")
        && addExtension(certificate.get(), issuer, NID_key_usage, "critical,digitalSignature")
        && addExtension(certificate.get(), issuer, NID_ext_key_usage, "serverAuth")
        && addExtension(certificate.get(), issuer, NID_subject_alt_name, altName.constData())
        && X509_sign(certificate.get(), m_key->key.get(), EVP_sha256()) > 0;
    if (!made)
        return Issued();
    // QSsl::Ec matches the P-256 key from newKey.
    return {QSslCertificate(pem(certificate.get())), QSslKey(pem(key.get()), QSsl::Ec)};
}

TestCertificateAuthority::Issued TestCertificateAuthority::issue(const QString &hostName) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return issue(hostName, now.addSecs(-3600), now.addDays(1));
}
