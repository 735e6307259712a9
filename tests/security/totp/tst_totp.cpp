/*
 * Exercises the Totp helpers through Qt Test: Base32 encoding and its lenient decoding, six-digit
 * time-based codes on 30-second steps with a one-step verification window, grouping text into
 * display chunks, and the two otpauth URI builders. Expected values come from the RFC 4648 and RFC
 * 6238 vectors, so any change in hashing, truncation or step arithmetic fails against fixed
 * strings. Each slot ending in _data fills a table, and Qt Test runs the slot of the same name
 * once per row. The shared seed is built with Totp::base32, so the code tests also rely on the
 * encoder being right.
 */
#include "security/totp/Totp.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

// moc finds the private slots and runs them in declaration order, each between the usual init and
// cleanup hooks. A slot named X_data supplies the rows that slot X reads with QFETCH.
class TestTotp final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newSecret_isThirtyTwoAlphabetCharactersAndFresh();
    void base32_data();
    void base32();
    void base32_roundTripsRandomBytes();
    void base32Decode_isLenient_data();
    void base32Decode_isLenient();
    void current_data();
    void current();
    void current_stepBoundaries();
    void verify_data();
    void verify();
    void chunked_data();
    void chunked();
    void otpauth_keepsAccountVerbatim();
    void otpauthKeyUri_percentEncodesLabelAndIssuer_data();
    void otpauthKeyUri_percentEncodesLabelAndIssuer();
};

namespace {

// The 32 Base32 symbols are A to Z followed by 2 to 7. The characters 0, 1, 8 and 9 never occur,
// so the lenient decoder can drop them as noise.
const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");

// The RFC 6238 SHA-1 seed, the ASCII text "12345678901234567890".
QString rfcSecret()
{
    // Twenty bytes encode to (20*8+4)/5 = 32 characters, the same length as a fresh secret from
    // newSecret.
    return Totp::base32(QByteArrayLiteral("12345678901234567890"));
}

} // namespace

// Takes 200 draws, and each must be well formed and distinct from the others.
void TestTotp::newSecret_isThirtyTwoAlphabetCharactersAndFresh()
{
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString secret = Totp::newSecret();
        QCOMPARE(secret.size(), 32);
        for (QChar c : secret)
            QVERIFY2(alphabet.contains(c), qPrintable(secret));
        // Thirty-two symbols carry 32*5 = 160 bits, exactly 20 bytes, so decoding neither drops
        // nor invents bits.
        QCOMPARE(Totp::base32Decode(secret).size(), 20);
        QVERIFY2(secret != QString(32, u'A'), "all-zero secret");
        seen.insert(secret);
    }
    // QSet keeps only one copy of each value, so a single repeat among the 200 secrets leaves
    // fewer than 200 entries.
    QCOMPARE(seen.size(), 200);
}

void TestTotp::base32_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // RFC 4648 section 10, without the padding; then the sizes the enrolment uses.
    // clang-format off
    QTest::newRow("empty")       << QByteArray()            << "";
    QTest::newRow("one byte")    << QByteArray("f")         << "MY";
    QTest::newRow("two bytes")   << QByteArray("fo")        << "MZXQ";
    QTest::newRow("three bytes") << QByteArray("foo")       << "MZXW6";
    QTest::newRow("four bytes")  << QByteArray("foob")      << "MZXW6YQ";
    QTest::newRow("five bytes")  << QByteArray("fooba")     << "MZXW6YTB";
    QTest::newRow("six bytes")   << QByteArray("foobar")    << "MZXW6YTBOI";
    // Five 0xFF bytes are 40 one-bits, eight 5-bit groups of value 31, and each group maps to the
    // last symbol, '7'.
    QTest::newRow("all ones")    << QByteArray(5, '\xff')   << "77777777";
    // Twenty bytes fill exactly 32 symbols. This is the size enrolment uses, and it needs no
    // padding even in padded form.
    QTest::newRow("20 zero bytes, no padding") << QByteArray(20, '\0') << QString(32, u'A');
    QTest::newRow("RFC 6238 seed") << QByteArray("12345678901234567890") << "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    // clang-format on
}

void TestTotp::base32()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // Checks both directions: the encoder emits no '=' padding, and the decoder accepts that
    // unpadded text and returns the original bytes.
    QCOMPARE(Totp::base32(bytes), text);
    QVERIFY(!Totp::base32(bytes).contains(u'='));
    QCOMPARE(Totp::base32Decode(text), bytes);
}

