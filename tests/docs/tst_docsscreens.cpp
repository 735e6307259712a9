/*
 * A Qt Test suite that drives the documentation screens through real widgets: the sign-in page,
 * the catalogue browser and the document page. Before each test function and each data row, `init`
 * builds a fresh local test host, attestation helper, store and root view, and `cleanup` tears
 * them down in reverse order. By default the host answers the catalogue path with 503, so the four
 * built-in entries show unless a test sets another answer. Tests act with mouse and key events and
 * read the browser through its model's key role. They also count, queue or hold requests at the
 * host to check when and how often the catalogue loads, and they wait for asynchronous results
 * with timed QTRY checks.
 */
#include "platform/AccountSignIn.h"
#include "platform/HttpClient.h"
#include "platform/Preferences.h"
#include "portals/docs/DocDetailView.h"
#include "portals/docs/DocsBrowserView.h"
#include "portals/docs/DocsLoginView.h"
#include "portals/docs/DocsRootView.h"
#include "portals/docs/DocsStore.h"
#include "support/FakeAccountSignIn.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"
#include "support/WidgetProbe.h"
#include "ui/ActivitySpinner.h"
#include "ui/LoadingRow.h"
#include "ui/MarkdownView.h"
#include "ui/NavigationStack.h"
#include "ui/RowListView.h"
#include "ui/Style.h"

#include <QApplication>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUuid>

#include <memory>

namespace {

// Catalogue path used both to script the host's answers and to count requests. Every load-count
// check depends on it being the path the store asks for.
const QString catalogue = QStringLiteral("/api/docs/list");

// Wraps an array of document objects in the `{"docs": [...]}` envelope the catalogue answer uses.
// An empty array gives an empty catalogue.
TestAnswer docsAnswer(const QJsonArray &docs)
{
    return TestAnswer::json(QJsonObject {{"docs", docs}});
}

// Keys of the rows the browser's model holds, in row order, so comparisons check order as well as
// content. The list is empty while nothing is loaded or nothing matches.
QStringList shownIds(DocsBrowserView *browser)
{
    QStringList ids;
    // The model is read directly rather than the painted list, so rows scrolled out of sight still
    // count.
    const auto *model = browser->model();
    for (int row = 0; row < model->rowCount(); ++row)
        ids.append(model->index(row).data(RowListModel::KeyRole).toString());
    return ids;
}

} // namespace

class TestDocsScreens final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase once, and it calls init and cleanup around every test function
    // and every data row, so each row starts from a new host, store and root view.
    void initTestCase();
    void init();
    void cleanup();

    void signInActions_data();
    void signInActions();
    void signIn_readerAddressIsASetting();
    void accountButton_leftOutWithoutProvider();
    void signInFields_emptyEachTimeCreated();
    void browser_showsTitleCategoryAndOptionalSummary();
    void search_data();
    void search();
    void openingADocument_showsComposedBodyAndComingBackReloads();
    void documentHeading_showsTheTitleAsSent_data();
    void documentHeading_showsTheTitleAsSent();
    void signOutThenDemo_showsPreviousSearchAtOnce();
    void browserGoneMidLoad_publishesBuiltInCatalogue();
    void largeCatalogue_filteredInBackgroundLikeThePlainFilter();
    void stalledHost_showsLoadingRowUntilTheAnswer();
    void demo_catalogueRequestedAsTheScreenIsMadeAndOnce();
    void keyboard_findClearAndReload();
    void builtInCatalogue_saysSoUntilTheHostAnswers();
    void searchWithoutMatches_saysSoAndClears();
    void escapeInADocument_goesBack();

private:
    // Rebuilds only the root view. It is called from init and again mid-test after the account
    // provider changes, because the login page reads that setting when it is built.
    void buildRoot();
    DocsLoginView *login() const;
    DocsBrowserView *browser() const;
    // Returns the browser that the demo sign-in leads to, or null when the login page is not the
    // current page.
    DocsBrowserView *signInAsDemo();
    void clickRow(DocsBrowserView *view, const QString &id);

    // The host is made first and released last, because the attestation helper and the store are
    // both built from its base URL.
    std::unique_ptr<TestHost> m_host;
    // A plain member that lives across all tests. init therefore resets its outcome, holding flag
    // and recorded requests every time.
    FakeAccountSignIn m_account;
    std::unique_ptr<TestAttest> m_attest;
    // The store outlives each root view built over it. This is how kept search text and kept
    // documents carry over a sign-out in the tests that check them.
    std::unique_ptr<DocsStore> m_store;
    std::unique_ptr<DocsRootView> m_root;
};

void TestDocsScreens::initTestCase()
{
    // Test mode sends standard locations to test-only directories. The organisation and
    // application names set next separate this suite's stored settings from other programs.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("qel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_docsscreens"));
    Style::applyApplicationStyle();
}

