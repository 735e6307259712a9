#include "app/QelNativeApp.h"
#include "app/RootView.h"
#include "platform/AppPackage.h"
#include "platform/HostConfig.h"
#include "portals/academy/AcademyStore.h"
#include "portals/admin/InternalStore.h"
#include "portals/common/StatusLine.h"
#include "portals/console/McpStore.h"
#include "portals/docs/DocsStore.h"
#include "portals/wallet/WalletStore.h"
#include "ui/BrandMark.h"
#include "ui/Style.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "support/TestHost.h"
#include "support/WidgetProbe.h"

// Every screen a user reaches first, walked the way a screen reader sees it:
// each control and image must have a name, each list row a text.
class TestAccessibility final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void window_isTitledWithTheProductLabel();
    void cleanup();
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void statusAndErrorLinesReadAsShown_data();
    void statusAndErrorLinesReadAsShown();
    void searchClearButtonIsNamed();
};

namespace {

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

// What a screen reader could not name on the visible screen.
QStringList unnamedControls(QWidget *root)
{
    QStringList problems;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(root))
            continue;
        const QString where = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ')
                              + widget->objectName();
        const bool control = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
            || qobject_cast<QPlainTextEdit *>(widget);
        // Anything else Tab stops on must say what it is too.
        if (!control && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled()
            && accessibleName(widget).isEmpty())
            problems << where + QStringLiteral(" (focusable)");
        if (control) {
            if (accessibleName(widget).isEmpty() && widget->accessibleName().isEmpty()) {
                // A field is named by its placeholder when nothing else names it.
                auto *line = qobject_cast<QLineEdit *>(widget);
                auto *plain = qobject_cast<QPlainTextEdit *>(widget);
                if (!(line && !line->placeholderText().isEmpty()) && !(plain && !plain->placeholderText().isEmpty()))
                    problems << where;
            }
        } else if (qobject_cast<BrandMark *>(widget)) {
            if (accessibleName(widget).isEmpty())
                problems << where + QStringLiteral(" (mark)");
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            const bool image = !label->pixmap().isNull() || label->movie();
            if (image && widget->accessibleName().isEmpty())
                problems << where + QStringLiteral(" (image)");
        } else if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
            const QAbstractItemModel *model = view->model();
            for (int row = 0; model && row < model->rowCount(); ++row) {
                if (model->index(row, 0).data(Qt::DisplayRole).toString().trimmed().isEmpty())
                    problems << where + QStringLiteral(" row %1").arg(row);
            }
        }
    }
    return problems;
}

QAbstractButton *buttonWithText(QWidget *root, const QString &text)
{
    const QList<QAbstractButton *> buttons = root->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        if (button->isVisibleTo(root) && WidgetProbe::shownText(button) == text)
            return button;
    }
    return nullptr;
}

// Whether a user can see `text` anywhere on the screen: labels, buttons or list rows.
bool screenShows(QWidget *root, const QString &text)
{
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(root))
            continue;
        if (auto *label = qobject_cast<QLabel *>(widget); label && label->text().contains(text))
            return true;
        if (auto *button = qobject_cast<QAbstractButton *>(widget); button && button->text().contains(text))
            return true;
        if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model()) {
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                if (view->model()->index(row, 0).data(Qt::DisplayRole).toString().contains(text))
                    return true;
            }
        }
    }
    return false;
}

// Lines that report an outcome: the portals' status lines and every line drawn in red.
QList<QLabel *> outcomeLines(QWidget *root)
{
    QList<QLabel *> lines;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        if (qobject_cast<StatusLine *>(label) || label->palette().color(QPalette::WindowText) == Style::red())
            lines << label;
    }
    return lines;
}

} // namespace

void TestAccessibility::initTestCase()
{
    // Before anything reads the package: the window title comes from its display name.
    AppPackage::overrideCurrentForTesting({QStringLiteral("QEL Academy"), QStringLiteral("com.example.academy")});
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
    // Hosts nobody answers: every screen falls back to what it shows without one.
    const QString nowhere = TestHost::unreachableBaseUrl();
    for (const char *role : {"SALES", "DOCS", "TOOLS", "ACADEMY", "ADMIN", "WALLET", "VAULT"})
        qputenv(QByteArray("QEL_HOST_") + role, nowhere.toUtf8());
}

void TestAccessibility::window_isTitledWithTheProductLabel()
{
    // What a screen reader and the window list announce first.
    QelNativeApp app;
    QWidget *window = app.openWindow();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("QEL Academy"));
    window->close(); // deletes itself
}