void TestTotp::base32_roundTripsRandomBytes()
{
    QRandomGenerator random(20240611); // fixed seed: a failure can be replayed
    for (int round = 0; round < 1000; ++round) {
        // Lengths from 0 to 69 (the upper bound is exclusive) cover every remainder modulo 5, so
        // every kind of partial last group appears.
        QByteArray bytes(random.bounded(0, 70), '\0');
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        const QString text = Totp::base32(bytes);
        // The unpadded length is bits/5 rounded up. For 6 bytes, (48+4)/5 = 10 characters, which
        // matches "MZXW6YTBOI" in base32_data.
        QCOMPARE(text.size(), (bytes.size() * 8 + 4) / 5);
        QCOMPARE(Totp::base32Decode(text), bytes);
    }
}

void TestTotp::base32Decode_isLenient_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("canonical");

    // clang-format off
    QTest::newRow("lower case")             << "gezdgnbvgy3tqojq"                  << "GEZDGNBVGY3TQOJQ";
    QTest::newRow("mixed case")             << "GeZdGnBvGy3tQoJq"                  << "GEZDGNBVGY3TQOJQ";
    QTest::newRow("blanks between groups")  << "GEZD GNBV GY3T QOJQ"               << "GEZDGNBVGY3TQOJQ";
    QTest::newRow("hyphens between groups") << "GEZD-GNBV-GY3T-QOJQ"               << "GEZDGNBVGY3TQOJQ";
    QTest::newRow("trailing padding")       << "MZXW6YTBOI======"                  << "MZXW6YTBOI";
    QTest::newRow("digits 0 1 8 9 skipped") << "MZ0XW1681YTB9OI"                   << "MZXW6YTBOI";
    QTest::newRow("other characters")       << "MZ.XW_6Y\tT\nBO!I é"               << "MZXW6YTBOI";
    // U+0131 upper-cases to a plain 'I', and the row expects the decoder to read it as that
    // symbol.
    QTest::newRow("dotless i upper-cases")  << QString::fromUtf8("MZXW6YTBO\u0131") << "MZXW6YTBOI";
    // Every character here is a skipped digit, padding, a hyphen or a blank, so decoding gives the
    // same result as empty text.
    QTest::newRow("nothing usable")         << "0189=- "                           << "";
    // clang-format on
}

// Compares decoded bytes, not text, so a row only has to name the clean text that its messy input
// is equivalent to.
void TestTotp::base32Decode_isLenient()
{
    QFETCH(QString, input);
    QFETCH(QString, canonical);
    QCOMPARE(Totp::base32Decode(input), Totp::base32Decode(canonical));
}

void TestTotp::current_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("code");

    // RFC 6238 appendix B, SHA-1, reduced to the last six digits.
    // clang-format off
    QTest::newRow("59")          << Q_INT64_C(59)          << "287082";
    QTest::newRow("1111111109")  << Q_INT64_C(1111111109)  << "081804";
    QTest::newRow("1111111111")  << Q_INT64_C(1111111111)  << "050471";
    QTest::newRow("1234567890")  << Q_INT64_C(1234567890)  << "005924";
    QTest::newRow("2000000000")  << Q_INT64_C(2000000000)  << "279037";
    // Twenty billion seconds is 2e13 in milliseconds, far beyond 32 bits. The row checks that the
    // millisecond-to-step conversion keeps full precision.
    QTest::newRow("20000000000") << Q_INT64_C(20000000000) << "353130";
    // clang-format on
}

void TestTotp::current()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, code);
    // current takes milliseconds since the epoch as a double, and the code depends only on
    // floor(ms/30000). Adding 999 ms keeps each row in its step: 59.999 s is still step 1, just
    // short of 60 s.
    QCOMPARE(Totp::current(rfcSecret(), double(seconds) * 1000.0), code);
    // Any moment within the same second, in milliseconds.
    QCOMPARE(Totp::current(rfcSecret(), double(seconds) * 1000.0 + 999.0), code);
}

void TestTotp::current_stepBoundaries()
{
    const QString secret = rfcSecret();
    // 1111111110 s is a multiple of 30: the RFC's two neighbouring vectors sit either side of it.
    const double boundary = 1111111110.0 * 1000.0;
    // The step is floor(ms/30000). boundary - 1 ms floors to 37037036, the same step as boundary -
    // 30000 ms, which is that step's first millisecond.
    QCOMPARE(Totp::current(secret, boundary - 1.0), QStringLiteral("081804"));
    QCOMPARE(Totp::current(secret, boundary - 30000.0), QStringLiteral("081804"));
    // At the boundary the step becomes 37037037, and boundary + 29999 ms is its last millisecond.
    QCOMPARE(Totp::current(secret, boundary), QStringLiteral("050471"));
    QCOMPARE(Totp::current(secret, boundary + 29999.0), QStringLiteral("050471"));
    // One step later only inequality is checked, because the next step's code is not among the RFC
    // vectors.
    QVERIFY(Totp::current(secret, boundary + 30000.0) != QStringLiteral("050471"));
    // The epoch starts step 0; times before it do not wrap around to a far step.
    QCOMPARE(Totp::current(secret, 29999.0), Totp::current(secret, 0.0));
    QCOMPARE(Totp::current(secret, -1.0), Totp::current(secret, 0.0));
    // An empty key is a valid HMAC key: still six digits.
    QCOMPARE(Totp::current(QString(), 59000.0).size(), 6);
}

