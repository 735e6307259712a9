/*
 * Checks that LogRedaction::redacted replaces each otpauth link in a message, in plain, upper-case
 * or percent-encoded form, with a fixed placeholder, and leaves other text alone. The install test
 * puts a recording handler in place first and then calls LogRedaction::install. It logs through Qt
 * and restores the previous handler, and expects the recorder to have received only redacted text.
 * That order is required: install runs after the recorder, so its output is what the recorder
 * sees.
 */
#include "platform/LogRedaction.h"

#include <QTest>
#include <QUrl>

namespace {

// Holds every message that reached the recording handler. Nothing clears it, so the count check
// assumes only the install test logs through it.
QStringList written;

void recordingHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    written.append(message);
}

} // namespace

// No key URI reaches the log, whoever writes the message: Qt's own warnings quote
// a link they failed to open in full.
class TestLogRedaction final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void redacted_data();
    void redacted();
    void installed_redactsEveryMessageBeforeItIsWritten();
};

void TestLogRedaction::redacted_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    // The link carries a secret parameter. Every expectation keeps the scheme and replaces
    // everything after its colon.
    const QString link
        = QStringLiteral("otpauth://totp/QEL%20Vault:ada@example.org?secret=GEZDGNBVGY3TQOJQ&issuer=QEL");
    // clang-format off
    QTest::newRow("Qt's browser warning") << QStringLiteral("Unable to detect a web browser to launch '%1'").arg(link)
                                          << QStringLiteral("Unable to detect a web browser to launch 'otpauth:(link withheld)'");
    // The closing bracket goes with the link. In these rows the link ends only at a quote, a space
    // or the end of the text, not at punctuation.
    QTest::newRow("launch failure")       << QStringLiteral("Launch failed (xdg-open %1)").arg(link)
                                          << QStringLiteral("Launch failed (xdg-open otpauth:(link withheld)"); // a bracket may be part of a link
    // The scheme is matched in any case, while the placeholder is always written in lower case.
    QTest::newRow("upper case scheme")    << QStringLiteral("OTPAUTH://totp/x?secret=ABC done")
                                          << QStringLiteral("otpauth:(link withheld) done");
    // Here %3A%2F%2F is the percent-encoded "://", so an encoded link must be recognised as well.
    QTest::newRow("percent-encoded")      << QStringLiteral("url=otpauth%3A%2F%2Ftotp%2Fx%3Fsecret%3DABC end")
                                          << QStringLiteral("url=otpauth:(link withheld) end");
    QTest::newRow("two links")            << QStringLiteral("%1 and %1").arg(link)
                                          << QStringLiteral("otpauth:(link withheld) and otpauth:(link withheld)");
    QTest::newRow("nothing to hide")      << QStringLiteral("Connection refused") << QStringLiteral("Connection refused");
    // clang-format on
}

void TestLogRedaction::redacted()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(LogRedaction::redacted(message), expected);
}

void TestLogRedaction::installed_redactsEveryMessageBeforeItIsWritten()
{
    // The previous handler is kept so that it can be put back once the two messages are captured.
    const QtMessageHandler testLog = qInstallMessageHandler(recordingHandler);
    LogRedaction::install();
    qWarning("Launch failed (xdg-open otpauth://totp/QEL:ada@example.org?secret=GEZDGNBVGY3TQOJQ&issuer=QEL)");
    // Streaming a QUrl through qDebug uses Qt's own formatting of the link, so redaction must also
    // catch links that did not start as literal text.
    qDebug() << QUrl(QStringLiteral("otpauth://totp/QEL:ada@example.org?secret=GEZDGNBVGY3TQOJQ"));
    qInstallMessageHandler(testLog);

    // Two messages logged and two captured: redaction changes the text but drops no message.
    QCOMPARE(written.size(), 2);
    for (const QString &message : std::as_const(written)) {
        // A fragment of the secret is checked instead of the whole link, so even partial leakage
        // fails the test.
        QVERIFY2(!message.contains(QLatin1String("GEZDGNBV")), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("otpauth:(link withheld)")), qPrintable(message));
    }
}

QTEST_GUILESS_MAIN(TestLogRedaction)
#include "tst_logredaction.moc"
