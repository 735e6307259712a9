#pragma once

#include <QDateTime>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>

// A certificate authority that exists only for one test run: its key is made in
// memory and never written anywhere, so no test depends on the machine's CA bundle.
class TestCertificateAuthority final
{
public:
    explicit TestCertificateAuthority(const QString &commonName);
    ~TestCertificateAuthority();
    Q_DISABLE_COPY_MOVE(TestCertificateAuthority)

    bool isValid() const { return !m_certificate.isNull(); }
    QSslCertificate certificate() const { return m_certificate; }

    struct Issued
    {
        QSslCertificate certificate;
        QSslKey key;
    };
    // A server certificate for `hostName` (an IP address is named as one), valid
    // between the two times; null parts when it could not be made.
    Issued issue(const QString &hostName, const QDateTime &notBefore, const QDateTime &notAfter) const;
    // The same, valid from an hour ago for a day.
    Issued issue(const QString &hostName) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
    QSslCertificate m_certificate;
};
