// Authenticator secrets and typed codes: Base32 both ways, code verification,
// and the grouping of a secret for display.
#include "FuzzCheck.h"

#include "security/totp/Totp.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <cstring>

namespace {

bool isAlphabet(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'2' && c <= u'7');
}

void checkBase32(const QByteArray &bytes, const QString &text)
{
    const QString encoded = Totp::base32(bytes);
    FUZZ_CHECK(encoded.size() == (bytes.size() * 8 + 4) / 5);
    for (const QChar c : encoded)
        FUZZ_CHECK(isAlphabet(c));
    FUZZ_CHECK(Totp::base32Decode(encoded) == bytes);
    FUZZ_CHECK(Totp::base32Decode(encoded.toLower()) == bytes);

    // Lenient decoding: every 8 bits of alphabet characters make a byte, the rest is skipped.
    const QString upper = text.toUpper();
    qsizetype characters = 0;
    QString kept;
    for (const QChar c : upper) {
        if (isAlphabet(c)) {
            ++characters;
            kept += c;
        }
    }
    const QByteArray decoded = Totp::base32Decode(text);
    FUZZ_CHECK(decoded.size() == characters * 5 / 8);
    FUZZ_CHECK(Totp::base32Decode(kept) == decoded);
}

void checkCodes(const QString &secret, double atMs, const QString &typed)
{
    const QString code = Totp::current(secret, atMs);
    FUZZ_CHECK(code.size() == 6);
    for (const QChar c : code)
        FUZZ_CHECK(c >= u'0' && c <= u'9');

    // Whole milliseconds within the range a QDateTime holds.
    const qint64 ms = qint64(std::fmod(atMs, 1e14));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    const QString current = Totp::current(secret, double(ms));
    FUZZ_CHECK(Totp::verify(secret, current, now));
    // Spaces and dashes between the digits are ignored.
    FUZZ_CHECK(Totp::verify(secret, current.left(3) + QStringLiteral(" - ") + current.mid(3), now));
    // The neighbouring steps count, the ones beyond do not unless they share the code.
    FUZZ_CHECK(Totp::verify(secret, Totp::current(secret, double(ms) + 30000.0), now));
    const QString far = Totp::current(secret, double(ms) + 90000.0);
    if (far != current && far != Totp::current(secret, double(ms) + 30000.0)
        && far != Totp::current(secret, double(ms) - 30000.0))
        FUZZ_CHECK(!Totp::verify(secret, far, now));
    // Anything typed passes only when its digits are the code of a step in the window.
    if (Totp::verify(secret, typed, now)) {
        QString digits;
        for (const QChar c : typed) {
            if (c >= u'0' && c <= u'9')
                digits += c;
        }
        FUZZ_CHECK(digits == current || digits == Totp::current(secret, double(ms) + 30000.0)
            || digits == Totp::current(secret, double(ms) - 30000.0));
    }
}

void checkChunks(const QString &text, int n)
{
    const QStringList groups = Totp::chunked(text, n);
    if (n < 1 || text.isEmpty()) {
        FUZZ_CHECK(groups.isEmpty());
        return;
    }
    FUZZ_CHECK(groups.join(QString()) == text);
    for (const QString &group : groups)
        FUZZ_CHECK(!group.isEmpty());
    // Regrouping by one character each gives the same characters.
    const QStringList single = Totp::chunked(text, 1);
    FUZZ_CHECK(single.join(QString()) == text);
    FUZZ_CHECK((single.size() + n - 1) / n == groups.size());
}

} // namespace

// Layout: 8 bytes of time, 1 byte of group size, then the text (its bytes are
// also the secret).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9)
        return 0;
    double atMs = 0;
    std::memcpy(&atMs, data, sizeof atMs);
    const int n = int(int8_t(data[8]));
    const QByteArray rest = Fuzz::bytes(data + 9, size - 9);
    const QString text = QString::fromUtf8(rest);

    checkBase32(rest, text);
    checkBase32(rest, Fuzz::utf16(rest));
    const QString secret = Totp::base32(rest);
    checkCodes(secret, std::isfinite(atMs) ? std::fabs(atMs) : 0.0, text);
    // Any moment at all gives a code, before the epoch and not-a-number included.
    FUZZ_CHECK(Totp::current(text, atMs).size() == 6);
    checkChunks(text, n);
    checkChunks(Fuzz::utf16(rest), n);
    return 0;
}
