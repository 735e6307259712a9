/*
 * Tests the documentation store against a local test host: how it loads the catalogue over HTTP,
 * when it falls back to the built-in catalogue, how it cancels through a scope object, how
 * overlapping loads resolve and how it composes a document body locally. It also tests the two
 * search paths, the free filteredDocs function and the prepared DocsSearch, for agreement,
 * incremental matching, field boundaries, cancellation and locale-aware folding. Every test
 * function gets a fresh host, attestation fake and store from init, and cleanup destroys them.
 * Load tests script the host's answers per path, wait on the task that load returns, then inspect
 * docs(), signals and the recorded requests.
 */
#include "platform/HttpClient.h"
#include "portals/docs/DocsStore.h"
#include "support/NothingSent.h"
#include "support/RecordIds.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The only path the store requests; requestsTo filters the host's record by it, and every scripted
// answer is keyed on it.
const QString catalogue = QStringLiteral("/api/docs/list");

// Builds one catalogue entry as JSON. An undefined summary leaves the key out, while a default
// QJsonValue writes "summary": null, so the data rows can show that both decode to no summary.
QJsonObject entry(const QString &id, const QString &title, const QString &category, const QJsonValue &summary)
{
    QJsonObject object {{"id", id}, {"title", title}, {"category", category}};
    if (!summary.isUndefined())
        object.insert("summary", summary);
    return object;
}

// Wraps the entries as {"docs":[...]} in compact form, the envelope shape the store decodes into a
// server list.
QByteArray envelope(const QJsonArray &docs)
{
    return QJsonDocument(QJsonObject {{"docs", docs}}).toJson(QJsonDocument::Compact);
}

} // namespace

// Readable failure messages for catalogue comparisons (found by argument lookup).
char *toString(const QList<DocItem> &docs)
{
    QStringList rows;
    for (const DocItem &doc : docs)
        rows.append(QStringLiteral("%1|%2|%3|%4").arg(doc.id, doc.title, doc.category, doc.summary.value_or("<none>")));
    return QTest::toString(rows.join(QLatin1String("; ")));
}

class TestDocsStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs init before and cleanup after every test function, so no host queue, ticket or
    // store state carries over between tests.
    void init();
    void cleanup();

    void builtInCatalogue_hasTheFourEntriesInOrder();
    void load_data();
    void load();
    void load_unreachableHost_publishesBuiltIn();
    void load_urlCannotBeFormed_sendsNothing();
    void load_withoutTicket_sendsAcceptOnly();
    void load_withStoredTicket_sendsAttestationHeader();
    void load_cancelledMidRequest_publishesBuiltIn();
    void load_scopeGoneRightAfterStart_publishesBuiltIn();
    void load_overlapping_lastToFinishWins();
    void load_leavesSelectionSearchAndSignInAlone();
    void loadDocBody_data();
    void loadDocBody();
    void filteredDocs_data();
    void filteredDocs();
    void search_typingOnAndErasing_agreesWithPlainFilter();
    void search_neverMatchesAcrossFields_data();
    void search_neverMatchesAcrossFields();
    void search_cancelled_answersNothing();
    void search_followsTheUsersLanguage_data();
    void search_followsTheUsersLanguage();

private:
    // The store receives a raw pointer to the attestation client, so m_attest must outlive any
    // store this returns, including the local stores some tests build.
    std::unique_ptr<DocsStore> makeStore(const QString &docsBase);

    std::unique_ptr<TestHost> m_host;
    std::unique_ptr<TestAttest> m_attest;
    std::unique_ptr<DocsStore> m_store;
};

void TestDocsStore::init()
{
    m_host = std::make_unique<TestHost>();
    // A failed QVERIFY in init skips the test function, so no test runs without a listening host.
    QVERIFY(m_host->start());
    // The header name given here is the one load_withStoredTicket_sendsAttestationHeader later
    // expects on the request.
    m_attest = std::make_unique<TestAttest>(m_host->baseUrl(), QStringLiteral("X-Docs-Attestation"));
    // No attestation service on this machine: the refresh gives up at once, as in production.
    m_attest->device.supported = false;
    m_store = makeStore(m_host->baseUrl());
}

void TestDocsStore::cleanup()
{
    // The store goes first because it holds the attestation client pointer and may use the host;
    // the host goes last so nothing talks to a closed server.
    m_store.reset();
    m_attest.reset();
    m_host.reset();
}

