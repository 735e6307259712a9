#include "portals/docs/DocsBrowserView.h"
#include "portals/docs/DocsRootView.h"
#include "portals/docs/DocsStore.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WidgetProbe.h"
#include "ui/NavigationStack.h"
#include "ui/Style.h"

#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

// The first showing of the catalogue, in a process of its own (each test program is one):
// the screen draws without any of Qt's image-format plugins, which cost the first sign-in
// a long pause while every one of them was loaded to look at one bundled PNG.
class TestFirstShowing final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void catalogue_loadsNoImageFormatPlugin();
};

namespace {

// The image-format plugins mapped into this process.
QStringList imageFormatPlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/self/maps)")};
    QStringList plugins;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.contains("/imageformats/")) {
            const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
            if (!plugins.contains(path))
                plugins.append(path);
        }
    }
    return plugins;
}

} // namespace

void TestFirstShowing::catalogue_loadsNoImageFormatPlugin()
{
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
    const QString nowhere = TestHost::unreachableBaseUrl();
    TestAttest attest(nowhere, QStringLiteral("X-Docs-Attestation"));
    DocsStore store(
        HostConfig({{HostConfig::Role::Documentation, nowhere}}), &HttpClient::shared(), attest.client.get());
    DocsRootView root(store);
    root.resize(520, 740);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QCOMPARE(imageFormatPlugins(), QStringList());

    store.setSignedIn(true);
    auto *browser = qobject_cast<DocsBrowserView *>(root.stack()->currentPage());
    QVERIFY(browser);
    // The search field with text in it, so its clear button is drawn too.
    auto *search = WidgetProbe::firstVisible<QLineEdit>(browser);
    QVERIFY(search);
    QTest::keyClicks(search, QStringLiteral("sec"));
    QVERIFY(!root.grab().isNull());
    QTest::qWait(50);
    QCOMPARE(imageFormatPlugins(), QStringList());
}

QTEST_MAIN(TestFirstShowing)

#include "tst_firstshowing.moc"
