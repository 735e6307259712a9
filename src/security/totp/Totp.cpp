#include "Totp.h"

#include <QMessageAuthenticationCode>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QtEndian>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace Totp {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int secretBytes = 20;
constexpr int stepSeconds = 30;
constexpr int digits = 6;
constexpr quint32 modulus = 1000000;

// The 5-bit value of an alphabet character, or -1.
int base32Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'2' && c <= u'7')
        return 26 + (c - u'2');
    return -1;
}

// Straight from the kernel, and fatal on failure: QRandomGenerator::system()
// quietly falls back to a weak generator when the system source fails, and a
// secret that can be guessed must never be offered for enrolment.
void fillFromKernel(char *buffer, size_t count)
{
    size_t filled = 0;
    while (filled < count) {
        const ssize_t n = getrandom(buffer + filled, count - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            qFatal("The system's random source failed (%s); refusing to make an authenticator secret",
                std::strerror(errno));
        }
        filled += size_t(n);
    }
}

// RFC 6238: whole 30-second steps since the epoch. Times before the epoch or not
// numbers count as step 0 rather than wrap around.
quint64 stepCounter(double atMs)
{
    const double steps = std::trunc(atMs / 1000.0 / stepSeconds);
    if (!(steps >= 0))
        return 0;
    if (steps >= 18446744073709551616.0) // 2^64
        return std::numeric_limits<quint64>::max();
    return quint64(steps);
}

char32_t firstCodePoint(QStringView cluster)
{
    if (cluster.size() >= 2 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate())
        return QChar::surrogateToUcs4(cluster[0], cluster[1]);
    return cluster.isEmpty() ? 0 : cluster[0].unicode();
}

bool isNumber(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

// The text split at grapheme cluster boundaries, so that "e" plus a combining accent,
// or an emoji with modifiers, is one character.
QList<QStringView> characters(QStringView text)
{
    QList<QStringView> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

} // namespace

QString newSecret()
{
    std::array<char, secretBytes> buffer {};
    fillFromKernel(buffer.data(), buffer.size());
    const QString secret = base32(QByteArray(buffer.data(), buffer.size()));
    buffer.fill(0);
    return secret;
}

QString otpauth(const QString &issuer, const QString &account, const QString &secret)
{
    return QStringLiteral("otpauth://totp/") + issuer + u':' + account + QStringLiteral("?secret=") + secret
        + QStringLiteral("&issuer=") + issuer + QStringLiteral("&algorithm=SHA1&digits=6&period=30");
}

QString otpauthKeyUri(const QString &issuer, const QString &account, const QString &secret)
{
    // Everything but the RFC 3986 unreserved characters is encoded; a ":" in the
    // issuer would otherwise end the label's issuer prefix early.
    const auto encoded = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    return QStringLiteral("otpauth://totp/") + encoded(issuer) + u':' + encoded(account) + QStringLiteral("?secret=")
        + encoded(secret) + QStringLiteral("&issuer=") + encoded(issuer)
        + QStringLiteral("&algorithm=SHA1&digits=6&period=30");
}

QString current(const QString &secret, double atMs)
{
    QByteArray message(8, '\0');
    qToBigEndian(stepCounter(atMs), message.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(message, base32Decode(secret), QCryptographicHash::Sha1);

    // RFC 4226 dynamic truncation.
    const auto byte = [&mac](int i) { return quint32(uchar(mac.at(i))); };
    const int offset = int(byte(int(mac.size()) - 1) & 0x0f);
    const quint32 number
        = ((byte(offset) & 0x7f) << 24) | (byte(offset + 1) << 16) | (byte(offset + 2) << 8) | byte(offset + 3);
    return QStringLiteral("%1").arg(number % modulus, digits, 10, QLatin1Char('0'));
}

bool verify(const QString &secret, const QString &input, const QDateTime &now)
{
    QString kept;
    int count = 0;
    for (QStringView character : characters(input)) {
        if (isNumber(firstCodePoint(character))) {
            kept += character;
            ++count;
        }
    }
    if (count != digits)
        return false;

    const double t = double(now.toMSecsSinceEpoch());
    for (double shift : {-30000.0, 0.0, 30000.0}) {
        if (kept == current(secret, t + shift))
            return true;
    }
    return false;
}

QString base32(const QByteArray &bytes)
{
    QString text;
    text.reserve((bytes.size() * 8 + 4) / 5);
    quint32 accumulator = 0;
    int bits = 0;
    for (char byte : bytes) {
        accumulator = (accumulator << 8) | uchar(byte);
        bits += 8;
        while (bits >= 5) {
            text += QLatin1Char(alphabet[(accumulator >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        text += QLatin1Char(alphabet[(accumulator << (5 - bits)) & 31]);
    return text;
}

QByteArray base32Decode(const QString &text)
{
    QByteArray bytes;
    quint32 accumulator = 0;
    int bits = 0;
    // Full Unicode upper-casing, so "ı" reads as "I" and "ß" as "SS".
    for (QChar c : text.toUpper()) {
        const int value = base32Value(c.unicode());
        if (value < 0)
            continue;
        accumulator = (accumulator << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bytes.append(char((accumulator >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    return bytes;
}

QStringList chunked(const QString &text, int n)
{
    QStringList groups;
    if (n < 1)
        return groups;
    const QList<QStringView> all = characters(text);
    for (qsizetype i = 0; i < all.size(); i += n) {
        QString group;
        for (qsizetype j = i; j < qMin(i + n, all.size()); ++j)
            group += all[j];
        groups.append(group);
    }
    return groups;
}

} // namespace Totp