std::unique_ptr<DocsStore> TestDocsStore::makeStore(const QString &docsBase)
{
    return std::make_unique<DocsStore>(
        HostConfig({{HostConfig::Role::Documentation, docsBase}}), &HttpClient::shared(), m_attest->client.get());
}

void TestDocsStore::builtInCatalogue_hasTheFourEntriesInOrder()
{
    const QList<DocItem> expected {
        {"AGENTS.md", "Estate Session SOP", "SOP",
            QStringLiteral("Defined session rules, ship loop, and read order gate.")},
        {"ESTATE.md", "Estate Hosts & Topology", "Infrastructure",
            QStringLiteral("Mesh addresses, Hetzner fleet, and Cloudflare Argo tunnels.")},
        {"PROCESS.md", "Defined Processes (CMM Level 3)", "Process",
            QStringLiteral("Ship, consolidate, audit, ghost, and spcs runbooks.")},
        {"WEB_STANDARDS.md", "Web and UI Standards", "Standards",
            QStringLiteral("Strict contrast law, token rules, and single-hyphen prose.")},
    };
    // On mismatch the toString overload above prints both lists entry by entry.
    QCOMPARE(DocsStore::builtInCatalogue(), expected);
    // Construction does no I/O and starts empty.
    QVERIFY(m_store->docs().isEmpty());
    // Construction alone must reach the host with no request; docs() being empty shows the
    // built-in list is only published by a load.
    QVERIFY(NothingSent::requestsBeforeProbe(HttpClient::shared(), *m_host).isEmpty());
}

// Pairs a host answer with the list the store should publish. Any malformed entry, wrong field
// type or wrong envelope shape rejects the whole answer in favour of the built-in catalogue, never
// a partial list. For example, the row with one good entry and one lacking "category" still yields
// builtIn. The HTTP status is not consulted when the body decodes: the 500 row gives the three
// server entries. An empty "docs" array publishes an empty list rather than the fallback.
void TestDocsStore::load_data()
{
    QTest::addColumn<TestAnswer>("answer");
    QTest::addColumn<QList<DocItem>>("expected");

    // Undefined makes entry omit the summary key, and a plain QJsonValue() writes null; both rows
    // must decode to nullopt.
    const QJsonValue absent(QJsonValue::Undefined);
    const QByteArray three = envelope({entry("a", "Alpha", "SOP", "First"), entry("b", "Beta", "Process", QJsonValue()),
        entry("c", "Gamma", "Standards", absent)});
    const QList<DocItem> threeDecoded {{"a", "Alpha", "SOP", QStringLiteral("First")},
        {"b", "Beta", "Process", std::nullopt}, {"c", "Gamma", "Standards", std::nullopt}};
    const QList<DocItem> builtIn = DocsStore::builtInCatalogue();
    // A drop answer makes the host close the connection instead of answering, which exercises
    // transport failure rather than a bad body.
    TestAnswer dropped;
    dropped.drop = true;

    // clang-format off
    QTest::newRow("transport failure: connection dropped")
        << dropped << builtIn;
    QTest::newRow("not JSON")
        << TestAnswer::text("<html>gateway</html>") << builtIn;
    QTest::newRow("an entry missing \"category\"")
        << TestAnswer::text(envelope({entry("a", "Alpha", "SOP", "First"), QJsonObject{{"id", "b"}, {"title", "Beta"}}}))
        << builtIn;
    QTest::newRow("\"docs\" null")
        << TestAnswer::text(R"({"docs": null})") << builtIn;
    QTest::newRow("\"docs\" absent")
        << TestAnswer::text("{}") << builtIn;
    QTest::newRow("empty list stays empty")
        << TestAnswer::text(R"({"docs": []})") << QList<DocItem>();
    QTest::newRow("500 with a valid envelope")
        << TestAnswer::text(three, 500) << threeDecoded;
    QTest::newRow("summary absent or null gives no summary")
        << TestAnswer::json(QJsonObject{{"docs", QJsonArray{entry("a", "Alpha", "SOP", "First"), entry("b", "Beta", "Process", QJsonValue()),
                                                            entry("c", "Gamma", "Standards", absent)}}})
        << threeDecoded;
    QTest::newRow("server order kept")
        << TestAnswer::text(envelope({entry("z", "Zulu", "SOP", "x"), entry("a", "Alpha", "SOP", "y")}))
        << QList<DocItem>{{"z", "Zulu", "SOP", QStringLiteral("x")}, {"a", "Alpha", "SOP", QStringLiteral("y")}};
    QTest::newRow("title of the wrong type")
        << TestAnswer::text(envelope({QJsonObject{{"id", "a"}, {"title", 7}, {"category", "SOP"}}})) << builtIn;
    QTest::newRow("summary of the wrong type")
        << TestAnswer::text(envelope({entry("a", "Alpha", "SOP", QJsonArray{"x"})})) << builtIn;
    QTest::newRow("an entry that is not an object")
        << TestAnswer::text(envelope({entry("a", "Alpha", "SOP", "x"), "b"})) << builtIn;
    QTest::newRow("\"docs\" not a list")
        << TestAnswer::text(R"({"docs": {"id": "a"}})") << builtIn;
    QTest::newRow("top level is a list")
        << TestAnswer::text(R"([{"id": "a", "title": "Alpha", "category": "SOP"}])") << builtIn;
    QTest::newRow("404 with an empty body")
        << TestAnswer{404, {}, {}} << builtIn;
    QTest::newRow("unknown keys ignored")
        << TestAnswer::text(R"({"docs": [{"id": "a", "title": "Alpha", "category": "SOP", "rank": 3}], "next": 2})")
        << QList<DocItem>{{"a", "Alpha", "SOP", std::nullopt}};
    // clang-format on
}