void TestAccessibility::cleanup()
{
    // The stores outlive a window: sign out, so the next one starts on its first screen.
    DocsStore::shared().setSignedIn(false);
    McpStore::shared().setSignedIn(false);
    AcademyStore::shared().setSignedIn(false);
    InternalStore::shared().setSignedIn(false);
    WalletStore::shared().setSignedIn(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestAccessibility::everyControlIsNamed_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("signInButton"); // empty: stay on the first screen
    QTest::addColumn<QString>("loadedText");   // shown once the main screen has its data

    // clang-format off
    QTest::newRow("native shell")   << "QEL"          << ""                       << "";
    QTest::newRow("brisko")         << "Brisko"       << ""                       << "";
    QTest::newRow("sales")          << "QEL Sales"    << ""                       << "";
    QTest::newRow("docs")           << "QEL Docs"     << "Use Demo Reader"        << "Estate Session SOP";
    QTest::newRow("console")        << "QEL MCP"      << "Use Demo Operator"      << "Registered Tools (4)";
    QTest::newRow("academy")        << "QEL Academy"  << "Use Demo Student"       << "Brimloft Cryptographic Chain of Custody";
    QTest::newRow("administration") << "QEL Internal" << "Use Demo Administrator" << "Approvals (3)";
    QTest::newRow("wallet")         << "QEL Wallet"   << "Use Demo Wallet"        << "QEL Halden Native";
    // clang-format on
}

void TestAccessibility::everyControlIsNamed()
{
    QFETCH(QString, label);
    QFETCH(QString, signInButton);
    QFETCH(QString, loadedText);

    RootView root(label);
    root.resize(520, 740);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    QStringList problems = unnamedControls(&root);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral(", "))));

    if (signInButton.isEmpty())
        return;
    QAbstractButton *button = buttonWithText(&root, signInButton);
    QVERIFY2(button, qPrintable(QStringLiteral("no button \"%1\"").arg(signInButton)));
    button->click();
    // The main screen is complete once its data (built-in, without a host) is in.
    QTRY_VERIFY_WITH_TIMEOUT(screenShows(&root, loadedText), 15000);
    problems = unnamedControls(&root);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral(", "))));
}

void TestAccessibility::statusAndErrorLinesReadAsShown_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("presses"); // buttons pressed in turn, each once it shows
    QTest::addColumn<QString>("instruction"); // typed into the first multi-line field first, if any

    // clang-format off
    QTest::newRow("native shell sign-in") << "QEL"          << QStringList{"Continue"} << "";
    QTest::newRow("sales sign-in")        << "QEL Sales"    << QStringList{"Fill Demo AE Credentials", "Sign in with Password"} << "";
    QTest::newRow("console execution")    << "QEL MCP"      << QStringList{"Use Demo Operator", "Execute Instruction"} << "list tools";
    QTest::newRow("administration")       << "QEL Internal" << QStringList{"Use Demo Administrator", "Approve"} << "";
    QTest::newRow("wallet transfer")      << "QEL Wallet"   << QStringList{"Use Demo Wallet", "Send", "Sign & Transfer"} << "";
    QTest::newRow("academy")              << "QEL Academy"  << QStringList{"Use Demo Student", "Start"} << "";
    // clang-format on
}

void TestAccessibility::statusAndErrorLinesReadAsShown()
{
    QFETCH(QString, label);
    QFETCH(QStringList, presses);
    QFETCH(QString, instruction);

    RootView root(label);
    root.setWindowTitle(label);
    root.resize(520, 740);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    for (const QString &press : std::as_const(presses)) {
        QPointer<QAbstractButton> button;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (button = buttonWithText(&root, press)), qPrintable(QStringLiteral("no button \"%1\"").arg(press)), 15000);
        if (!button->isEnabled() && !instruction.isEmpty()) {
            auto *editor = root.findChild<QPlainTextEdit *>();
            QVERIFY(editor);
            editor->setPlainText(instruction);
        }
        QTRY_VERIFY_WITH_TIMEOUT(button && button->isEnabled(), 5000);
        button->click();
    }

    // Some outcome is reported, and a screen reader reads exactly what it shows.
    QTRY_VERIFY_WITH_TIMEOUT(!outcomeLines(&root).isEmpty(), 15000);
    for (QLabel *line : outcomeLines(&root)) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(line);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), line->text());
    }
}

void TestAccessibility::searchClearButtonIsNamed()
{
    RootView root(QStringLiteral("QEL Docs"));
    root.setWindowTitle(QStringLiteral("QEL Docs"));
    root.resize(520, 740);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QAbstractButton *demo = buttonWithText(&root, QStringLiteral("Use Demo Reader"));
    QVERIFY(demo);
    demo->click();
    QLineEdit *search = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((search = root.findChild<QLineEdit *>()) && search->isVisible()
            && search->placeholderText() == QStringLiteral("Search documentation..."),
        10000);
    QTest::keyClicks(search, QStringLiteral("argo"));

    // The clear button shows once there is text; it is named like any button.
    QToolButton *clear = nullptr;
    for (QToolButton *button : search->findChildren<QToolButton *>()) {
        if (button->isVisibleTo(&root))
            clear = button;
    }
    QVERIFY(clear);
    QCOMPARE(accessibleName(clear), QStringLiteral("Clear search"));
    QVERIFY(clear->toolTip().contains(QStringLiteral("Esc")));
    QStringList problems = unnamedControls(&root);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