void TestDocsScreens::init()
{
    m_host = std::make_unique<TestHost>();
    QVERIFY(m_host->start());
    // Later answer() calls for the same method and path replace this one, which is how individual
    // tests swap in their own catalogue.
    m_host->answer("GET", catalogue, TestAnswer {503, {}, {}}); // built-in catalogue unless a test says otherwise
    m_attest = std::make_unique<TestAttest>(m_host->baseUrl(), QStringLiteral("X-Docs-Attestation"));
    // Every test starts with the fake device reporting no attestation support.
    m_attest->device.supported = false;
    // The Documentation role is mapped to the test host's URL, so every catalogue request the
    // store makes lands on m_host and can be counted or held.
    m_store = std::make_unique<DocsStore>(HostConfig({{HostConfig::Role::Documentation, m_host->baseUrl()}}),
        &HttpClient::shared(), m_attest->client.get());
    // The fake sign-in succeeds and replies at once. Its request log is emptied so signInActions
    // can expect exactly one request.
    m_account.outcome = true;
    m_account.holdRequests = false;
    m_account.requests.clear();
    // Registering the fake provider is what makes the login page offer an account button;
    // accountButton_leftOutWithoutProvider shows the opposite case.
    AccountSignIn::setConfigured(&m_account);
    buildRoot();
}

void TestDocsScreens::cleanup()
{
    // The root is destroyed and pending deferred deletes are flushed before the store goes.
    // Widgets scheduled for deleteLater still refer to the store and must be gone first.
    m_root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_store.reset();
    m_attest.reset();
    m_host.reset();
    // The provider registration and the reader-address preference are global. Clearing them keeps
    // one test's settings out of the next.
    AccountSignIn::setConfigured(nullptr);
    Preferences::remove(QLatin1String(DocsLoginView::readerKey));
}

void TestDocsScreens::buildRoot()
{
    // The old root goes before the new one is made, so two root windows never exist at once and
    // currentPage always refers to the new stack.
    m_root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_root = std::make_unique<DocsRootView>(*m_store);
    // A fixed size keeps row geometry stable, because the tests click row centres and compare row
    // heights.
    m_root->resize(520, 740);
    m_root->show();
    // Clicks and visualRect need a laid-out, exposed window.
    QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
}

DocsLoginView *TestDocsScreens::login() const
{
    // Returns null when the top page is some other type. Tests use that to assert which screen is
    // showing.
    return qobject_cast<DocsLoginView *>(m_root->stack()->currentPage());
}

DocsBrowserView *TestDocsScreens::browser() const
{
    return qobject_cast<DocsBrowserView *>(m_root->stack()->currentPage());
}

DocsBrowserView *TestDocsScreens::signInAsDemo()
{
    DocsLoginView *view = login();
    if (!view)
        return nullptr;
    // The click is handled before the next line runs, so the browser is already the current page
    // when it is fetched.
    QTest::mouseClick(view->demoButton(), Qt::LeftButton);
    return browser();
}

void TestDocsScreens::clickRow(DocsBrowserView *view, const QString &id)
{
    // rowOfKey returns a negative value for an unknown key, and the check reports the missing id
    // in its message.
    const int row = view->model()->rowOfKey(id);
    QVERIFY2(row >= 0, qPrintable(id));
    // An empty rect would leave nowhere to click, for example when the row has no geometry yet.
    const QRect rect = view->list()->visualRect(view->model()->index(row));
    QVERIFY(!rect.isEmpty());
    // The click goes to the viewport, which is the widget that receives mouse input for item
    // views, at the row's centre.
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, rect.center());
}

// Covers each way to sign in. Typed email text is kept exactly, with spaces and case intact. An
// empty field falls back to a default reader address, and the password never affects the result.
// The demo and account buttons ignore whatever is typed.
void TestDocsScreens::signInActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("typedEmail");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<QString>("expectedEmail");

    // clang-format off
    QTest::newRow("Sign In with an empty field gives the default reader")
        << "Sign In" << "" << "" << "reader@qel-halden.com";
    QTest::newRow("Sign In keeps the typed text verbatim")
        << "Sign In" << "  Ana.Lyst@Example.ORG " << "" << "  Ana.Lyst@Example.ORG ";
    QTest::newRow("Sign In keeps text that is no address")
        << "Sign In" << "not an address" << "x" << "not an address";
    QTest::newRow("Sign In does not read the password")
        << "Sign In" << "" << "anything at all" << "reader@qel-halden.com";
    QTest::newRow("Use Demo Reader gives the analyst, whatever is typed")
        << "Use Demo Reader" << "someone@example.org" << "pw" << "analyst@qel-halden.com";
    QTest::newRow("platform account gives the account address")
        << "account" << "someone@example.org" << "" << "account@qel-halden.com";
    // clang-format on
}