// The first load seeds a server list, so each row proves the second load replaces it, even when
// the replacement is the fallback or an empty list.
void TestDocsStore::load()
{
    QFETCH(TestAnswer, answer);
    QFETCH(QList<DocItem>, expected);

    // A server list loaded earlier is replaced whatever happens next.
    m_host->enqueue("GET", catalogue, TestAnswer::text(envelope({entry("previous", "Previous", "SOP", "p")})));
    m_host->answer("GET", catalogue, answer);
    QVERIFY(TestTasks::waitFor(m_store->load()));
    QCOMPARE(idsOf(m_store->docs()), QStringList{"previous"});

    // The spy is attached after the seeding load so it counts only the second one.
    QSignalSpy changed(m_store.get(), &DocsStore::docsChanged);
    QVERIFY(TestTasks::waitFor(m_store->load()));
    QCOMPARE(m_store->docs(), expected);
    // Exactly one docsChanged per load, whether it published the server list, the fallback or an
    // empty list.
    QCOMPARE(changed.count(), 1);
}

void TestDocsStore::load_unreachableHost_publishesBuiltIn()
{
    // The load task still completes on a connection failure, and the fallback is published instead
    // of leaving the list empty.
    auto store = makeStore(TestHost::unreachableBaseUrl());
    QVERIFY(TestTasks::waitFor(store->load()));
    QCOMPARE(store->docs(), DocsStore::builtInCatalogue());
}

void TestDocsStore::load_urlCannotBeFormed_sendsNothing()
{
    // Our own host's address with a port that is no port: no URL, so no request.
    auto store = makeStore(QStringLiteral("http://127.0.0.1:%1 x").arg(m_host->port()));
    // Even with no request possible, load finishes and publishes the fallback; the host's record
    // stays empty.
    QVERIFY(TestTasks::waitFor(store->load()));
    QCOMPARE(store->docs(), DocsStore::builtInCatalogue());
    QVERIFY(m_host->requests().isEmpty());
}

void TestDocsStore::load_withoutTicket_sendsAcceptOnly()
{
    // An empty list is answered so the load finishes quickly; only the shape of the request
    // matters here.
    m_host->answer("GET", catalogue, TestAnswer::text(R"({"docs": []})"));
    QVERIFY(TestTasks::waitFor(m_store->load()));
    const QList<RecordedRequest> sent = m_host->requestsTo(catalogue);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().method, QByteArray("GET"));
    // A GET with no body, JSON accepted, and no attestation header when the client holds no
    // ticket.
    QVERIFY(sent.first().body.isEmpty());
    QCOMPARE(sent.first().header("Accept"), QByteArray("application/json"));
    QVERIFY(!sent.first().hasHeader("X-Docs-Attestation"));
}

void TestDocsStore::load_withStoredTicket_sendsAttestationHeader()
{
    // The stored ticket is read when the request is built, so it must be set before load is
    // called.
    m_attest->client->setTicket(QStringLiteral("ticket-42"));
    QCOMPARE(m_attest->client->ticket(), QStringLiteral("ticket-42"));
    m_host->answer("GET", catalogue, TestAnswer::text(R"({"docs": []})"));
    QVERIFY(TestTasks::waitFor(m_store->load()));
    const QList<RecordedRequest> sent = m_host->requestsTo(catalogue);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().header("Accept"), QByteArray("application/json"));
    // The header carries the ticket value unchanged.
    QCOMPARE(sent.first().header("X-Docs-Attestation"), QByteArray("ticket-42"));
}

