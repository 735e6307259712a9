/*
 * Checks, through table-driven Qt tests, how a label picks its root view kind, how a package
 * manifest yields a display label and bundle identifier, how a launcher path maps to its package
 * folder, and how a package folder maps to a desktop id. Each data function lists rows of input
 * and expected result. Its matching test function fetches one row, builds any files it needs in a
 * fresh QTemporaryDir, and compares. No state passes between rows, because each temporary folder
 * is removed when its test function returns.
 */
#include "app/Product.h"
#include "app/RootView.h"
#include "platform/AppPackage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestProduct final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rootKind_data();
    void rootKind();
    void manifest_data();
    void manifest();
    void launchFolder_keepsLauncherLink();
    void desktopId_data();
    void desktopId();
};

// Only an exact label selects a variant. Changed case, a leading or trailing blank, a partial word
// and the empty string all fall back to NativeShell, as do the plain "QEL", "QEL Vault" and
// "Brisko" labels.
void TestProduct::rootKind_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<RootKind>("kind");

    // clang-format off
    QTest::newRow("sales")               << "QEL Sales"    << RootKind::Sales;
    QTest::newRow("console")             << "QEL MCP"      << RootKind::Mcp;
    QTest::newRow("docs")                << "QEL Docs"     << RootKind::Docs;
    QTest::newRow("wallet")              << "QEL Wallet"   << RootKind::Wallet;
    QTest::newRow("administration")      << "QEL Internal" << RootKind::Internal;
    QTest::newRow("academy")             << "QEL Academy"  << RootKind::Academy;
    QTest::newRow("default label")       << "QEL"          << RootKind::NativeShell;
    QTest::newRow("vault is the shell")  << "QEL Vault"    << RootKind::NativeShell;
    QTest::newRow("brisko is the shell") << "Brisko"       << RootKind::NativeShell;
    QTest::newRow("lower case")          << "qel sales"    << RootKind::NativeShell;
    QTest::newRow("upper case")          << "QEL SALES"    << RootKind::NativeShell;
    QTest::newRow("trailing blank")      << "QEL Sales "   << RootKind::NativeShell;
    QTest::newRow("leading blank")       << " QEL Docs"    << RootKind::NativeShell;
    QTest::newRow("prefix only")         << "QEL Doc"      << RootKind::NativeShell;
    QTest::newRow("empty")               << ""             << RootKind::NativeShell;
    // clang-format on
}

void TestProduct::rootKind()
{
    QFETCH(QString, label);
    QFETCH(RootKind, kind);
    QCOMPARE(rootKindFor(label), kind);
}

void TestProduct::manifest_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no manifest file at all
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("bundleIdentifier"); // "-" for none

    // clang-format off
    QTest::newRow("both keys")          << QByteArray(R"({"CFBundleDisplayName": "QEL Docs", "CFBundleIdentifier": "com.example.docs"})")
                                        << "QEL Docs" << "com.example.docs";
    // With no manifest written, the label comes out as "QEL" and no bundle identifier is set, so
    // value_or yields the "-" placeholder.
    QTest::newRow("no manifest")        << QByteArray() << "QEL" << "-";
    QTest::newRow("no display name")    << QByteArray(R"({"CFBundleIdentifier": "com.example"})") << "QEL" << "com.example";
    // A display name that is not a JSON string is treated like a missing one, so labelFor falls
    // back to "QEL".
    QTest::newRow("name is a number")   << QByteArray(R"({"CFBundleDisplayName": 7})") << "QEL" << "-";
    QTest::newRow("name is null")       << QByteArray(R"({"CFBundleDisplayName": null})") << "QEL" << "-";
    QTest::newRow("not JSON")           << QByteArray("CFBundleDisplayName = QEL Sales") << "QEL" << "-";
    QTest::newRow("top-level array")    << QByteArray(R"(["QEL Sales"])") << "QEL" << "-";
    // An empty string is still text, so it is kept as the label instead of falling back to "QEL".
    QTest::newRow("empty name is text") << QByteArray(R"({"CFBundleDisplayName": ""})") << "" << "-";
    QTest::newRow("non-ASCII kept")     << QByteArray(R"({"CFBundleDisplayName": "QEL Hålden ✓"})") << "QEL Hålden ✓" << "-";
    // clang-format on
}

void TestProduct::manifest()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, label);
    QFETCH(QString, bundleIdentifier);

    QTemporaryDir folder;
    const QString path = folder.filePath(QLatin1String(AppPackage::manifestFileName));
    // An empty content column means no file is written, so fromManifest is handed a path that does
    // not exist.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const AppPackage package = AppPackage::fromManifest(path);
    // labelFor maps the display name read from the manifest, possibly absent, to the label that is
    // shown.
    QCOMPARE(Product::labelFor(package.displayName), label);
    QCOMPARE(package.bundleIdentifier.value_or(QStringLiteral("-")), bundleIdentifier);
}

void TestProduct::launchFolder_keepsLauncherLink()
{
    // A launcher link inside a package folder selects that folder, not the executable's.
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("packages/docs")));
    const QString binary = root.filePath(QStringLiteral("bin/qel"));
    // The binary only has to exist as a link target; nothing in it is read.
    QFile(binary).open(QIODevice::WriteOnly);
    const QString link = root.filePath(QStringLiteral("packages/docs/qel"));
    QVERIFY(QFile::link(binary, link));
    QCOMPARE(AppPackage::launchFolder(link), root.filePath(QStringLiteral("packages/docs")));
    // An empty launcher path gives an empty folder.
    QCOMPARE(AppPackage::launchFolder(QString()), QString());
}

// Rows with a manifest keep folder names made of lowercase letters, digits and inner hyphens, up
// to 64 characters. Capitals, a blank, a leading dot or hyphen, 65 characters, or a missing
// manifest all give the fallback "qel-qel".
void TestProduct::desktopId_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("withManifest");
    QTest::addColumn<QString>("id");
    QTest::newRow("sales package") << "sales" << true << "qel-sales";
    QTest::newRow("default package") << "qel" << true << "qel-qel";
    QTest::newRow("hyphenated") << "field-sales2" << true << "qel-field-sales2";
    QTest::newRow("no manifest") << "sales" << false << "qel-qel";
    QTest::newRow("capitals") << "Sales" << true << "qel-qel";
    QTest::newRow("blank") << "my sales" << true << "qel-qel";
    QTest::newRow("leading dot") << ".sales" << true << "qel-qel";
    QTest::newRow("leading hyphen") << "-sales" << true << "qel-qel";
    QTest::newRow("longest name") << QString(64, QLatin1Char('a')) << true << "qel-" + QString(64, QLatin1Char('a'));
    QTest::newRow("too long") << QString(65, QLatin1Char('a')) << true << "qel-qel";
}

void TestProduct::desktopId()
{
    QFETCH(QString, folder);
    QFETCH(bool, withManifest);
    QFETCH(QString, id);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(folder));
    const QString path = QDir(root.path()).filePath(folder);
    if (withManifest) {
        QFile manifest(QDir(path).filePath(QStringLiteral("manifest.json")));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        // Every row writes the same manifest content, so only the folder name and whether the file
        // exists decide the id.
        manifest.write(R"({"CFBundleDisplayName": "QEL Sales"})");
    }
    QCOMPARE(AppPackage::desktopIdFor(path), id);
    // Each row also checks that an empty path gives the fallback id.
    QCOMPARE(AppPackage::desktopIdFor(QString()), QStringLiteral("qel-qel"));
}

QTEST_GUILESS_MAIN(TestProduct)
#include "tst_product.moc"
