#include "platform/DeferredLibrary.h"
#include "platform/HttpClient.h"
#include "platform/NetworkModule.h"
#include "security/keyring/KeyringModule.h"

#include <QTest>

#include <dlfcn.h>

#include <string>

class TestDeferredLibrary final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notLoadedUntilAsked();
    void networkLibrary_loadedAfterFirstFrame();
    void resolve_data();
    void resolve();
    void missingLibrary_isNullEveryTime();
};

// Nothing has loaded our libraries before the first call (this runs first; the slots
// run in the order declared). That the executable links none of the system libraries
// behind them is checked on the package.
void TestDeferredLibrary::notLoadedUntilAsked()
{
    for (const char *name : {"libqel-keyring.so", "libqel-tpm.so", "libqel-network.so"}) {
        const std::string path = std::string(QEL_BUILD_LIBRARY_DIR "/") + name;
        QVERIFY2(!dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), name);
    }
}

// Start-up has the network library loaded on a worker after the first frame (here, with
// no window to paint, after AfterFirstFrame's longest wait), so a first request finds it.
void TestDeferredLibrary::networkLibrary_loadedAfterFirstFrame()
{
    const std::string path = std::string(QEL_BUILD_LIBRARY_DIR "/") + NetworkModule::fileName;
    HttpClient::prepareAfterFirstFrame();
    QVERIFY(!dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD));
    QTRY_VERIFY_WITH_TIMEOUT(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), 10000);
}

void TestDeferredLibrary::resolve_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<bool>("found");

    QTest::newRow("keyring entry point") << QByteArray(KeyringModule::fileName) << QByteArray(KeyringModule::entryPoint)
                                         << true;
    QTest::newRow("TPM entry point") << QByteArray("libqel-tpm.so") << QByteArray("qel_tpm_create_service") << true;
    QTest::newRow("network entry point") << QByteArray(NetworkModule::fileName) << QByteArray(NetworkModule::entryPoint)
                                         << true;
    QTest::newRow("system library") << QByteArray("libqrencode.so.4") << QByteArray("QRcode_encodeData") << true;
    QTest::newRow("unknown symbol") << QByteArray("libqel-tpm.so") << QByteArray("qel_no_such_entry") << false;
}

void TestDeferredLibrary::resolve()
{
    QFETCH(QByteArray, library);
    QFETCH(QByteArray, symbol);
    QFETCH(bool, found);
    QCOMPARE(DeferredLibrary::resolve(library.constData(), symbol.constData()) != nullptr, found);
}

void TestDeferredLibrary::missingLibrary_isNullEveryTime()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not load libqel-missing.so")));
    QVERIFY(!DeferredLibrary::resolve("libqel-missing.so", "anything"));
    // Warned once; the second call answers from what the first found.
    QVERIFY(!DeferredLibrary::resolve("libqel-missing.so", "anything"));
}

QTEST_GUILESS_MAIN(TestDeferredLibrary)
#include "tst_deferredlibrary.moc"