void TestDocsStore::load_cancelledMidRequest_publishesBuiltIn()
{
    // The seeding load proves that cancelling later publishes the fallback rather than keeping the
    // earlier server list.
    m_host->enqueue("GET", catalogue, TestAnswer::text(envelope({entry("previous", "Previous", "SOP", "p")})));
    QVERIFY(TestTasks::waitFor(m_store->load()));

    TestAnswer late = TestAnswer::text(envelope({entry("late", "Late", "SOP", "l")}));
    // A held answer lets the host receive the request but not reply until release, so the load
    // stays in flight.
    late.held = true;
    m_host->answer("GET", catalogue, late);
    auto *scope = new QObject;
    QSignalSpy received(m_host.get(), &TestHost::requestReceived);
    const auto done = TestTasks::start(m_store->load(scope));
    // Waiting for the request to arrive ensures the scope is deleted mid-request and not before
    // sending.
    QVERIFY(received.wait(10000));
    // The task is still pending while the answer is held.
    QVERIFY(!*done);

    delete scope; // the screen goes away
    // QTRY polls and spins the event loop for up to ten seconds, which lets the store react to the
    // scope's destruction.
    QTRY_VERIFY_WITH_TIMEOUT(*done, 10000);
    QCOMPARE(m_store->docs(), DocsStore::builtInCatalogue());
    // It gave up on the request: the client closed the connection, so the answer has nowhere to go.
    QTRY_VERIFY_WITH_TIMEOUT(m_host->requestsTo(catalogue).last().closedByClient, 10000);
    // Nothing is delivered on release, and the list stays built-in, so the held late answer never
    // overwrites the fallback.
    QCOMPARE(m_host->release(), 0);
    QCOMPARE(m_store->docs(), DocsStore::builtInCatalogue());
}

void TestDocsStore::load_scopeGoneRightAfterStart_publishesBuiltIn()
{
    // Gone before the request could even be answered: whether it was sent or
    // not, the outcome is the built-in catalogue and no answer is used.
    TestAnswer late = TestAnswer::text(envelope({entry("late", "Late", "SOP", "l")}));
    late.held = true;
    m_host->answer("GET", catalogue, late);
    auto *scope = new QObject;
    // The scope is deleted synchronously before the event loop runs, so the request may or may not
    // have left yet.
    const auto done = TestTasks::start(m_store->load(scope));
    delete scope;
    QTRY_VERIFY_WITH_TIMEOUT(*done, 10000);
    QCOMPARE(m_store->docs(), DocsStore::builtInCatalogue());
    // Whatever reached the host was left by the client before an answer came.
    for (int i = 0; i < m_host->requests().size(); ++i)
        QTRY_VERIFY_WITH_TIMEOUT(m_host->requests().at(i).closedByClient, 10000);
    QCOMPARE(m_host->release(), 0);
    QCOMPARE(m_store->docs(), DocsStore::builtInCatalogue());
}

