/*
 * Exercises the MCP console's screens end to end against a local scripted host. Each test gets a
 * fresh TestHost, HttpClient, TestAttest, McpStore and McpRootView from init, and cleanup tears
 * them down in reverse and clears the shared analyst preference. Tests reach pages through the
 * root's navigation stack, click and type with QTest, and check both what the widgets show and
 * which requests the host recorded. The page helpers return null when the top page is of another
 * type, so a navigation that did not happen fails a QVERIFY instead of dereferencing a wrong
 * widget.
 */
#include "platform/AccountSignIn.h"
#include "platform/HttpClient.h"
#include "platform/Preferences.h"
#include "portals/console/McpConsoleView.h"
#include "portals/console/McpLoginView.h"
#include "portals/console/McpRootView.h"
#include "portals/console/McpStore.h"
#include "portals/console/McpToolListModel.h"
#include "support/FakeAccountSignIn.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WidgetProbe.h"
#include "ui/Card.h"
#include "ui/NavigationStack.h"
#include "ui/PortalRootView.h"
#include "ui/PortalSignInView.h"
#include "ui/Style.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

// Execute posts go here and tool lists are fetched from the next path; the scripted host matches
// its answers on method plus path.
const QString executePath = QStringLiteral("/api/mcp/execute");
const QString toolsPath = QStringLiteral("/api/mcp/tools");

// Picks which sign-in button signIn_recordsAddress presses; the Q_DECLARE_METATYPE below lets it
// travel through a data column.
enum class Action { SignIn, Demo, Account };

// Always marks the reply as JSON, even with an empty body, unlike the store test's helper, which
// adds the header only when there is a body.
TestAnswer json(int status, const QByteArray &body)
{
    TestAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.headers = {{"Content-Type", "application/json"}};
    return answer;
}

} // namespace

// QTest::addColumn and QFETCH carry values through QVariant, which needs the enum registered as a
// metatype.
Q_DECLARE_METATYPE(Action)

class TestMcpScreens final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void signIn_showsConsoleTexts();
    void signIn_recordsAddress_data();
    void signIn_recordsAddress();
    void demo_readsSharedAnalystSetting();
    void executeButton_disabledForEmpty_enabledForBlanksThatDoNothing();
    void executeButton_showsRunningWhileHostDelays();
    void statusError_showsRedLineWithoutResultCard();
    void result_isShownAsPlainText();
    void ctrlReturn_runsTheInstruction();
    void errorLine_leavesTheButtonInPlace_data();
    void errorLine_leavesTheButtonInPlace();
    void editor_sendsInstructionAsTyped();
    void toolHeading_countsRows_data();
    void toolHeading_countsRows();
    void toolRows_haveDividerUnderEveryRow();
    void toolList_reloadsEachTimeConsoleIsShown();
    void toolList_requestedAsTheConsoleIsMadeAndOnce();
    void signOut_keepsInstructionResultAndAddress();
    void consoleLeavingMidLoad_publishesBuiltInList();

private:
    PortalSignInView *signInPage() const;
    McpConsoleView *consolePage() const;
    McpConsoleView *signInAsDemo();
    bool waitForRequests(const QString &path, int count);

    // All of these are rebuilt per test; cleanup resets the view first and the host last, so each
    // object dies before the things it was handed.
    std::unique_ptr<TestHost> m_host;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<TestAttest> m_attest;
    std::unique_ptr<McpStore> m_store;
    // Unlike the other members this fake lives as long as the test object, so init resets its
    // outcome, holding flag and recorded requests before every test.
    FakeAccountSignIn m_account;
    std::unique_ptr<McpRootView> m_root;
};

void TestMcpScreens::initTestCase()
{
    // Test mode points the standard locations at test-only directories, so preferences the tests
    // write do not land in the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // Applied once so the palette colours compared later, such as the red error line and the muted
    // built-in line, come from this style.
    Style::applyApplicationStyle();
}