void TestDocsScreens::signInActions()
{
    QFETCH(QString, action);
    QFETCH(QString, typedEmail);
    QFETCH(QString, typedPassword);
    QFETCH(QString, expectedEmail);

    DocsLoginView *view = login();
    QVERIFY(view);
    QTest::keyClicks(view->emailField(), typedEmail);
    QTest::keyClicks(view->passwordField(), typedPassword);
    QCOMPARE(view->emailField()->text(), typedEmail);

    // The nested conditional maps the action name to its button. Any other name, here "account",
    // falls through to the account button, whose label this test does not check.
    QPushButton *button = action == QLatin1String("Sign In") ? view->primaryButton()
        : action == QLatin1String("Use Demo Reader")         ? view->demoButton()
                                                             : view->accountButton();
    QVERIFY(button);
    if (action != QLatin1String("account"))
        QCOMPARE(button->text(), action);
    QTest::mouseClick(button, Qt::LeftButton);

    // Signing in must also switch the root to its main page with a browser on top.
    QCOMPARE(m_store->currentEmail(), expectedEmail);
    QVERIFY(m_store->isSignedIn());
    QVERIFY(m_root->isShowingMain());
    QVERIFY(browser());
    // An account sign-in makes exactly one request, asking for full name and then email, in that
    // order.
    if (action == QLatin1String("account")) {
        QCOMPARE(m_account.requests.size(), 1);
        QCOMPARE(m_account.requests.first(),
            (QList<AccountSignIn::Scope> {AccountSignIn::Scope::FullName, AccountSignIn::Scope::Email}));
    }
}

void TestDocsScreens::signIn_readerAddressIsASetting()
{
    // A reader address stored under readerKey replaces the built-in default when the email field
    // is left empty.
    Preferences::setText(QLatin1String(DocsLoginView::readerKey), QStringLiteral("desk@example.org"));
    QTest::mouseClick(login()->primaryButton(), Qt::LeftButton);
    QCOMPARE(m_store->currentEmail(), QStringLiteral("desk@example.org"));
}

void TestDocsScreens::accountButton_leftOutWithoutProvider()
{
    QPushButton *account = login()->accountButton();
    QVERIFY(account);
    // The account button has a fixed height of 44 pixels.
    QCOMPARE(account->height(), 44);

    // With no provider registered, the rebuilt login page has no account button at all (a null
    // pointer, not just a hidden button), while the other two buttons stay visible.
    AccountSignIn::setConfigured(nullptr);
    buildRoot();
    QVERIFY(login());
    QVERIFY(!login()->accountButton());
    // Nothing else is left out.
    QVERIFY(login()->primaryButton()->isVisible());
    QVERIFY(login()->demoButton()->isVisible());
}

// Each new login page starts with empty fields, even after text was typed into an earlier one.
void TestDocsScreens::signInFields_emptyEachTimeCreated()
{
    DocsLoginView *first = login();
    QCOMPARE(first->emailField()->placeholderText(), QStringLiteral("Reader Email"));
    QCOMPARE(first->passwordField()->placeholderText(), QStringLiteral("Password"));
    QCOMPARE(first->passwordField()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(first->emailField(), QStringLiteral("a@example.org"));
    QTest::keyClicks(first->passwordField(), QStringLiteral("secret"));
    QTest::mouseClick(first->primaryButton(), Qt::LeftButton);
    QVERIFY(browser());

    // Signing out clears the signed-in state and puts a new login page on top.
    QTest::mouseClick(browser()->signOutButton(), Qt::LeftButton);
    QVERIFY(!m_store->isSignedIn());
    DocsLoginView *second = login();
    QVERIFY(second);
    QVERIFY(second->emailField()->text().isEmpty());
    QVERIFY(second->passwordField()->text().isEmpty());
    // Signing out keeps the address.
    QCOMPARE(m_store->currentEmail(), QStringLiteral("a@example.org"));
}

void TestDocsScreens::browser_showsTitleCategoryAndOptionalSummary()
{
    // Two documents, one without a summary. The browser's display text joins title, category and
    // summary with newlines and drops the summary line when it is absent, which gives
    // "Alpha\nSOP\nFirst one" against "Beta\nProcess".
    m_host->answer("GET", catalogue,
        docsAnswer({QJsonObject {{"id", "a"}, {"title", "Alpha"}, {"category", "SOP"}, {"summary", "First one"}},
            QJsonObject {{"id", "b"}, {"title", "Beta"}, {"category", "Process"}}}));
    DocsBrowserView *view = signInAsDemo();
    QVERIFY(view);
    QCOMPARE(m_root->stack()->title(), QStringLiteral("Docs"));
    QCOMPARE(view->signOutButton()->text(), QStringLiteral("Sign Out"));
    QVERIFY(view->signOutButton()->isVisible());
    QCOMPARE(view->searchField()->placeholderText(), QStringLiteral("Search documentation..."));
    QVERIFY(WidgetProbe::label(view, QStringLiteral("Estate Documentation")));

    // The catalogue arrives asynchronously, so the check polls for up to 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view), (QStringList {"a", "b"}), 10000);
    const QModelIndex first = view->model()->index(0);
    const QModelIndex second = view->model()->index(1);
    QCOMPARE(first.data(Qt::DisplayRole).toString(), QStringLiteral("Alpha\nSOP\nFirst one"));
    QCOMPARE(second.data(Qt::DisplayRole).toString(), QStringLiteral("Beta\nProcess"));
    // Each row also carries styled lines: a headline title, a blue caption for the category and a
    // secondary-colour subheadline for the summary.
    const RowLines lines = first.data(RowListModel::LinesRole).value<RowLines>();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).style, Style::TextStyle::Headline);
    QCOMPARE(lines.at(1).style, Style::TextStyle::Caption);
    QCOMPARE(lines.at(1).color, Style::blue());
    QCOMPARE(lines.at(2).style, Style::TextStyle::Subheadline);
    QCOMPARE(lines.at(2).color, Style::secondaryLabel());
    // A row with two lines is shorter than one with three.
    QVERIFY(view->list()->visualRect(second).height() < view->list()->visualRect(first).height());
}