void TestDocsStore::load_overlapping_lastToFinishWins()
{
    // Two queued answers, served in order: the first load gets the held slow one, the second gets
    // the quick one.
    TestAnswer slow = TestAnswer::text(envelope({entry("slow", "Slow", "SOP", "s")}));
    slow.held = true;
    m_host->enqueue("GET", catalogue, slow);
    m_host->enqueue("GET", catalogue, TestAnswer::text(envelope({entry("quick", "Quick", "SOP", "q")})));

    QSignalSpy received(m_host.get(), &TestHost::requestReceived);
    const auto first = TestTasks::start(m_store->load());
    // The second load starts only after the first request reached the host, so the two truly
    // overlap.
    QVERIFY(received.wait(10000));
    QVERIFY(TestTasks::waitFor(m_store->load()));
    QCOMPARE(idsOf(m_store->docs()), QStringList{"quick"});
    // The quick list is published while the first load is still waiting on its held answer.
    QVERIFY(!*first);

    QCOMPARE(m_host->release(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(*first, 10000);
    // Releasing the slow answer completes the first load, and its list replaces the quick one. The
    // result is decided by finish order, not start order.
    QCOMPARE(idsOf(m_store->docs()), QStringList {"slow"});
}

void TestDocsStore::load_leavesSelectionSearchAndSignInAlone()
{
    // The search query, email and sign-in flag are set before any load so the test can show a
    // later load leaves them alone.
    m_store->setSearchQuery(QStringLiteral("argo"));
    m_store->setCurrentEmail(QStringLiteral("someone@example.org"));
    m_store->setSignedIn(true);
    // The 503 empty body yields the built-in catalogue, which contains ESTATE.md, so loadDocBody
    // can select it.
    m_host->enqueue("GET", catalogue, TestAnswer{503, {}, {}});
    QVERIFY(TestTasks::waitFor(m_store->load()));
    QVERIFY(TestTasks::waitFor(m_store->loadDocBody(QStringLiteral("ESTATE.md"))));
    const QString body = m_store->docBody();

    m_host->answer("GET", catalogue, TestAnswer::text(envelope({entry("new", "New", "SOP", "n")})));
    QVERIFY(TestTasks::waitFor(m_store->load()));
    // The new server list lacks ESTATE.md, yet the selection and its body stay as they were.
    QCOMPARE(idsOf(m_store->docs()), QStringList{"new"});
    QCOMPARE(m_store->selectedDoc()->id, QStringLiteral("ESTATE.md"));
    QCOMPARE(m_store->docBody(), body);
    QCOMPARE(m_store->searchQuery(), QStringLiteral("argo"));
    QCOMPARE(m_store->currentEmail(), QStringLiteral("someone@example.org"));
    QVERIFY(m_store->isSignedIn());
}

// Rows give the requested id, the id expected as selected and the composed body. A known id puts
// its catalogue title in the heading, while an unknown id puts the id itself there and selects
// nothing. Lookup is case-sensitive, so "agents.md" does not find "AGENTS.md".
void TestDocsStore::loadDocBody_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("selectedId"); // empty: none
    QTest::addColumn<QString>("body");

    // clang-format off
    QTest::newRow("known id")
        << "AGENTS.md" << "AGENTS.md"
        << "# Estate Session SOP\n\nOfficial procedure from 127.0.0.1.\n\nCryptographically verified and estate-audited.";
    QTest::newRow("unknown id")
        << "MISSING.md" << ""
        << "# MISSING.md\n\nOfficial procedure from 127.0.0.1.\n\nCryptographically verified and estate-audited.";
    QTest::newRow("id differing in letter case")
        << "agents.md" << ""
        << "# agents.md\n\nOfficial procedure from 127.0.0.1.\n\nCryptographically verified and estate-audited.";
    // clang-format on
}

void TestDocsStore::loadDocBody()
{
    QFETCH(QString, id);
    QFETCH(QString, selectedId);
    QFETCH(QString, body);

    // The failing answer makes the catalogue the built-in one, so the known id is present whatever
    // the host would otherwise serve.
    m_host->answer("GET", catalogue, TestAnswer{503, {}, {}});
    QVERIFY(TestTasks::waitFor(m_store->load()));
    QCOMPARE(m_store->docs(), DocsStore::builtInCatalogue());
    // The request count is taken after the catalogue load so the comparison below sees only
    // requests made by loadDocBody.
    const int requestsBefore = int(m_host->requests().size());

    QVERIFY(TestTasks::waitFor(m_store->loadDocBody(id)));
    // selectedDoc is set only when the id is in the catalogue; the empty selectedId column stands
    // for no selection.
    QCOMPARE(m_store->selectedDoc().has_value(), !selectedId.isEmpty());
    if (!selectedId.isEmpty())
        QCOMPARE(m_store->selectedDoc()->id, selectedId);
    QCOMPARE(m_store->docBody(), body);
    // Composed here: no request for the document.
    QCOMPARE(int(m_host->requests().size()), requestsBefore);
}

// Only titles and summaries are searched, as case-insensitive substrings, in catalogue order and
// without duplicates. A single blank matches every entry with a space in either field; "plain" has
// the title "NoSummary" and no summary, so it is the one left out.
void TestDocsStore::filteredDocs_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expectedIds");

    // clang-format off
    QTest::newRow("empty query keeps everything")        << ""               << QStringList{"AGENTS.md", "ESTATE.md", "PROCESS.md", "WEB_STANDARDS.md", "plain", "état"};
    QTest::newRow("ARGO matches a summary, any case")    << "ARGO"           << QStringList{"ESTATE.md"};
    QTest::newRow("categories are not searched")         << "Infrastructure" << QStringList();
    QTest::newRow("ids are not searched")                << "WEB_STANDARDS"  << QStringList();
    QTest::newRow("one blank needs a blank")             << " "              << QStringList{"AGENTS.md", "ESTATE.md", "PROCESS.md", "WEB_STANDARDS.md", "état"};
    QTest::newRow("titles are searched")                 << "estate"         << QStringList{"AGENTS.md", "ESTATE.md"};
    QTest::newRow("entry without summary, by title")     << "nosummary"      << QStringList{"plain"};
    QTest::newRow("title and summary match, listed once, non-ASCII case folded") << "ÉTAT" << QStringList{"état"};
    QTest::newRow("no match")                            << "kubernetes"     << QStringList();
    // clang-format on
}