void TestMcpScreens::init()
{
    m_host = std::make_unique<TestHost>();
    // A host that cannot start aborts this test function here rather than letting every later
    // request fail.
    QVERIFY(m_host->start());
    m_http = std::make_unique<HttpClient>();
    m_attest = std::make_unique<TestAttest>(
        m_host->baseUrl(), QStringLiteral("X-MCP-Attestation"), m_http.get(), QStringLiteral("com.qelhalden.mcp"));
    // Without device attestation the handshake gives up at once, so no ticket header goes out
    // unless one is stored.
    m_attest->device.supported = false;
    m_store = std::make_unique<McpStore>(
        HostConfig({{HostConfig::Role::Tools, m_host->baseUrl()}}), m_http.get(), m_attest->client.get());
    // Account sign-in succeeds and answers immediately unless a test changes these flags.
    m_account.outcome = true;
    m_account.holdRequests = false;
    m_account.requests.clear();
    m_root = std::make_unique<McpRootView>(*m_store, &m_account);
    m_root->setWindowTitle(QStringLiteral("QEL MCP"));
    m_root->resize(520, 740);
    // The window must be shown and exposed for isVisible, layout geometry and grab() to give real
    // answers; the 520 px width is what errorLine_leavesTheButtonInPlace relies on.
    m_root->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
}

void TestMcpScreens::cleanup()
{
    m_root.reset();
    m_store.reset();
    m_attest.reset();
    m_http.reset();
    m_host.reset();
    // Removes the setting demo_readsSharedAnalystSetting writes, so later demo sign-ins fall back
    // to the default analyst address.
    Preferences::remove(QStringLiteral("portals/analystEmail"));
}

PortalSignInView *TestMcpScreens::signInPage() const
{
    // qobject_cast yields null when the current page is not the sign-in view, for example while
    // the console is on top.
    return qobject_cast<PortalSignInView *>(m_root->root()->stack()->currentPage());
}

McpConsoleView *TestMcpScreens::consolePage() const
{
    return qobject_cast<McpConsoleView *>(m_root->root()->stack()->currentPage());
}

McpConsoleView *TestMcpScreens::signInAsDemo()
{
    PortalSignInView *page = signInPage();
    if (!page)
        return nullptr;
    // Reads the console straight after the click, without waiting, so this relies on demo sign-in
    // switching pages synchronously; otherwise it returns null.
    QTest::mouseClick(page->demoButton(), Qt::LeftButton);
    return consolePage();
}

bool TestMcpScreens::waitForRequests(const QString &path, int count)
{
    // Polls for up to ten seconds while events are processed, so the client's socket can make
    // progress; ">=" lets extra requests pass.
    return QTest::qWaitFor([&] { return m_host->requestsTo(path).size() >= count; }, 10000);
}

void TestMcpScreens::signIn_showsConsoleTexts()
{
    PortalSignInView *page = signInPage();
    QVERIFY(page);
    // On failure the message lists every visible label separated by "|".
    const QStringList labels = WidgetProbe::visibleLabelTexts(page);
    QVERIFY2(labels.contains(QStringLiteral("QEL MCP Console")), qPrintable(labels.join(u'|')));
    QVERIFY2(labels.contains(QStringLiteral("127.0.0.1")), qPrintable(labels.join(u'|'))); // the tools host's name
    QCOMPARE(page->emailField()->placeholderText(), QStringLiteral("Operator Email"));
    QCOMPARE(page->emailField()->text(), QString());
    QCOMPARE(page->passwordField()->text(), QString());
    QCOMPARE(page->passwordField()->echoMode(), QLineEdit::Password);
    QCOMPARE(page->primaryButton()->text(), QStringLiteral("Sign In"));
    QCOMPARE(page->demoButton()->text(), QStringLiteral("Use Demo Operator"));
    QVERIFY(page->accountButton());
}

void TestMcpScreens::signIn_recordsAddress_data()
{
    // Each row gives the button pressed, the text typed into the email field and the address the
    // store must record.
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    // clang-format off
    QTest::newRow("empty field gives the default operator")  << Action::SignIn  << QString()
                                                             << "operator@qel-halden.com";
    // Surrounding spaces and letter case survive, so nothing is trimmed or lowered before the
    // address is stored.
    QTest::newRow("typed text is kept verbatim")             << Action::SignIn  << " Ops.Lead@Example.COM "
                                                             << " Ops.Lead@Example.COM ";
    QTest::newRow("any text at all is kept")                 << Action::SignIn  << "not an address"
                                                             << "not an address";
    // Demo and platform-account rows type an address too, proving both paths ignore the field.
    QTest::newRow("demo gives the analyst, field unread")    << Action::Demo    << "typed@example.com"
                                                             << "analyst@qel-halden.com";
    QTest::newRow("platform account gives its address")      << Action::Account << "typed@example.com"
                                                             << "account@qel-halden.com";
    // clang-format on
}