// These run against the four built-in entries. "ARGO" here and "argo" in other tests both keep
// only ESTATE.md, so the match ignores case. A query of a single space keeps all four entries.
void TestDocsScreens::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expectedIds");

    // clang-format off
    QTest::newRow("ARGO keeps ESTATE.md")       << "ARGO"           << QStringList{"ESTATE.md"};
    QTest::newRow("Infrastructure keeps nothing") << "Infrastructure" << QStringList();
    QTest::newRow("a single blank")             << " "              << QStringList{"AGENTS.md", "ESTATE.md", "PROCESS.md", "WEB_STANDARDS.md"};
    // clang-format on
}

void TestDocsScreens::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expectedIds);

    DocsBrowserView *view = signInAsDemo();
    QVERIFY(view);
    // The default 503 answer means the built-in catalogue is what loads.
    QTRY_COMPARE_WITH_TIMEOUT(
        shownIds(view), (QStringList {"AGENTS.md", "ESTATE.md", "PROCESS.md", "WEB_STANDARDS.md"}), 10000);
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), query);
    // The store records the query exactly as typed. With a small catalogue the filtered rows are
    // already in place when keyClicks returns, so no polling is needed.
    QCOMPARE(m_store->searchQuery(), query);
    QCOMPARE(shownIds(view), expectedIds);

    // Clearing the field shows everything again.
    view->searchField()->selectAll();
    QTest::keyClick(view->searchField(), Qt::Key_Backspace);
    QCOMPARE(m_store->searchQuery(), QString());
    QCOMPARE(shownIds(view).size(), 4);
}

void TestDocsScreens::openingADocument_showsComposedBodyAndComingBackReloads()
{
    DocsBrowserView *view = signInAsDemo();
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view).size(), 4, 10000);
    // By the time the list is full, exactly one catalogue request has reached the host.
    QTRY_COMPARE_WITH_TIMEOUT(m_host->requestsTo(catalogue).size(), 1, 10000);

    // Opening a row pushes a detail page. The stack grows to depth 2, the stack title goes blank
    // and the back button appears.
    clickRow(view, QStringLiteral("PROCESS.md"));
    auto *detail = qobject_cast<DocDetailView *>(m_root->stack()->currentPage());
    QVERIFY(detail);
    QCOMPARE(m_root->stack()->depth(), 2);
    QVERIFY(m_root->stack()->title().isEmpty());
    QVERIFY(m_root->stack()->backButton()->isVisible());
    QCOMPARE(detail->titleLabel()->text(), QStringLiteral("Defined Processes (CMM Level 3)"));
    QCOMPARE(detail->categoryTag()->text(), QStringLiteral("Process"));
    // The body fills in asynchronously. Its heading is the document title, and its markdown text
    // holds two paragraphs separated by a blank line.
    QTRY_COMPARE_WITH_TIMEOUT(
        detail->bodyView()->headingText(), QStringLiteral("Defined Processes (CMM Level 3)"), 10000);
    QCOMPARE(detail->bodyView()->markdownText(),
        QStringLiteral("Official procedure from 127.0.0.1.\n\nCryptographically verified and estate-audited."));
    QCOMPARE(m_store->selectedDoc()->id, QStringLiteral("PROCESS.md"));
    // The title becomes the first block of the rendered document, as a level-1 heading. The body
    // text itself uses a monospaced font.
    const QTextBlock heading = detail->bodyView()->document()->firstBlock();
    QCOMPARE(heading.text(), QStringLiteral("Defined Processes (CMM Level 3)"));
    QCOMPARE(heading.blockFormat().headingLevel(), 1);
    QVERIFY(WidgetProbe::isMonospaced(detail->bodyView()->font()));
    QVERIFY(detail->bodyView()->isVisible());
    // All of the text has room: the page scrolls, not the text.
    QTRY_VERIFY_WITH_TIMEOUT(
        detail->bodyView()->height() >= detail->bodyView()->heightForWidth(detail->bodyView()->width()), 5000);

    // Going back pops to the same browser instance rather than a rebuilt one. Showing it again
    // sends a second catalogue request.
    QTest::mouseClick(m_root->stack()->backButton(), Qt::LeftButton);
    QCOMPARE(m_root->stack()->depth(), 1);
    QCOMPARE(browser(), view);
    // Shown again: the catalogue is loaded again.
    QTRY_COMPARE_WITH_TIMEOUT(m_host->requestsTo(catalogue).size(), 2, 10000);
}