void TestTotp::verify_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("accepted");

    const QString secret = rfcSecret();
    const double now = 1111111111.0 * 1000.0; // current step's code: 050471
    const QString previous = QStringLiteral("081804");
    // The neighbouring and distant codes come from current() rather than literals, so these rows
    // depend on current() matching the RFC rows above.
    const QString next = Totp::current(secret, now + 30000.0);
    const QString twoBack = Totp::current(secret, now - 60000.0);
    const QString twoAhead = Totp::current(secret, now + 60000.0);

    // clang-format off
    QTest::newRow("current step")              << "050471"              << true;
    // The previous code is the RFC value for 1111111109 s, which lies one step before 'now'.
    QTest::newRow("previous step")             << previous              << true;
    QTest::newRow("next step")                 << next                  << true;
    QTest::newRow("two steps back")            << twoBack               << false;
    QTest::newRow("two steps ahead")           << twoAhead              << false;
    QTest::newRow("blank in the middle")       << "050 471"             << true;
    QTest::newRow("hyphen in the middle")      << "050-471"             << true;
    QTest::newRow("blanks around")             << "  050471 \t"         << true;
    // The letters are discarded, which leaves exactly the six digits 050471.
    QTest::newRow("letters dropped")           << "code 05a04b71"       << true;
    // The letter o is discarded rather than read as zero, which leaves five digits, 05471, so the
    // code is rejected.
    QTest::newRow("letter o is no zero")       << "05o471"              << false;
    QTest::newRow("punctuation dropped")       << "(05).04/71"          << true;
    QTest::newRow("five digits")               << "05047"               << false;
    // Seven digits are rejected even when six of them, at the start or at the end, match the code:
    // no substring is searched for.
    QTest::newRow("seven digits, code first")  << "0504711"             << false;
    QTest::newRow("seven digits, code last")   << "1050471"             << false;
    QTest::newRow("empty")                     << ""                    << false;
    // Decimal digits outside ASCII are not mapped to ASCII, so these six characters never spell
    // the code.
    QTest::newRow("fullwidth digits")          << QString::fromUtf8("０５０４７１") << false;
    QTest::newRow("Arabic-Indic digits")       << QString::fromUtf8("٠٥٠٤٧١") << false;
    // Numbers that are not ASCII digits still count toward the length.
    QTest::newRow("fraction makes seven")      << QString::fromUtf8("050471½") << false;
    QTest::newRow("roman numeral makes seven") << QString::fromUtf8("Ⅻ050471") << false;
    QTest::newRow("math digit makes seven")    << QString::fromUtf8("050471\U0001D7CF") << false;
    // One user-perceived character: a digit carrying a combining mark is not that digit.
    QTest::newRow("digit with combining mark") << QString::fromUtf8("0\u0303" "50471") << false;
    // clang-format on

    QVERIFY(twoBack != QStringLiteral("050471") && twoBack != previous && twoBack != next);
    QVERIFY(twoAhead != QStringLiteral("050471") && twoAhead != previous && twoAhead != next);
}

void TestTotp::verify()
{
    QFETCH(QString, input);
    QFETCH(bool, accepted);
    // The same instant as 'now' in verify_data, as a UTC QDateTime, so the window codes computed
    // there match this check.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1111111111000), Qt::UTC);
    QCOMPARE(Totp::verify(rfcSecret(), input, now), accepted);
}