void TestDocsStore::filteredDocs()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expectedIds);

    // The built-in catalogue is extended with an entry lacking a summary and one with non-ASCII
    // text in both searched fields.
    QList<DocItem> docs = DocsStore::builtInCatalogue();
    docs.append(DocItem {"plain", "NoSummary", "Process", std::nullopt});
    docs.append(DocItem {"état", "État des lieux", "SOP", QStringLiteral("Rapport de l'état-major")});
    // The leading :: selects the free filter function rather than this test slot of the same name.
    QCOMPARE(idsOf(::filteredDocs(docs, query)), expectedIds);
    // The browser's prepared search agrees.
    QCOMPARE(idsOf(DocsSearch(docs).filtered(query)), expectedIds);
}

namespace {

// Builds a synthetic catalogue: ids D0, D1 and so on, titles from a cycling word list plus the
// index, and no summary when i is a multiple of 3. For example, i=4 gives "Ship loop 4" with
// summary "Runbook 28 for audit" ((4*5)%7 = 6), while i=0 gives "Estate 0" with no summary.
QList<DocItem> generatedCatalogue(int count)
{
    static const QStringList words {"Estate", "Argo", "État", "Vault", "Ship loop", "Mesh", "audit"};
    QList<DocItem> docs;
    for (int i = 0; i < count; ++i) {
        DocItem doc {QStringLiteral("D%1").arg(i), QStringLiteral("%1 %2").arg(words.at(i % words.size())).arg(i),
            QStringLiteral("SOP"), std::nullopt};
        if (i % 3 != 0)
            doc.summary = QStringLiteral("Runbook %1 for %2").arg(i * 7).arg(words.at((i * 5) % words.size()));
        docs.append(doc);
    }
    return docs;
}

} // namespace

void TestDocsStore::search_typingOnAndErasing_agreesWithPlainFilter()
{
    // 400 entries give many overlapping hits for short queries such as "e" and "1".
    const QList<DocItem> docs = generatedCatalogue(400);
    const DocsSearch search(docs);
    // Each query starts from the matches of the one before, as the browser does when the text grew.
    const QStringList typed {"", "e", "es", "est", "esta", "est", "es", "e", "", "1", "12", "123", "12", "r", "ru",
        "run", "runbook 1", "runbook", "ÉT", "ét", "étA", "xyz", "xy", "a u"};
    std::optional<DocsSearch::Matches> previous;
    for (const QString &query : typed) {
        // matches returns nullopt only when cancelled (see search_cancelled_answersNothing);
        // without a flag it must always answer.
        const std::optional<DocsSearch::Matches> matches = search.matches(query, previous ? &*previous : nullptr);
        QVERIFY(matches);
        QCOMPARE(idsOf(search.entriesAt(matches->positions)), idsOf(::filteredDocs(docs, query)));
        QCOMPARE(idsOf(search.filtered(query)), idsOf(::filteredDocs(docs, query)));
        previous = matches;
    }
}

// Each query either joins the end of one field to the start of the next, which must find nothing,
// or sits inside one field. "o" occurs in b's title, in both of c's fields and in d's title, yet
// each id appears once. "lone" must still find c, whose title holds an unpaired surrogate, ahead
// of d.
void TestDocsStore::search_neverMatchesAcrossFields_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expectedIds");

    // clang-format off
    QTest::newRow("title into its summary")     << "quuxzzy"  << QStringList();
    QTest::newRow("summary into the next title") << "yzxqwo"  << QStringList();
    QTest::newRow("title into the next title")  << "wopfro"   << QStringList();
    QTest::newRow("whole title")                << "QWOP"     << QStringList{"b"};
    QTest::newRow("whole summary")              << "zzyzx"    << QStringList{"a"};
    QTest::newRow("in both, listed once")       << "o"        << QStringList{"b", "c", "d"};
    QTest::newRow("unfoldable entry, in order") << "lone"     << QStringList{"c", "d"};
    // clang-format on
}