// Titles containing markdown syntax: a link, an image, emphasis, an entity, backslash escapes and
// heading marks. Each must appear literally, never as formatting.
void TestDocsScreens::documentHeading_showsTheTitleAsSent_data()
{
    QTest::addColumn<QString>("title");
    // clang-format off
    QTest::newRow("plain")            << QStringLiteral("Defined Processes (CMM Level 3)");
    QTest::newRow("link")             << QStringLiteral("[Runbook](https://evil.example)");
    QTest::newRow("image")            << QStringLiteral("![diagram](x.png)");
    QTest::newRow("emphasis")         << QStringLiteral("*nix tools*");
    QTest::newRow("entity")           << QStringLiteral("&copy; notice");
    QTest::newRow("backslash escape") << QStringLiteral("C:\\Temp\\*.log");
    QTest::newRow("heading marks")    << QStringLiteral("## not smaller");
    // clang-format on
}

// The title comes from the host: the body's heading shows it exactly as sent, as a heading in the
// interface's title font, and the sentences after it keep their blank lines.
void TestDocsScreens::documentHeading_showsTheTitleAsSent()
{
    QFETCH(QString, title);
    m_host->answer("GET", catalogue,
        docsAnswer(QJsonArray {QJsonObject {{"id", "RUNBOOK.md"}, {"title", title}, {"category", "SOP"}}}));
    DocsBrowserView *view = signInAsDemo();
    QVERIFY(view);
    // The one-entry catalogue replaces the built-in one for this row.
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view), QStringList {QStringLiteral("RUNBOOK.md")}, 10000);
    clickRow(view, QStringLiteral("RUNBOOK.md"));
    auto *detail = qobject_cast<DocDetailView *>(m_root->stack()->currentPage());
    QVERIFY(detail);
    QTextDocument *document = detail->bodyView()->document();
    // The final sentence appearing in the document shows the body has finished rendering.
    QTRY_VERIFY_WITH_TIMEOUT(document->toPlainText().contains(QStringLiteral("estate-audited")), 10000);

    const QTextBlock heading = document->firstBlock();
    QCOMPARE(heading.text(), title);
    QCOMPARE(heading.blockFormat().headingLevel(), 1);
    // The plain text has no empty lines between blocks, so the blank lines checked further down
    // come from block spacing in the layout, not from empty paragraphs.
    QCOMPARE(document->toPlainText(),
        title + QStringLiteral("\nOfficial procedure from 127.0.0.1.\nCryptographically verified and estate-audited."));
    // Every fragment of the heading is checked, so no part of the title may turn into a link, an
    // image or italics.
    for (QTextBlock::iterator it = heading.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        QVERIFY(!format.isAnchor());
        QVERIFY(!format.isImageFormat());
        QVERIFY(!format.fontItalic());
        // The interface's face at the title size, not the body's monospaced one.
        QCOMPARE(QFontInfo(format.font()).pixelSize(), 24);
        QVERIFY(format.font().bold());
        QVERIFY(!WidgetProbe::isMonospaced(format.font()));
    }

    // Each sentence stands a blank line below what comes before it, as in the composed text.
    QVERIFY(document->size().height() > 0); // laid out
    // One line of the body font counts as a blank line.
    const int blankLine = QFontMetrics(detail->bodyView()->font()).lineSpacing();
    // For each pair of adjacent blocks, the gap is the next block's top minus the bottom of the
    // one above. A 1-pixel allowance absorbs rounding: with a line spacing of 17, any gap of 16 or
    // more passes.
    for (QTextBlock block = heading; block.next().isValid(); block = block.next()) {
        const QTextLayout *above = block.layout();
        const qreal gap
            = block.next().layout()->position().y() - above->position().y() - above->boundingRect().height();
        QVERIFY2(gap >= blankLine - 1, qPrintable(QStringLiteral("%1 < %2").arg(gap).arg(blankLine)));
    }
}