void TestTotp::chunked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("groups");

    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one emoji
    const QString accented = QString::fromUtf8("e\u0301"); // e + combining acute
    // clang-format off
    QTest::newRow("empty")              << ""           << 4 << QStringList{};
    QTest::newRow("exact groups")       << "ABCDEFGH"   << 4 << QStringList{"ABCD", "EFGH"};
    QTest::newRow("remainder last")     << "ABCDEFGHIJ" << 4 << QStringList{"ABCD", "EFGH", "IJ"};
    QTest::newRow("shorter than n")     << "AB"         << 4 << QStringList{"AB"};
    QTest::newRow("groups of one")      << "ABC"        << 1 << QStringList{"A", "B", "C"};
    // Groups count user-perceived characters, not UTF-16 units. The family sequence spans several
    // code units and joiners but fills one slot of a group of two.
    QTest::newRow("emoji sequence is one character")
        << family + "AB" + family << 2 << QStringList{family + "A", "B" + family};
    QTest::newRow("combining mark stays with its letter")
        << "A" + accented + "BC" << 2 << QStringList{"A" + accented, "BC"};
    // Eight groups of four: the layout in which a 32-character secret is shown.
    QTest::newRow("secret of 32")
        << "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ" << 4
        << QStringList{"GEZD", "GNBV", "GY3T", "QOJQ", "GEZD", "GNBV", "GY3T", "QOJQ"};
    // clang-format on
}

void TestTotp::chunked()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(QStringList, groups);
    QCOMPARE(Totp::chunked(text, size), groups);
}

// otpauth puts issuer and account in as given, blanks and '@' included. otpauthKeyUri, tested
// below, percent-encodes them instead.
void TestTotp::otpauth_keepsAccountVerbatim()
{
    QCOMPARE(Totp::otpauth(
                 QStringLiteral("QEL Vault"), QStringLiteral("ada lovelace@example.org"), QStringLiteral("GEZDGNBV")),
        QStringLiteral("otpauth://totp/QEL Vault:ada lovelace@example.org?secret=GEZDGNBV&issuer=QEL Vault"
                       "&algorithm=SHA1&digits=6&period=30"));
    const QString secret = Totp::newSecret();
    // Eight groups of four joined by seven blanks give 8*4 + 7 = 39 characters.
    QCOMPARE(Totp::chunked(secret, 4).join(u' ').size(), 39);
}

void TestTotp::otpauthKeyUri_percentEncodesLabelAndIssuer_data()
{
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("expected");

    // The fixed tail every URI ends with: SHA-1, six digits, 30-second period.
    const QString tail = QStringLiteral("&algorithm=SHA1&digits=6&period=30");
    // clang-format off
    QTest::newRow("plain label")          << "QEL" << "ada@example.org"
        << "otpauth://totp/QEL:ada%40example.org?secret=GEZDGNBV&issuer=QEL" + tail;
    QTest::newRow("blank in the label")   << "QEL Vault" << "ana+ops@example.org"
        << "otpauth://totp/QEL%20Vault:ana%2Bops%40example.org?secret=GEZDGNBV&issuer=QEL%20Vault" + tail;
    QTest::newRow("colon in the issuer")  << "QEL:Ops" << "a b@example.org"
        << "otpauth://totp/QEL%3AOps:a%20b%40example.org?secret=GEZDGNBV&issuer=QEL%3AOps" + tail;
    QTest::newRow("query characters")     << "Q&A" << "x?y=z#w@example.org"
        << "otpauth://totp/Q%26A:x%3Fy%3Dz%23w%40example.org?secret=GEZDGNBV&issuer=Q%26A" + tail;
    // Non-ASCII characters become their UTF-8 bytes, each written as a %XX escape.
    QTest::newRow("non-ASCII as UTF-8")   << QString::fromUtf8("Brisk\u00f6") << QString::fromUtf8("j\u00fcrg@example.org")
        << "otpauth://totp/Brisk%C3%B6:j%C3%BCrg%40example.org?secret=GEZDGNBV&issuer=Brisk%C3%B6" + tail;
    // clang-format on
}

void TestTotp::otpauthKeyUri_percentEncodesLabelAndIssuer()
{
    QFETCH(QString, issuer);
    QFETCH(QString, account);
    QFETCH(QString, expected);
    const QString uri = Totp::otpauthKeyUri(issuer, account, QStringLiteral("GEZDGNBV"));
    QCOMPARE(uri, expected);

    // A strict parser reads back exactly what went in.
    const QUrl url(uri, QUrl::StrictMode);
    // StrictMode rejects stray blanks and other characters that were not escaped, so a valid parse
    // shows the escaping is complete.
    QVERIFY(url.isValid());
    // Fully decoded, the path must be '/' + issuer + ':' + account, so no character was lost or
    // escaped twice.
    QCOMPARE(url.path(QUrl::FullyDecoded), QLatin1Char('/') + issuer + QLatin1Char(':') + account);
    // QUrlQuery splits on '&' and '=', so an issuer such as "Q&A" reads back whole only because it
    // was sent as %26.
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("issuer"), QUrl::FullyDecoded), issuer);
}

// Runs the tests without a GUI application object. The moc include supplies the Q_OBJECT code for
// a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestTotp)
#include "tst_totp.moc"