// The search scans all titles and summaries as one text; a hit that runs from one
// field into the next is no match.
void TestDocsStore::search_neverMatchesAcrossFields()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expectedIds);

    // QChar(0xD800) is a lone high surrogate, so c's title is not valid UTF-16 text. The search
    // must neither skip it nor let it break matching for the entries after it.
    const QList<DocItem> docs {
        {"a", "Quux", "SOP", QStringLiteral("Zzyzx")},
        {"b", "Qwop", "SOP", std::nullopt},
        {"c", QStringLiteral("Lone ") + QChar(0xD800) + QStringLiteral(" half"), "SOP", QStringLiteral("of a pair")},
        {"d", "Frob lone", "SOP", std::nullopt},
    };
    QCOMPARE(idsOf(::filteredDocs(docs, query)), expectedIds);
    const DocsSearch search(docs);
    QCOMPARE(idsOf(search.filtered(query)), expectedIds);
    // And when the query grew from one of its letters.
    const std::optional<DocsSearch::Matches> first = search.matches(query.left(1));
    QVERIFY(first);
    const std::optional<DocsSearch::Matches> grown = search.matches(query, &*first);
    QVERIFY(grown);
    QCOMPARE(idsOf(search.entriesAt(grown->positions)), expectedIds);
}

// Each row names a locale, a title, a query and whether it should be found. Turkish rows require
// the dotted and dotless i pairs; German, Norwegian and C rows require ß to match "SS" and the
// capital ẞ to match "ss". Composed and decomposed accents must match each other, but "Cafe" must
// not match Café in either form, and Greek final sigma folds like the medial one.
void TestDocsStore::search_followsTheUsersLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("found");

    // The same word two ways: é as one code point, or e followed by a combining acute accent.
    const QString composedCafe = QStringLiteral("Caf\u00e9");
    const QString decomposedCafe = QStringLiteral("Cafe\u0301");
    // clang-format off
    // Turkish pairs i with İ and ı with I; an İ may also be written as I and a combining dot.
    QTest::newRow("tr: istanbul finds İstanbul")         << "tr_TR" << QStringLiteral("\u0130stanbul")   << "istanbul"                      << true;
    QTest::newRow("tr: istanbul finds I+dot stanbul")    << "tr_TR" << QStringLiteral("I\u0307stanbul")  << "istanbul"                      << true;
    QTest::newRow("tr: İSTANBUL finds istanbul")         << "tr_TR" << "istanbul"                        << QStringLiteral("\u0130STANBUL") << true;
    QTest::newRow("tr: ISTANBUL misses istanbul")        << "tr_TR" << "istanbul"                        << "ISTANBUL"                      << false;
    QTest::newRow("tr: ISTANBUL finds ıstanbul")         << "tr_TR" << QStringLiteral("\u0131stanbul")   << "ISTANBUL"                      << true;
    QTest::newRow("tr: ıstanbul misses istanbul")        << "tr_TR" << "istanbul"                        << QStringLiteral("\u0131stanbul") << false;
    QTest::newRow("tr: STRASSE finds Straße")            << "tr_TR" << QStringLiteral("Stra\u00dfe")     << "STRASSE"                       << true;
    QTest::newRow("tr: Café in either form")             << "tr_TR" << decomposedCafe                    << composedCafe                    << true;
    // Elsewhere I pairs with i, and İ folds to i with a dot above.
    QTest::newRow("de: STRASSE finds Straße")            << "de_DE" << QStringLiteral("Stra\u00dfe")     << "STRASSE"                       << true;
    QTest::newRow("de: straße finds STRASSE")            << "de_DE" << "STRASSE"                         << QStringLiteral("stra\u00dfe")  << true;
    QTest::newRow("de: capital ẞ finds ss")              << "de_DE" << "Strasse"                         << QStringLiteral("STRA\u1e9eE")  << true;
    QTest::newRow("de: ISTANBUL finds istanbul")         << "de_DE" << "istanbul"                        << "ISTANBUL"                      << true;
    QTest::newRow("de: istanbul misses İstanbul")        << "de_DE" << QStringLiteral("\u0130stanbul")   << "istanbul"                      << false;
    QTest::newRow("de: composed query, decomposed title") << "de_DE" << decomposedCafe                   << composedCafe                    << true;
    QTest::newRow("nb: STRASSE finds Straße")            << "nb_NO" << QStringLiteral("Stra\u00dfe")     << "STRASSE"                       << true;
    QTest::newRow("nb: ÆRØ finds ærø")                   << "nb_NO" << QStringLiteral("Fra \u00e6r\u00f8") << QStringLiteral("\u00c6R\u00d8") << true;
    QTest::newRow("nb: Å as A and ring finds å")         << "nb_NO" << QStringLiteral("\u00e5pen")       << QStringLiteral("A\u030aPEN")    << true;
    QTest::newRow("nb: decomposed query, composed title") << "nb_NO" << composedCafe                     << decomposedCafe                  << true;
    QTest::newRow("C: composed query, decomposed title") << "C"     << decomposedCafe                    << QStringLiteral("CAF\u00c9")    << true;
    QTest::newRow("C: decomposed query, composed title") << "C"     << composedCafe                      << QStringLiteral("cafe\u0301")   << true;
    QTest::newRow("C: Cafe misses a composed Café")      << "C"     << composedCafe                      << "Cafe"                          << false;
    QTest::newRow("C: Cafe misses a decomposed Café")    << "C"     << decomposedCafe                    << "Cafe"                          << false;
    QTest::newRow("C: STRASSE finds Straße")             << "C"     << QStringLiteral("Stra\u00dfe")     << "STRASSE"                       << true;
    QTest::newRow("C: ISTANBUL finds istanbul")          << "C"     << "istanbul"                        << "ISTANBUL"                      << true;
    QTest::newRow("C: Greek final sigma")                << "C"     << QStringLiteral("\u039f\u0394\u039f\u03a3") << QStringLiteral("\u03bf\u03b4\u03bf\u03c2") << true;
    // clang-format on
}