void TestMcpScreens::signIn_recordsAddress()
{
    QFETCH(Action, action);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    PortalSignInView *page = signInPage();
    QVERIFY(page);
    QTest::keyClicks(page->emailField(), typed);
    // The password is typed so a sign-in that needed one would not be skipped, yet no row's
    // expectation depends on it.
    QTest::keyClicks(page->passwordField(), QStringLiteral("never read"));
    switch (action) {
    case Action::SignIn: QTest::mouseClick(page->primaryButton(), Qt::LeftButton); break;
    case Action::Demo: QTest::mouseClick(page->demoButton(), Qt::LeftButton); break;
    case Action::Account: QTest::mouseClick(page->accountButton(), Qt::LeftButton); break;
    }

    // QTRY because the account path may finish after the click returns; the limit is ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(consolePage(), 10000);
    QCOMPARE(m_store->isSignedIn(), true);
    QCOMPARE(m_store->currentEmail(), expected);
    // The console's label must show the same address the store recorded.
    QCOMPARE(consolePage()->emailLabel()->text(), expected);
}

void TestMcpScreens::demo_readsSharedAnalystSetting()
{
    // The documentation portal reads the same setting.
    Preferences::setText(QStringLiteral("portals/analystEmail"), QStringLiteral("lead.analyst@qel-halden.com"));
    QVERIFY(signInAsDemo());
    QCOMPARE(m_store->currentEmail(), QStringLiteral("lead.analyst@qel-halden.com"));
}