void TestDocsScreens::signOutThenDemo_showsPreviousSearchAtOnce()
{
    DocsBrowserView *view = signInAsDemo();
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view).size(), 4, 10000);
    QTest::keyClicks(view->searchField(), QStringLiteral("argo"));
    QCOMPARE(shownIds(view), QStringList {"ESTATE.md"});
    // One request has been made before signing out, so the count after signing back in shows a
    // fresh load.
    QTRY_COMPARE_WITH_TIMEOUT(m_host->requestsTo(catalogue).size(), 1, 10000);

    QTest::mouseClick(view->signOutButton(), Qt::LeftButton);
    QVERIFY(login());

    // From now on the host holds its answer: what shows at once is the kept state.
    m_host->answer("GET", catalogue, docsAnswer({}).untilReleased());
    QTest::mouseClick(login()->demoButton(), Qt::LeftButton);
    DocsBrowserView *again = browser();
    QVERIFY(again);
    // A new browser instance is built, yet it opens with the earlier query and its filtered row
    // already showing.
    QVERIFY(again != view);
    QCOMPARE(again->searchField()->text(), QStringLiteral("argo"));
    QCOMPARE(shownIds(again), QStringList {"ESTATE.md"});
    // ...and then it reloads.
    QTRY_COMPARE_WITH_TIMEOUT(m_host->requestsTo(catalogue).size(), 2, 10000);
}

void TestDocsScreens::browserGoneMidLoad_publishesBuiltInCatalogue()
{
    // enqueue supplies a single answer that is used up by this direct load. The store then holds
    // one document from the host.
    m_host->enqueue(
        "GET", catalogue, docsAnswer({QJsonObject {{"id", "server"}, {"title", "Server"}, {"category", "SOP"}}}));
    // load returns a task that is waited for here, before any screen asks for anything.
    QVERIFY(TestTasks::waitFor(m_store->load()));
    QCOMPARE(m_store->docs().size(), 1);

    m_host->answer("GET", catalogue,
        docsAnswer({QJsonObject {{"id", "late"}, {"title", "Late"}, {"category", "SOP"}}}).untilReleased());
    // The spy waits until the held catalogue request has actually reached the host, so signing out
    // happens mid-load.
    QSignalSpy received(m_host.get(), &TestHost::requestReceived);
    // QPointer turns null once the browser is destroyed, which is how the sign-out's teardown is
    // observed.
    QPointer<DocsBrowserView> view = signInAsDemo();
    QVERIFY(view);
    QVERIFY(received.wait(10000));

    QTest::mouseClick(view->signOutButton(), Qt::LeftButton);
    QVERIFY(login());
    QTRY_VERIFY_WITH_TIMEOUT(!view, 10000);
    // When its browser is gone mid-load, the store publishes the built-in catalogue instead of
    // keeping the document it loaded earlier.
    QTRY_COMPARE_WITH_TIMEOUT(m_store->docs(), DocsStore::builtInCatalogue(), 10000);
    // The request was abandoned, not merely outrun: the client closed its connection.
    QTRY_VERIFY_WITH_TIMEOUT(m_host->requestsTo(catalogue).last().closedByClient, 10000);
    // release reports how many held answers it sent. It returns 0 because the abandoned request is
    // no longer waiting, and the late answer never changes the store.
    QCOMPARE(m_host->release(), 0);
    QCOMPARE(m_store->docs(), DocsStore::builtInCatalogue());
}

