#include "platform/DeferredLibrary.h"
#include "platform/HttpClient.h"
#include "platform/NetworkModule.h"
#include "security/keyring/KeyringModule.h"
#include "security/tpm/TpmModule.h"

#include "support/WaitForTask.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <cstdio>
#include <string>

class TestDeferredLibrary final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notLoadedUntilAsked();
    void networkLibrary_loadedAfterFirstFrame();
    void ownModules_loadedByName();
    void resolve_data();
    void resolve();
    void missingLibrary_isNullEveryTime();
    void moduleMissingBesideExecutable_featureUnavailable();
};

namespace {

// Our modules are looked for beside the running program; the build tree puts them there too.
std::string besideExecutable(const char *fileName)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(fileName)).toStdString();
}

constexpr const char *withoutModulesMode = "--without-modules";

// Run in a copy of this program whose folder holds no module: what it found, one line each.
int reportWithoutModules(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const auto report = [](const char *fileName, bool loaded) {
        std::printf("%s: %s\n", fileName, loaded ? "loaded" : "missing");
    };
    report("libqel-keyring.so", DeferredLibrary::functions<KeyringModule::Functions>());
    report("libqel-tpm.so", DeferredLibrary::functions<TpmModule::Functions>());
    report("libqel-network.so", DeferredLibrary::functions<NetworkModule::Functions>());
    HttpClient client;
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    const std::optional<HttpResult> result = TestTasks::waitFor(client.send(request), 10000);
    std::printf("request: %s\n", result ? qPrintable(result->errorString) : "did not end");
    return 0;
}

} // namespace

// Nothing has loaded our libraries before the first call (this runs first; the slots
// run in the order declared). That the executable links none of the system libraries
// behind them is checked on the package.
void TestDeferredLibrary::notLoadedUntilAsked()
{
    for (const char *name : {"libqel-keyring.so", "libqel-tpm.so", "libqel-network.so"}) {
        const std::string path = besideExecutable(name);
        QVERIFY2(!dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), name);
    }
}

// Start-up has the network library loaded on a worker after the first frame (here, with
// no window to paint, after AfterFirstFrame's longest wait), so a first request finds it.
void TestDeferredLibrary::networkLibrary_loadedAfterFirstFrame()
{
    const std::string path = besideExecutable(DeferredLibrary::Module<NetworkModule::Functions>::fileName().c_str());
    HttpClient::prepareAfterFirstFrame();
    QVERIFY(!dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD));
    QTRY_VERIFY_WITH_TIMEOUT(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), 10000);
}

// Each module's library and table follow from its one name.
void TestDeferredLibrary::ownModules_loadedByName()
{
    QCOMPARE(DeferredLibrary::Module<TpmModule::Functions>::fileName(), std::string("libqel-tpm.so"));
    QCOMPARE(DeferredLibrary::Module<TpmModule::Functions>::entryPoint(), std::string("qel_tpm_functions"));
    QVERIFY(!DeferredLibrary::functionsIfLoaded<TpmModule::Functions>());
    const TpmModule::Functions *tpm = DeferredLibrary::functions<TpmModule::Functions>();
    QVERIFY(tpm && tpm->probe && tpm->createKey && tpm->publicPoint && tpm->certify && tpm->sign);
    QCOMPARE(DeferredLibrary::functionsIfLoaded<TpmModule::Functions>(), tpm);
    QCOMPARE(DeferredLibrary::functions<TpmModule::Functions>(), tpm);

    const KeyringModule::Functions *keyring = DeferredLibrary::functions<KeyringModule::Functions>();
    QVERIFY(keyring && keyring->readItem && keyring->writeItem && keyring->setReadsEnded && keyring->findItems);
    const NetworkModule::Functions *network = DeferredLibrary::functions<NetworkModule::Functions>();
    QVERIFY(network && network->createTransport && network->createRedirectListener && network->useSystemProxySettings);
}

void TestDeferredLibrary::resolve_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<bool>("found");

    QTest::newRow("keyring entry point") << QByteArray("libqel-keyring.so") << QByteArray("qel_keyring_functions")
                                         << true;
    QTest::newRow("TPM entry point") << QByteArray("libqel-tpm.so") << QByteArray("qel_tpm_functions") << true;
    QTest::newRow("network entry point") << QByteArray("libqel-network.so") << QByteArray("qel_network_functions")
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

// Modules are found beside the executable and nowhere else (no folder of the machine that
// built it): a copy of this program in a folder of its own finds none of them, and the
// network reports itself unavailable rather than loading code from elsewhere.
void TestDeferredLibrary::moduleMissingBesideExecutable_featureUnavailable()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString copy = folder.filePath(QStringLiteral("tst_deferredlibrary"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(copy, {QString::fromLatin1(withoutModulesMode)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QStringList expected {
        QStringLiteral("libqel-keyring.so: missing"),
        QStringLiteral("libqel-tpm.so: missing"),
        QStringLiteral("libqel-network.so: missing"),
        QStringLiteral("request: The network library could not be loaded"),
    };
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts), expected);
}

int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], withoutModulesMode) == 0)
        return reportWithoutModules(argc, argv);
    QCoreApplication app(argc, argv);
    TestDeferredLibrary test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_deferredlibrary.moc"