void TestMcpScreens::executeButton_disabledForEmpty_enabledForBlanksThatDoNothing()
{
    // answer() serves this reply to every matching POST, unlike enqueue(), which hands out one
    // reply per request in order.
    m_host->answer("POST", executePath, json(200, R"({"output": "previous"})"));
    McpConsoleView *console = signInAsDemo();
    QVERIFY(console);
    QPushButton *execute = console->executeButton();
    QCOMPARE(execute->text(), QStringLiteral("Execute Instruction"));
    // With an empty editor the button starts disabled.
    QVERIFY(!execute->isEnabled());

    QTest::keyClicks(console->editor(), QStringLiteral("run"));
    QVERIFY(execute->isEnabled());
    QTest::mouseClick(execute, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(console->resultCard()->isVisible(), 10000);
    QCOMPARE(m_host->requestsTo(executePath).size(), 1);

    // Select all, then Delete, empties the editor and disables the button again.
    console->editor()->selectAll();
    QTest::keyClick(console->editor(), Qt::Key_Delete);
    QVERIFY(!execute->isEnabled());

    // Three spaces and a line break are not empty, so the button enables, but the store treats
    // them as blank: no request, no busy state, and the earlier "previous" result stays.
    QTest::keyClicks(console->editor(), QStringLiteral("   "));
    QTest::keyClick(console->editor(), Qt::Key_Return);
    QVERIFY(execute->isEnabled());
    QTest::mouseClick(execute, Qt::LeftButton);
    // Pressing it changed nothing, and nothing is on its way: the store returned at once.
    QCOMPARE(m_store->isExecuting(), false);
    QCOMPARE(execute->text(), QStringLiteral("Execute Instruction"));
    QVERIFY(console->resultCard()->isVisible());
    QCOMPARE(console->resultView()->toPlainText(), QStringLiteral("previous"));
    QCOMPARE(m_host->requestsTo(executePath).size(), 1);
}

void TestMcpScreens::executeButton_showsRunningWhileHostDelays()
{
    // untilReleased keeps the reply back until release() is called, so the run stays in flight.
    m_host->answer("POST", executePath, json(200, R"({"output": "deployed"})").untilReleased());
    McpConsoleView *console = signInAsDemo();
    QVERIFY(console);
    QTest::keyClicks(console->editor(), QStringLiteral("deploy the estate"));
    QTest::mouseClick(console->executeButton(), Qt::LeftButton);

    // Checked right after the click with no event loop turn, so the button switches to its running
    // state synchronously.
    QCOMPARE(console->executeButton()->text(), QStringLiteral("Running..."));
    QVERIFY(!console->executeButton()->isEnabled());
    QVERIFY(!console->executeButton()->icon().isNull()); // the activity indicator
    // Disabling the focused button must not move focus on to the tool list.
    QVERIFY(!console->toolList()->hasFocus()); // focus does not jump past the disabled button
    QVERIFY(waitForRequests(executePath, 1));
    QCOMPARE(console->executeButton()->text(), QStringLiteral("Running..."));
    // The editor stays editable while it runs.
    QVERIFY(console->editor()->isEnabled());
    QVERIFY(!console->editor()->isReadOnly());
    QVERIFY(!console->resultCard()->isVisible());

    // release() returns how many held replies it let go; exactly one run is waiting.
    QCOMPARE(m_host->release(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(console->resultCard()->isVisible(), 10000);
    QCOMPARE(console->resultView()->toPlainText(), QStringLiteral("deployed"));
    QCOMPARE(console->executeButton()->text(), QStringLiteral("Execute Instruction"));
    QVERIFY(console->executeButton()->isEnabled());
    QVERIFY(!console->errorLabel()->isVisible());
}

void TestMcpScreens::statusError_showsRedLineWithoutResultCard()
{
    // enqueue hands out these two replies in order: the first run succeeds, the second gets status
    // 500.
    m_host->enqueue("POST", executePath, json(200, R"({"output": "earlier"})"));
    m_host->enqueue("POST", executePath, json(500, R"({"output": "not shown"})"));
    McpConsoleView *console = signInAsDemo();
    QVERIFY(console);
    QTest::keyClicks(console->editor(), QStringLiteral("run"));
    QTest::mouseClick(console->executeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(console->resultCard()->isVisible(), 10000);

    QTest::mouseClick(console->executeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(console->errorLabel()->isVisible(), 10000);
    QCOMPARE(console->errorLabel()->text(), QStringLiteral("Execution failed with status code"));
    // The error line is drawn in the style's red, and the earlier result card is hidden rather
    // than left beside it.
    QCOMPARE(console->errorLabel()->palette().color(QPalette::WindowText), Style::red());
    QVERIFY(!console->resultCard()->isVisible());
    QCOMPARE(console->executeButton()->text(), QStringLiteral("Execute Instruction"));
}

void TestMcpScreens::ctrlReturn_runsTheInstruction()
{
    m_host->answer("POST", executePath, json(200, R"({"output": "ran"})"));
    McpConsoleView *console = signInAsDemo();
    QVERIFY(console);
    // Nothing typed: nothing to run.
    QTest::keyClick(console->editor(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(m_store->isExecuting(), false);

    QTest::keyClicks(console->editor(), QStringLiteral("list"));
    // Plain Return inserts a line break, so the prompt becomes "list", a newline, then "tools".
    QTest::keyClick(console->editor(), Qt::Key_Return);
    QTest::keyClicks(console->editor(), QStringLiteral("tools"));
    QTest::keyClick(console->editor(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(waitForRequests(executePath, 1));
    QTRY_VERIFY_WITH_TIMEOUT(console->resultCard()->isVisible(), 10000);
    // Return alone made a line break; Ctrl+Return added none.
    const QJsonObject body = m_host->requestsTo(executePath).first().jsonBody().toObject();
    // Ctrl+Return sends without adding a second newline, giving exactly "list\ntools".
    QCOMPARE(body.value(QLatin1String("prompt")).toString(), QStringLiteral("list\ntools"));
    QVERIFY(console->executeButton()->toolTip().contains(QLatin1String("Ctrl+Return")));

    // The keypad's Enter does the same.
    QTest::keyClick(console->editor(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QVERIFY(waitForRequests(executePath, 2));
}

void TestMcpScreens::errorLine_leavesTheButtonInPlace_data()
{
    QTest::addColumn<TestAnswer>("reply");
    QTest::addColumn<QString>("message");

    // drop closes the connection without answering, which the store reports as a transport
    // failure.
    TestAnswer dropped;
    dropped.drop = true;
    QTest::newRow("status") << json(500, QByteArray()) << "Execution failed with status code";
    // Two lines at 520 px.
    QTest::newRow("transport")
        << dropped << "Can't reach the tools host (Connection closed). Check your connection, then try again.";
}

void TestMcpScreens::errorLine_leavesTheButtonInPlace()
{
    QFETCH(TestAnswer, reply);
    QFETCH(QString, message);

    m_host->answer("POST", executePath, reply);
    McpConsoleView *console = signInAsDemo();
    QVERIFY(console);
    QCOMPARE(m_root->width(), 520);
    QTest::keyClicks(console->editor(), QStringLiteral("run"));
    // The button's top in console coordinates before any error appears, to compare against after.
    const int before = console->executeButton()->mapTo(console, QPoint(0, 0)).y();
    QTest::mouseClick(console->executeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(console->errorLabel()->isVisible(), 10000);
    QCOMPARE(console->errorLabel()->text(), message);
    // One more pass of events lets the layout settle after the label became visible.
    QCoreApplication::processEvents();
    QCOMPARE(console->executeButton()->mapTo(console, QPoint(0, 0)).y(), before);
    // The whole message shows above the button.
    QLabel *error = console->errorLabel();
    // The label must be at least as tall as its wrapped text needs at its current width, and its
    // bottom must sit no lower than the button's old top.
    QVERIFY(error->height() >= error->heightForWidth(error->width()));
    QVERIFY(error->mapTo(console, QPoint(0, error->height())).y() <= before);
}

void TestMcpScreens::result_isShownAsPlainText()
{
    // The output holds tags, an entity and links that rich-text display would interpret or drop.
    const QString output = QStringLiteral("<h1>Report</h1><b>bold</b> &amp; <img src=\"http://127.0.0.1:1/x.png\">\n"
                                          "<a href=\"http://example.com\">link</a>");
    m_host->answer("POST", executePath, json(200, QJsonDocument(QJsonObject {{"output", output}}).toJson()));
    McpConsoleView *console = signInAsDemo();
    QVERIFY(console);
    QTest::keyClicks(console->editor(), QStringLiteral("report"));
    QTest::mouseClick(console->executeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(console->resultCard()->isVisible(), 10000);

    // Interpreted markup would lose its tags; shown as text, every character is there.
    QCOMPARE(console->resultView()->toPlainText(), output);
    QVERIFY(console->resultView()->isReadOnly());
    QCOMPARE(console->resultView()->font().family(), Style::monospacedFont(Style::TextStyle::Body).family());
}

void TestMcpScreens::editor_sendsInstructionAsTyped()
{
    m_host->answer("POST", executePath, json(200, R"({"output": "ok"})"));
    McpConsoleView *console = signInAsDemo();
    QVERIFY(console);
    QPlainTextEdit *editor = console->editor();
    QTest::keyClicks(editor, QStringLiteral("  list"));
    // The no-break space is sent as key text with no key code, so it enters the editor as if
    // typed.
    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(QChar(0x00a0)), Qt::NoModifier);
    QTest::keyClicks(editor, QStringLiteral("tools"));
    QTest::keyClick(editor, Qt::Key_Return);

    // Two leading spaces, the no-break space and the trailing newline all survive into the store's
    // prompt before any run.
    const QString expected = QStringLiteral("  list\u00a0tools\n");
    QCOMPARE(m_store->prompt(), expected);
    QTest::mouseClick(console->executeButton(), Qt::LeftButton);
    QVERIFY(waitForRequests(executePath, 1));
    const QJsonObject body = m_host->requestsTo(executePath).first().jsonBody().toObject();
    // The body sent to the host carries the same untrimmed text.
    QCOMPARE(body.value(QLatin1String("prompt")).toString(), expected);
}

void TestMcpScreens::toolHeading_countsRows_data()
{
    QTest::addColumn<TestAnswer>("reply");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("builtIn"); // the muted line says the list is the built-in one

    TestAnswer dropped;
    dropped.drop = true;
    // The names expected whenever the store falls back to its built-in list.
    const QStringList builtIn {"estate-verify", "repo-index", "tunnel-status", "metrics-refresh"};
    // clang-format off
    QTest::newRow("built-in list when the host has none") << json(404, QByteArray()) << builtIn << true;
    QTest::newRow("built-in list when the host hangs up") << dropped << builtIn << true;
    QTest::newRow("empty host list")                       << json(200, R"({"tools": []})")
        << QStringList{} << false;
    QTest::newRow("host list")                             << json(200, R"({"tools": [{"name": "a-tool", "description": "Does a"}]})")
        << QStringList{"a-tool"} << false;
    // clang-format on
}

void TestMcpScreens::toolHeading_countsRows()
{
    QFETCH(TestAnswer, reply);
    QFETCH(QStringList, names);
    QFETCH(bool, builtIn);

    m_host->answer("GET", toolsPath, reply);
    // Spied before sign-in because the console asks for tools while it is being built.
    QSignalSpy loaded(m_store.get(), &McpStore::toolsChanged);
    McpConsoleView *console = signInAsDemo();
    QVERIFY(console);
    QVERIFY(loaded.wait(10000));

    // The heading counts rows, e.g. "Registered Tools (4)" for the built-in list, "(0)" for an
    // empty one.
    QCOMPARE(console->toolHeading()->text(), QStringLiteral("Registered Tools (%1)").arg(names.size()));
    QCOMPARE(m_store->showsBuiltInTools(), builtIn);
    QCOMPARE(console->builtInToolsLine()->isVisible(), builtIn);
    // The line's text is checked in every row, even when it is hidden.
    QCOMPARE(console->builtInToolsLine()->text(),
        QStringLiteral("Showing the built-in tool list: the tools host could not be reached."));
    QCOMPARE(console->builtInToolsLine()->palette().color(QPalette::WindowText), Style::secondaryLabel());
    QAbstractItemModel *model = console->toolList()->model();
    QStringList shown;
    for (int row = 0; row < model->rowCount(); ++row)
        shown.append(model->index(row, 0).data(Qt::DisplayRole).toString());
    QCOMPARE(shown, names);
    // An empty list shrinks to zero height; otherwise the last row's bottom must lie inside the
    // list, so the list grows to its rows instead of scrolling.
    if (names.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(console->toolList()->height(), 0, 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(
            console->toolList()->visualRect(model->index(names.size() - 1, 0)).bottom() < console->toolList()->height(),
            10000); // every row shown without a scroll bar of its own
}

void TestMcpScreens::toolRows_haveDividerUnderEveryRow()
{
    // No tools answer is scripted here; the test only needs whatever list the console ends up
    // showing.
    QSignalSpy loaded(m_store.get(), &McpStore::toolsChanged);
    McpConsoleView *console = signInAsDemo();
    QVERIFY(console);
    QVERIFY(loaded.wait(10000));
    QListView *list = console->toolList();
    // Waits for the list and its card to finish growing before sampling pixels.
    QTRY_VERIFY_WITH_TIMEOUT(list->height() > 0, 10000);
    // The list and then its card grow to the rows over a few turns of layout: look once
    // every row has room and the card shows all of the list.
    QTRY_VERIFY_WITH_TIMEOUT(
        list->visualRect(list->model()->index(list->model()->rowCount() - 1, 0)).bottom() < list->height()
            && list->visibleRegion().boundingRect().height() == list->height(),
        10000);
    QCoreApplication::processEvents();

    // The rows draw on the card behind them: look at the page as shown.
    const QImage image = console->grab().toImage();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        const QPoint bottom
            = list->viewport()->mapTo(console, QPoint(rect.right() - 2, rect.bottom())); // right of every text
        const QColor divider = image.pixelColor(bottom);
        const QColor above = image.pixelColor(bottom - QPoint(0, 2));
        // The divider pixel must be more than 10 grey levels darker than the pixel two rows above:
        // with 250 above, it must be below 240.
        QVERIFY2(qGray(divider.rgb()) + 10 < qGray(above.rgb()),
            qPrintable(QStringLiteral("row %1: %2 vs %3").arg(row).arg(divider.name(), above.name())));
    }
}

void TestMcpScreens::toolList_reloadsEachTimeConsoleIsShown()
{
    QVERIFY(signInAsDemo());
    // Sign out and sign in again must fetch the list a second time.
    QVERIFY(waitForRequests(toolsPath, 1));
    QTest::mouseClick(consolePage()->signOutButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(signInPage(), 10000);
    QVERIFY(signInAsDemo());
    QVERIFY(waitForRequests(toolsPath, 2));
    const RecordedRequest request = m_host->requestsTo(toolsPath).last();
    QCOMPARE(request.method, QByteArray("GET"));
    // The tool list asks for JSON explicitly.
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
}

void TestMcpScreens::toolList_requestedAsTheConsoleIsMadeAndOnce()
{
    // The request travels while the console is built: it is out before the console is
    // first shown, and that showing asks for nothing more.
    m_host->answer("GET", toolsPath, json(200, R"([{"name": "estate.read", "description": "Reads"}])").untilReleased());
    // Records, for each showing of a console, whether it was loading at that moment.
    const WidgetProbe::LoadAtShowing<McpConsoleView> showings;
    McpConsoleView *console = signInAsDemo();
    // One showing, already loading: the request left while the console was built.
    QCOMPARE(showings.loading, QList<bool>({true}));
    QVERIFY(console);
    // One held reply proves the request reached the host.
    QTRY_COMPARE_WITH_TIMEOUT(m_host->heldCount(), 1, 10000);
    QCOMPARE(m_host->release(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!console->loadingRow()->isLoading(), 10000);
    // Building and showing together sent a single request.
    QCOMPARE(m_host->requestsTo(toolsPath).size(), 1);
}

void TestMcpScreens::signOut_keepsInstructionResultAndAddress()
{
    // Only "result" is present, which the store accepts as the result text.
    m_host->answer("POST", executePath, json(200, R"({"result": "kept"})"));
    McpConsoleView *console = signInAsDemo();
    QVERIFY(console);
    QTest::keyClicks(console->editor(), QStringLiteral("keep me"));
    QTest::mouseClick(console->executeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(console->resultCard()->isVisible(), 10000);

    QTest::mouseClick(console->signOutButton(), Qt::LeftButton);
    PortalSignInView *page = signInPage();
    QVERIFY(page);
    // Signing out clears the store's signed-in state and leaves both sign-in fields empty.
    QCOMPARE(m_store->isSignedIn(), false);
    QCOMPARE(page->emailField()->text(), QString());
    QCOMPARE(page->passwordField()->text(), QString());

    // Back in at once with everything as it was.
    McpConsoleView *again = signInAsDemo();
    QVERIFY(again);
    // The instruction, the result and the run button come back unchanged after signing in again.
    QCOMPARE(McpConsoleView::typedText(again->editor()), QStringLiteral("keep me"));
    // isVisibleTo checks the card relative to the page itself, whatever the page's own visibility.
    QVERIFY(again->resultCard()->isVisibleTo(again));
    QCOMPARE(again->resultView()->toPlainText(), QStringLiteral("kept"));
    QCOMPARE(again->emailLabel()->text(), m_store->currentEmail());
    QVERIFY(again->executeButton()->isEnabled());
}

void TestMcpScreens::consoleLeavingMidLoad_publishesBuiltInList()
{
    // Held so the list is still loading when the console is left.
    m_host->answer(
        "GET", toolsPath, json(200, R"({"tools": [{"name": "late", "description": "too late"}]})").untilReleased());
    // QPointer becomes null once the console is destroyed after sign-out.
    QPointer<McpConsoleView> console = signInAsDemo();
    QVERIFY(console);
    QVERIFY(waitForRequests(toolsPath, 1));

    // Spied only after the request is out, so it counts just what leaving publishes.
    QSignalSpy loaded(m_store.get(), &McpStore::toolsChanged);
    QTest::mouseClick(console->signOutButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(console.isNull(), 10000);
    // Leaving mid-load publishes once, and what it publishes is the built-in list.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);
    QCOMPARE(m_store->tools(), McpToolItem::builtIn());
    QVERIFY(signInPage());
    // Abandoned, not outrun: the client closed the connection, so the answer has nowhere to go.
    QTRY_VERIFY_WITH_TIMEOUT(m_host->requestsTo(toolsPath).last().closedByClient, 10000);
    // Nothing is left to deliver because the connection is already closed, and the store still
    // holds the built-in list.
    QCOMPARE(m_host->release(), 0);
    QCOMPARE(m_store->tools(), McpToolItem::builtIn());
}

QTEST_MAIN(TestMcpScreens)
#include "tst_mcpscreens.moc"