void TestDocsScreens::stalledHost_showsLoadingRowUntilTheAnswer()
{
    // A host that takes its time: until it answers there is one "Loading…" row.
    m_host->answer("GET", catalogue,
        docsAnswer({QJsonObject {{"id", "RUNBOOK.md"}, {"title", "Runbook"}, {"category", "Ops"}}}).untilReleased());
    DocsBrowserView *view = signInAsDemo();
    QVERIFY(view);
    // While the model is empty and the request is held, the loading row shows its label, an
    // accessible name with the same text and a visible spinner.
    QVERIFY(view->loadingRow()->isVisible());
    QCOMPARE(view->loadingRow()->label()->text(), QStringLiteral("Loading…"));
    QCOMPARE(view->loadingRow()->accessibleName(), QStringLiteral("Loading…"));
    QVERIFY(view->loadingRow()->findChild<ActivitySpinner *>()->isVisible());
    QCOMPARE(view->model()->rowCount(), 0);

    // heldCount reaching 1 means the request is waiting at the host. The model stays empty until
    // release sends the answer.
    QTRY_COMPARE_WITH_TIMEOUT(m_host->heldCount(), 1, 10000);
    QCOMPARE(view->model()->rowCount(), 0);
    QCOMPARE(m_host->release(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view), QStringList {"RUNBOOK.md"}, 10000);
    QVERIFY(!view->loadingRow()->isVisible());

    // A reload over a list that has rows keeps them and shows no loading row.
    QTest::mouseClick(view->signOutButton(), Qt::LeftButton);
    // Signing in again reloads over rows the store kept: isLoading is true, but the loading row
    // stays hidden and the old row stays on show.
    view = signInAsDemo();
    QVERIFY(view);
    QCOMPARE(shownIds(view), QStringList {"RUNBOOK.md"});
    QVERIFY(view->loadingRow()->isLoading());
    QVERIFY(!view->loadingRow()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(m_host->heldCount(), 1, 10000);
    QCOMPARE(m_host->release(), 1);
    // After release the loading state ends.
    QTRY_VERIFY_WITH_TIMEOUT(!view->loadingRow()->isLoading(), 10000);
}

void TestDocsScreens::demo_catalogueRequestedAsTheScreenIsMadeAndOnce()
{
    // The request travels while the catalogue screen is built: it is out before the screen
    // is first shown, and that showing asks for nothing more.
    m_host->answer("GET", catalogue,
        docsAnswer({QJsonObject {{"id", "RUNBOOK.md"}, {"title", "Runbook"}, {"category", "Ops"}}}).untilReleased());
    // The probe records whether each browser was already loading when it was shown. A single true
    // entry means the request left before the first showing, and no later showing added a request.
    const WidgetProbe::LoadAtShowing<DocsBrowserView> showings;
    DocsBrowserView *view = signInAsDemo();
    QCOMPARE(showings.loading, QList<bool>({true}));
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(m_host->heldCount(), 1, 10000);
    QCOMPARE(m_host->release(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view), QStringList {"RUNBOOK.md"}, 10000);
    // Once the answer is in, the host has still seen exactly one catalogue request.
    QCOMPARE(m_host->requestsTo(catalogue).size(), 1);
}

void TestDocsScreens::keyboard_findClearAndReload()
{
    DocsBrowserView *view = signInAsDemo();
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view).size(), 4, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_host->requestsTo(catalogue).size(), 1, 10000);
    // Keyboard shortcuts only fire in the active window, so the root is activated before keys are
    // sent.
    QApplication::setActiveWindow(m_root.get());
    QVERIFY(QTest::qWaitForWindowActive(m_root.get()));
    // The search field's tooltip names the platform's Find shortcut, in native text.
    QVERIFY(
        view->searchField()->toolTip().contains(QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText)));

    // Ctrl+F from the list puts the caret in the search field.
    view->list()->setFocus();
    // The Find sequence sent to the list moves focus to the search field.
    QTest::keySequence(view->list(), QKeySequence::Find);
    QVERIFY(view->searchField()->hasFocus());
    QTest::keyClicks(view->searchField(), QStringLiteral("argo"));
    QCOMPARE(shownIds(view), QStringList {"ESTATE.md"});

    // Escape empties it and the whole catalogue is back.
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    QCOMPARE(view->searchField()->text(), QString());
    QCOMPARE(m_store->searchQuery(), QString());
    QCOMPARE(shownIds(view).size(), 4);

    // F5 and Ctrl+R load the catalogue again, wherever the focus is on the screen.
    QTest::keyClick(view->list(), Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(m_host->requestsTo(catalogue).size(), 2, 10000);
    QTest::keySequence(view->searchField(), QKeySequence(Qt::CTRL | Qt::Key_R));
    QTRY_COMPARE_WITH_TIMEOUT(m_host->requestsTo(catalogue).size(), 3, 10000);
}

void TestDocsScreens::builtInCatalogue_saysSoUntilTheHostAnswers()
{
    // The host fails (503): the four built-in entries, and a muted line that says whose they are.
    DocsBrowserView *view = signInAsDemo();
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view).size(), 4, 10000);
    // With the default 503 answer, the store reports that it is showing the built-in catalogue.
    // The browser shows a line saying so in the secondary label colour.
    QVERIFY(m_store->showsBuiltInCatalogue());
    QVERIFY(view->builtInLine()->isVisible());
    QCOMPARE(view->builtInLine()->text(),
        QStringLiteral("Showing the built-in catalogue: the documentation host could not be reached."));
    QCOMPARE(view->builtInLine()->palette().color(QPalette::WindowText), Style::secondaryLabel());

    // The host's own catalogue takes the line away.
    m_host->answer(
        "GET", catalogue, docsAnswer({QJsonObject {{"id", "RUNBOOK.md"}, {"title", "Runbook"}, {"category", "Ops"}}}));
    QTest::keyClick(view->list(), Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view), QStringList {"RUNBOOK.md"}, 10000);
    QVERIFY(!m_store->showsBuiltInCatalogue());
    QVERIFY(!view->builtInLine()->isVisible());
}