// Typed in the user's language: the plain filter, the prepared search and a search that
// grew letter by letter all find the same.
void TestDocsStore::search_followsTheUsersLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, title);
    QFETCH(QString, query);
    QFETCH(bool, found);

    // The title appears once as a title and once inside a summary, so a match must come from both
    // fields and list both ids in catalogue order; "other" never matches.
    const QList<DocItem> docs {
        {"other", "Nothing alike", "SOP", std::nullopt},
        {"hit", title, "SOP", QStringLiteral("a summary")},
        {"by summary", "Elsewhere", "SOP", QStringLiteral("Noted: ") + title},
    };
    const QStringList expected = found ? QStringList {"hit", "by summary"} : QStringList();
    // The folding is passed explicitly here, so these checks do not depend on the process's
    // default locale.
    const SearchFolding folding {QLocale(locale)};
    QCOMPARE(idsOf(::filteredDocs(docs, query, folding)), expected);
    const DocsSearch search(docs, folding);
    QCOMPARE(idsOf(search.filtered(query)), expected);
    std::optional<DocsSearch::Matches> previous;
    // QString::left counts UTF-16 units, so a decomposed query grows through its base letter
    // before its combining mark; every such prefix must agree with the plain filter.
    for (qsizetype typed = 1; typed <= query.size(); ++typed) {
        const QString part = query.left(typed);
        previous = search.matches(part, previous ? &*previous : nullptr);
        QVERIFY(previous);
        QCOMPARE(idsOf(search.entriesAt(previous->positions)), idsOf(::filteredDocs(docs, part, folding)));
    }
    // Every query in the data is non-empty, so the loop ran at least once and previous holds a
    // value here.
    QCOMPARE(idsOf(search.entriesAt(previous->positions)), expected);

    // The store's search follows the user's locale.
    const QLocale before;
    // The default locale is restored before comparing, because a failed QCOMPARE returns at once
    // and would otherwise leave the changed default for later tests.
    QLocale::setDefault(QLocale(locale));
    const QStringList byDefault = idsOf(DocsSearch(docs).filtered(query));
    QLocale::setDefault(before);
    QCOMPARE(byDefault, expected);
}

void TestDocsStore::search_cancelled_answersNothing()
{
    // A large catalogue makes the search non-trivial; the flag is checked by the search itself.
    const DocsSearch search(generatedCatalogue(10000));
    std::atomic<bool> cancelled {true};
    // With the flag already set, matches gives up and returns no answer; once cleared, the same
    // call returns matches.
    QCOMPARE(search.matches(QStringLiteral("e"), nullptr, &cancelled).has_value(), false);
    cancelled = false;
    QVERIFY(search.matches(QStringLiteral("e"), nullptr, &cancelled).has_value());
}

// Runs the tests under a QCoreApplication, giving the event loop that network replies, QSignalSpy
// and QTRY need without a GUI. The moc include is required because the Q_OBJECT class is declared
// in this source file.
QTEST_GUILESS_MAIN(TestDocsStore)
#include "tst_docsstore.moc"