void TestDocsScreens::searchWithoutMatches_saysSoAndClears()
{
    DocsBrowserView *view = signInAsDemo();
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view).size(), 4, 10000);
    QVERIFY(!view->noMatchesRow()->isVisible());
    view->searchField()->setFocus();
    // With no matches the model is empty and a row appears whose text quotes the query in curly
    // quotes; the same text is its accessible name.
    QTest::keyClicks(view->searchField(), QStringLiteral("Infrastructure"));
    QCOMPARE(shownIds(view), QStringList());
    QVERIFY(view->noMatchesRow()->isVisible());
    QCOMPARE(view->noMatchesLine()->text(), QStringLiteral("No documents match \u201cInfrastructure\u201d."));
    QCOMPARE(view->noMatchesRow()->accessibleName(), view->noMatchesLine()->text());

    // The clear button empties the query, restores all four rows, hides the no-matches row and
    // gives focus back to the search field.
    QTest::mouseClick(view->clearSearchButton(), Qt::LeftButton);
    QCOMPARE(m_store->searchQuery(), QString());
    QCOMPARE(shownIds(view).size(), 4);
    QVERIFY(!view->noMatchesRow()->isVisible());
    QVERIFY(view->searchField()->hasFocus());
}

void TestDocsScreens::escapeInADocument_goesBack()
{
    DocsBrowserView *view = signInAsDemo();
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view).size(), 4, 10000);
    QApplication::setActiveWindow(m_root.get());
    QVERIFY(QTest::qWaitForWindowActive(m_root.get()));
    clickRow(view, QStringLiteral("PROCESS.md"));
    auto *detail = qobject_cast<DocDetailView *>(m_root->stack()->currentPage());
    QVERIFY(detail);
    // Escape pressed while the body has focus pops the detail page and returns to the same
    // browser.
    detail->bodyView()->setFocus();
    QTest::keyClick(detail->bodyView(), Qt::Key_Escape);
    QCOMPARE(m_root->stack()->depth(), 1);
    QCOMPARE(browser(), view);
}

// The macro supplies main(). The test function defined after it is still registered, because it is
// declared in the class above.
QTEST_MAIN(TestDocsScreens)
void TestDocsScreens::largeCatalogue_filteredInBackgroundLikeThePlainFilter()
{
    // 500 more documents than backgroundFilterSize. Odd indexes get "Estate" titles and even ones
    // "Argo", with a summary of "Runbook" and three times the index; for i = 3 that is "Estate 3"
    // and "Runbook 9".
    const int count = int(DocsBrowserView::backgroundFilterSize) + 500;
    QJsonArray docs;
    for (int i = 0; i < count; ++i) {
        docs.append(QJsonObject {{"id", QStringLiteral("D%1").arg(i)},
            {"title", QStringLiteral("%1 %2").arg(i % 2 ? "Estate" : "Argo").arg(i)}, {"category", "SOP"},
            {"summary", QStringLiteral("Runbook %1").arg(i * 3)}});
    }
    m_host->answer("GET", catalogue, docsAnswer(docs));
    DocsBrowserView *view = signInAsDemo();
    QVERIFY(view);
    // Loading this many rows gets a longer 20-second wait.
    QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), count, 20000);

    // The expected ids come from running filteredDocs on the store's documents, so the filter used
    // for a large catalogue must give exactly the same rows, in the same order, as that function.
    auto expectedFor = [this](const QString &query) {
        QStringList ids;
        for (const DocItem &doc : ::filteredDocs(m_store->docs(), query))
            ids.append(doc.id);
        return ids;
    };
    view->searchField()->setFocus();
    // Typed fast: earlier keystrokes' filters are overtaken; only the last text's matches show.
    QTest::keyClicks(view->searchField(), QStringLiteral("estate 12"));
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view), expectedFor(QStringLiteral("estate 12")), 20000);
    // Erasing back, one keystroke at a time, each waited for.
    for (const QString &query : {QStringLiteral("estate 1"), QStringLiteral("estate "), QStringLiteral("estate")}) {
        QTest::keyClick(view->searchField(), Qt::Key_Backspace);
        // The store's query changes as soon as the key is handled, even while the shown rows still
        // lag behind.
        QCOMPARE(m_store->searchQuery(), query);
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(view), expectedFor(query), 20000);
    }
    QTest::keyClicks(view->searchField(), QStringLiteral(" 99"));
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(view), expectedFor(QStringLiteral("estate 99")), 20000);
    // Clearing the field brings back every row at once, with no wait.
    view->searchField()->selectAll();
    QTest::keyClick(view->searchField(), Qt::Key_Backspace);
    QCOMPARE(view->model()->rowCount(), count);
}

#include "tst_docsscreens.moc"
