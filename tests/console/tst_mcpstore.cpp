/*
 * Tests McpStore on its own, without widgets, against a scripted local host, an unreachable
 * address or an unusable URL. init builds the host, HttpClient and TestAttest with attestation
 * unsupported, plus a store aimed at the scripted host; makeStore can rebuild the store for
 * another kind of host, and cleanup resets everything in reverse order. The execute helper sets
 * the prompt, then waits for the executePrompt coroutine, and tests check resultText,
 * errorMessage, isExecuting and the exact requests the host recorded. Tool-list tests run
 * loadTools and compare tools() plus the count of toolsChanged signals.
 */
#include "platform/AnswerLimits.h"
#include "platform/HttpClient.h"
#include "portals/console/McpStore.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>

using Tools = QList<McpToolItem>;

namespace {

// Scripted answers from TestHost; Unreachable refuses connections; Unusable is a URL the store
// rejects before connecting.
enum class Host { Scripted, Unreachable, Unusable };

const QString executePath = QStringLiteral("/api/mcp/execute");
const QString toolsPath = QStringLiteral("/api/mcp/tools");

QString baseFor(Host host, const TestHost &scripted)
{
    switch (host) {
    case Host::Scripted: return scripted.baseUrl();
    case Host::Unreachable: return TestHost::unreachableBaseUrl();
    case Host::Unusable: return QStringLiteral("http://tools.example.invalid"); // plain http beyond loopback
    }
    // Only reached for a value outside the enum.
    return {};
}

TestAnswer answer(int status, const QByteArray &body)
{
    TestAnswer a;
    a.status = status;
    a.body = body;
    // Empty bodies get no Content-Type, so an empty 200 or 204 is not announced as JSON.
    if (!body.isEmpty())
        a.headers = {{"Content-Type", "application/json"}};
    return a;
}

// A complete JSON answer followed by blanks past `limit`: cut off at the limit it
// would still decode, as the part that arrived.
TestAnswer beyondLimit(const QByteArray &json, qint64 limit)
{
    QByteArray body = json;
    // Pads to limit plus 1024 bytes: a 30-byte JSON with a 1000-byte limit gets 1994 spaces, 2024
    // bytes, 1024 past the limit.
    body.append(QByteArray(limit + 1024 - json.size(), ' '));
    return answer(200, body);
}

} // namespace

// Lets Host travel through QTest data columns.
Q_DECLARE_METATYPE(Host)

class TestMcpStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void resultSelection_data();
    void resultSelection();
    void failures_data();
    void failures();
    void failureAfterSuccess_clearsResult();
    void successAfterFailure_clearsError();
    void whileRunning_bothTextsEmpty();
    void blankInstruction_sendsNothingAndKeepsResult_data();
    void blankInstruction_sendsNothingAndKeepsResult();
    void twoRuns_sendDifferentSessionIds();
    void execute_hostSeesHeadersAndExactBody();
    void execute_withoutTicket_sendsNoAttestationHeader();
    void toolList_data();
    void toolList();
    void toolList_hostSeesAcceptAndTicket();
    void toolList_unusableHost_leavesToolsUnchanged();
    void toolList_cancelledMidRequest_publishesBuiltIn();

private:
    void makeStore(Host host);
    bool execute(const QString &prompt);

    std::unique_ptr<TestHost> m_host;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<TestAttest> m_attest;
    std::unique_ptr<McpStore> m_store;
};

void TestMcpStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestMcpStore::init()
{
    m_host = std::make_unique<TestHost>();
    QVERIFY(m_host->start());
    m_http = std::make_unique<HttpClient>();
    m_attest = std::make_unique<TestAttest>(
        m_host->baseUrl(), QStringLiteral("X-MCP-Attestation"), m_http.get(), QStringLiteral("com.qelhalden.mcp"));
    // No attestation on this machine: the handshake gives up at once and the
    // stored ticket, if any, is what goes out.
    m_attest->device.supported = false;
    // Each test starts against the scripted host; failures and toolList rebuild the store when a
    // row asks for another.
    makeStore(Host::Scripted);
}

void TestMcpStore::cleanup()
{
    // The store goes first because it was handed the HTTP client and the attestation client.
    m_store.reset();
    m_attest.reset();
    m_http.reset();
    m_host.reset();
}

void TestMcpStore::makeStore(Host host)
{
    m_store = std::make_unique<McpStore>(
        HostConfig({{HostConfig::Role::Tools, baseFor(host, *m_host)}}), m_http.get(), m_attest->client.get());
}

bool TestMcpStore::execute(const QString &prompt)
{
    m_store->setPrompt(prompt);
    // The prompt is set first because executePrompt sends whatever the store holds; a run that
    // does not finish in time returns false and fails the caller's QVERIFY.
    return TestTasks::waitFor(m_store->executePrompt());
}

void TestMcpStore::resultSelection_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // A top-level array whose text must come back byte for byte.
    const QByteArray array = R"([ {"output": "x"},  2, "three" ])";
    // clang-format off
    QTest::newRow("output and result both strings: output wins")
        << 200 << QByteArray(R"({"result": "from result", "output": "from output"})") << "from output";
    QTest::newRow("output a number, result a string")
        << 200 << QByteArray(R"({"output": 42, "result": "from result"})") << "from result";
    QTest::newRow("output null, result a string")
        << 200 << QByteArray(R"({"output": null, "result": "from result"})") << "from result";
    QTest::newRow("output a number, no result")
        << 200 << QByteArray(R"({"output": 42})") << "Completed.";
    QTest::newRow("result an object")
        << 200 << QByteArray(R"({"result": {"output": "nested"}})") << "Completed.";
    QTest::newRow("neither member")
        << 200 << QByteArray(R"({"status": "ok", "exitCode": 0})") << "Completed.";
    QTest::newRow("empty object")
        << 200 << QByteArray("{}") << "Completed.";
    // An empty "output" string still wins, so the result is empty and "result" is ignored.
    QTest::newRow("empty output string is the result")
        << 200 << QByteArray(R"({"output": "", "result": "unused"})") << "";
    QTest::newRow("non-ASCII output")
        << 200 << QByteArray(R"({"output": "Gr\u00f6\u00dfe \u2713 \ud83d\ude80"})") << QString::fromUtf8("Größe ✓ 🚀");
    QTest::newRow("markup in output is text")
        << 200 << QByteArray(R"({"output": "<b>bold</b> &amp; <script>x()</script>"})") << "<b>bold</b> &amp; <script>x()</script>";
    // A non-JSON body is shown as sent.
    QTest::newRow("plain text")
        << 200 << QByteArray("Reindexed 14 repositories.\nNo drift.\n") << "Reindexed 14 repositories.\nNo drift.\n";
    // An empty body, whether 200 or 204, gives an empty result rather than "Completed.".
    QTest::newRow("empty 200 body")
        << 200 << QByteArray() << "";
    QTest::newRow("204 without body")
        << 204 << QByteArray() << "";
    QTest::newRow("201 with output")
        << 201 << QByteArray(R"({"output": "queued"})") << "queued";
    QTest::newRow("JSON array kept verbatim")
        << 200 << array << QString::fromUtf8(array);
    QTest::newRow("JSON string at top level kept verbatim")
        << 200 << QByteArray(R"("done")") << R"("done")";
    QTest::newRow("broken JSON object kept verbatim")
        << 200 << QByteArray(R"({"output": "cut)") << R"({"output": "cut)";
    // Bodies that are not valid UTF-8 give "Execution finished." instead of mangled text.
    QTest::newRow("invalid UTF-8")
        << 200 << QByteArray("ok \xff\xfe not text") << "Execution finished.";
    QTest::newRow("UTF-8 cut inside a character")
        << 200 << QByteArray("caf\xc3") << "Execution finished.";
    QTest::newRow("UTF-8 encoded surrogate")
        << 200 << QByteArray("\xed\xa0\x80") << "Execution finished.";
    QTest::newRow("valid UTF-8 text")
        << 200 << QByteArray("caf\xc3\xa9") << QString::fromUtf8("café");
    // clang-format on
}

void TestMcpStore::resultSelection()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    // answer() serves this reply to every matching POST.
    m_host->answer("POST", executePath, answer(status, body));
    QVERIFY(execute(QStringLiteral("verify the estate")));
    QCOMPARE(m_store->resultText(), expected);
    QCOMPARE(m_store->errorMessage(), QString());
    QCOMPARE(m_store->isExecuting(), false);
    // Each row sends the instruction exactly once.
    QCOMPARE(m_host->requestsTo(executePath).size(), 1);
}

void TestMcpStore::failures_data()
{
    QTest::addColumn<Host>("host");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<TestAnswer>("reply");
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<int>("posts"); // how often the instruction reaches the host

    TestAnswer dropped;
    dropped.drop = true;
    const QString prompt = QStringLiteral("verify the estate");
    QString unpaired = prompt;
    // A lone high surrogate makes the prompt invalid UTF-16, so serialising fails and nothing is
    // sent.
    unpaired.append(QChar(0xd800));

    const QString statusError = QStringLiteral("Execution failed with status code");
    // clang-format off
    QTest::newRow("404 whatever the body")  << Host::Scripted    << prompt   << answer(404, R"({"output": "not shown"})") << statusError << 1;
    QTest::newRow("500 whatever the body")  << Host::Scripted    << prompt   << answer(500, "stack trace") << statusError << 1;
    QTest::newRow("302 without a place")    << Host::Scripted    << prompt   << answer(302, QByteArray()) << statusError << 1;
    // A refused or rejected connection means the host never records the post.
    QTest::newRow("connection refused")     << Host::Unreachable << prompt   << TestAnswer{} << "Can't reach the tools host (Connection refused). Check your connection, then try again." << 0;
    QTest::newRow("connection dropped")     << Host::Scripted    << prompt   << dropped << "Can't reach the tools host (Connection closed). Check your connection, then try again." << 1;
    QTest::newRow("host URL unusable")      << Host::Unusable    << prompt   << TestAnswer{} << "Invalid endpoint URL" << 0;
    QTest::newRow("instruction not UTF-16") << Host::Scripted    << unpaired << TestAnswer{} << "Failed to serialize payload" << 0;
    // The oversized answer did arrive, so the post counts once, but its start is not shown.
    QTest::newRow("answer past its limit")  << Host::Scripted    << prompt
        << beyondLimit(R"({"output": "only the start"})", AnswerLimits::executeResult) << "The answer was too large to show." << 1;
    // clang-format on
}

void TestMcpStore::failures()
{
    QFETCH(Host, host);
    QFETCH(QString, prompt);
    QFETCH(TestAnswer, reply);
    QFETCH(QString, expectedError);
    QFETCH(int, posts);

    makeStore(host);
    m_host->answer("POST", executePath, reply);
    QVERIFY(execute(prompt));
    QCOMPARE(m_store->errorMessage(), expectedError);
    QCOMPARE(m_store->resultText(), QString());
    QCOMPARE(m_store->isExecuting(), false);
    // An instruction runs at most once, whatever the host does with the connection.
    QCOMPARE(m_host->requestsTo(executePath).size(), posts);
}

void TestMcpStore::failureAfterSuccess_clearsResult()
{
    m_host->enqueue("POST", executePath, answer(200, R"({"output": "first"})"));
    m_host->enqueue("POST", executePath, answer(500, R"({"output": "second"})"));
    QVERIFY(execute(QStringLiteral("run")));
    QCOMPARE(m_store->resultText(), QStringLiteral("first"));
    QVERIFY(execute(QStringLiteral("run")));
    // A later failure clears the earlier result instead of leaving it beside the error.
    QCOMPARE(m_store->resultText(), QString());
    QCOMPARE(m_store->errorMessage(), QStringLiteral("Execution failed with status code"));
}

void TestMcpStore::successAfterFailure_clearsError()
{
    m_host->enqueue("POST", executePath, answer(404, QByteArray()));
    m_host->enqueue("POST", executePath, answer(200, R"({"result": "second"})"));
    QVERIFY(execute(QStringLiteral("run")));
    QCOMPARE(m_store->errorMessage(), QStringLiteral("Execution failed with status code"));
    QVERIFY(execute(QStringLiteral("run")));
    QCOMPARE(m_store->errorMessage(), QString());
    QCOMPARE(m_store->resultText(), QStringLiteral("second"));
}

void TestMcpStore::whileRunning_bothTextsEmpty()
{
    m_host->enqueue("POST", executePath, answer(200, R"({"output": "earlier"})"));
    QVERIFY(execute(QStringLiteral("run")));
    QCOMPARE(m_store->resultText(), QStringLiteral("earlier"));

    TestAnswer later = answer(200, R"({"output": "later"})");
    // held keeps this second reply back until release().
    later.held = true;
    m_host->enqueue("POST", executePath, later);
    QSignalSpy executing(m_store.get(), &McpStore::isExecutingChanged);
    QSignalSpy received(m_host.get(), &TestHost::requestReceived);
    // start() runs the task without waiting; done turns true when it finishes.
    const auto done = TestTasks::start(m_store->executePrompt());
    QVERIFY(received.wait(10000));
    // While the run is held the task is unfinished, busy is on, and both texts are empty.
    QVERIFY(!*done);
    QCOMPARE(m_store->isExecuting(), true);
    QCOMPARE(m_store->resultText(), QString());
    QCOMPARE(m_store->errorMessage(), QString());
    QCOMPARE(m_host->release(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(*done, 10000);
    QCOMPARE(m_store->isExecuting(), false);
    QCOMPARE(m_store->resultText(), QStringLiteral("later"));
    // Exactly two emissions: busy on at the start, off at the end.
    QCOMPARE(executing.size(), 2); // on, then off
}

void TestMcpStore::blankInstruction_sendsNothingAndKeepsResult_data()
{
    QTest::addColumn<QString>("prompt");
    // clang-format off
    QTest::newRow("empty")                          << QString();
    QTest::newRow("three spaces and a line break")  << QStringLiteral("   \n");
    QTest::newRow("tabs, returns, no-break spaces") << QStringLiteral("\t\r\n\u00a0\u2003");
    // clang-format on
}

void TestMcpStore::blankInstruction_sendsNothingAndKeepsResult()
{
    QFETCH(QString, prompt);

    m_host->answer("POST", executePath, answer(200, R"({"output": "previous"})"));
    QVERIFY(execute(QStringLiteral("run")));
    QCOMPARE(m_store->resultText(), QStringLiteral("previous"));

    // The blank prompt is set before the spies, so only the run itself is counted.
    m_store->setPrompt(prompt);
    QSignalSpy executing(m_store.get(), &McpStore::isExecutingChanged);
    QSignalSpy result(m_store.get(), &McpStore::resultTextChanged);
    QSignalSpy error(m_store.get(), &McpStore::errorMessageChanged);
    QCoro::Task<> task = m_store->executePrompt();
    // Nothing to wait for: it returned at once, so no request can follow.
    QVERIFY(task.isReady());
    QCOMPARE(executing.size(), 0);
    QCOMPARE(result.size(), 0);
    QCOMPARE(error.size(), 0);
    QCOMPARE(m_store->resultText(), QStringLiteral("previous"));
    QCOMPARE(m_store->prompt(), prompt);
    QCOMPARE(m_host->requestsTo(executePath).size(), 1);
}

void TestMcpStore::twoRuns_sendDifferentSessionIds()
{
    m_host->answer("POST", executePath, answer(200, R"({"output": "ok"})"));
    QVERIFY(execute(QStringLiteral("same instruction")));
    QVERIFY(execute(QStringLiteral("same instruction")));
    const QList<RecordedRequest> sent = m_host->requestsTo(executePath);
    QCOMPARE(sent.size(), 2);
    // Each session id is "ios-" plus eight uppercase hex digits, and a repeated instruction still
    // gets a new one.
    const QRegularExpression form(QStringLiteral("^ios-[0-9A-F]{8}$"));
    const QString first = sent[0].jsonBody().toObject().value(QLatin1String("sessionId")).toString();
    const QString second = sent[1].jsonBody().toObject().value(QLatin1String("sessionId")).toString();
    QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);
}

void TestMcpStore::execute_hostSeesHeadersAndExactBody()
{
    // A stored ticket is what goes out in the attestation header.
    m_attest->client->setTicket(QStringLiteral("ticket-7f3a"));
    QCOMPARE(m_attest->client->ticket(), QStringLiteral("ticket-7f3a"));
    m_host->answer("POST", executePath, answer(200, R"({"output": "ok"})"));

    // Surrounding blanks and line breaks are part of the instruction.
    const QString prompt = QStringLiteral("  list tools for \"estate\"\u00a0now\n");
    QVERIFY(execute(prompt));

    const QList<RecordedRequest> sent = m_host->requestsTo(executePath);
    QCOMPARE(sent.size(), 1);
    const RecordedRequest &request = sent.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("X-MCP-Attestation"), QByteArray("ticket-7f3a"));
    // Execute sends neither Accept nor Cookie; only the tool list asks for JSON.
    QVERIFY(!request.hasHeader("Accept"));
    QVERIFY(!request.hasHeader("Cookie"));

    const QJsonObject body = request.jsonBody().toObject();
    // QJsonObject sorts its keys, so this checks that exactly these two members are present.
    QCOMPARE(body.keys(), (QStringList {QStringLiteral("prompt"), QStringLiteral("sessionId")}));
    QCOMPARE(body.value(QLatin1String("prompt")).toString(), prompt);
    // Compact JSON, nothing around it.
    QCOMPARE(request.body, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The prompt stays in the store after the run.
    QCOMPARE(m_store->prompt(), prompt); // kept for the next run
}

void TestMcpStore::execute_withoutTicket_sendsNoAttestationHeader()
{
    m_host->answer("POST", executePath, answer(200, R"({"output": "ok"})"));
    QVERIFY(execute(QStringLiteral("run")));
    const QList<RecordedRequest> sent = m_host->requestsTo(executePath);
    QCOMPARE(sent.size(), 1);
    QVERIFY(!sent.first().hasHeader("X-MCP-Attestation"));
    QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
}

void TestMcpStore::toolList_data()
{
    QTest::addColumn<Host>("host");
    QTest::addColumn<TestAnswer>("reply");
    QTest::addColumn<Tools>("expected");

    const Tools builtIn = McpToolItem::builtIn();
    // Each item is name, description and an optional category; unknown keys such as "owner" are
    // dropped, and host order is kept.
    const Tools two {{QStringLiteral("zeta-sync"), QStringLiteral("Sync zeta"), QStringLiteral("ops")},
        {QStringLiteral("alpha-scan"), QStringLiteral("Scan alpha"), std::nullopt}};
    const QByteArray twoJson =
        R"({"tools": [{"name": "zeta-sync", "description": "Sync zeta", "category": "ops", "owner": "ops-team"},
                      {"name": "alpha-scan", "description": "Scan alpha", "category": null}]})";
    TestAnswer dropped;
    dropped.drop = true;

    // clang-format off
    QTest::newRow("host list in host order")              << Host::Scripted << answer(200, twoJson) << two;
    // The tool list is decoded whatever the status code.
    QTest::newRow("host list whatever the status")        << Host::Scripted << answer(500, twoJson) << two;
    QTest::newRow("name and description alone decode")   << Host::Scripted
        << answer(200, R"({"tools": [{"name": "solo", "description": "Only two keys"}]})")
        << Tools{{QStringLiteral("solo"), QStringLiteral("Only two keys"), std::nullopt}};
    // One bad entry makes the whole list fall back; the valid first entry is not kept.
    QTest::newRow("entry with only a name falls back")   << Host::Scripted
        << answer(200, R"({"tools": [{"name": "ok", "description": "fine"}, {"name": "solo"}]})") << builtIn;
    // An empty list is a real answer and stays empty.
    QTest::newRow("empty host list stays empty")         << Host::Scripted << answer(200, R"({"tools": []})") << Tools{};
    QTest::newRow("tools null falls back")               << Host::Scripted << answer(200, R"({"tools": null})") << builtIn;
    QTest::newRow("tools absent falls back")             << Host::Scripted << answer(200, R"({"items": []})") << builtIn;
    QTest::newRow("tools not a list falls back")         << Host::Scripted << answer(200, R"({"tools": {"name": "x"}})") << builtIn;
    QTest::newRow("category of the wrong type falls back") << Host::Scripted
        << answer(200, R"({"tools": [{"name": "x", "description": "y", "category": 3}]})") << builtIn;
    QTest::newRow("name of the wrong type falls back")   << Host::Scripted
        << answer(200, R"({"tools": [{"name": 1, "description": "y"}]})") << builtIn;
    QTest::newRow("bare list falls back")                << Host::Scripted
        << answer(200, R"([{"name": "x", "description": "y"}])") << builtIn;
    QTest::newRow("not JSON falls back")                 << Host::Scripted << answer(200, "<html>gateway</html>") << builtIn;
    QTest::newRow("404 without body falls back")         << Host::Scripted << answer(404, QByteArray()) << builtIn;
    QTest::newRow("connection refused falls back")       << Host::Unreachable << TestAnswer{} << builtIn;
    QTest::newRow("connection dropped falls back")       << Host::Scripted << dropped << builtIn;
    QTest::newRow("list past its limit falls back")      << Host::Scripted << beyondLimit(twoJson, AnswerLimits::list) << builtIn;
    // clang-format on
}

void TestMcpStore::toolList()
{
    QFETCH(Host, host);
    QFETCH(TestAnswer, reply);
    QFETCH(Tools, expected);

    makeStore(host);
    m_host->answer("GET", toolsPath, reply);
    QSignalSpy changed(m_store.get(), &McpStore::toolsChanged);
    // Every load publishes exactly once, the fallback included.
    QVERIFY(TestTasks::waitFor(m_store->loadTools()));
    QCOMPARE(m_store->tools(), expected);
    QCOMPARE(changed.size(), 1);
}

void TestMcpStore::toolList_hostSeesAcceptAndTicket()
{
    m_attest->client->setTicket(QStringLiteral("ticket-tools"));
    QCOMPARE(m_attest->client->ticket(), QStringLiteral("ticket-tools"));
    m_host->answer("GET", toolsPath, answer(200, R"({"tools": []})"));
    QVERIFY(TestTasks::waitFor(m_store->loadTools()));

    const QList<RecordedRequest> sent = m_host->requestsTo(toolsPath);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().method, QByteArray("GET"));
    QCOMPARE(sent.first().header("Accept"), QByteArray("application/json"));
    QCOMPARE(sent.first().header("X-MCP-Attestation"), QByteArray("ticket-tools"));
    // The tool list is a bodiless GET with no Content-Type.
    QVERIFY(!sent.first().hasHeader("Content-Type"));
    QVERIFY(sent.first().body.isEmpty());
}

void TestMcpStore::toolList_unusableHost_leavesToolsUnchanged()
{
    m_host->answer("GET", toolsPath, answer(200, R"({"tools": [{"name": "a", "description": "b"}]})"));
    QVERIFY(TestTasks::waitFor(m_store->loadTools()));
    QCOMPARE(m_store->tools().size(), 1);

    // A second store sharing nothing but the expectation: an unusable URL publishes nothing.
    makeStore(Host::Unusable);
    QSignalSpy changed(m_store.get(), &McpStore::toolsChanged);
    QVERIFY(TestTasks::waitFor(m_store->loadTools()));
    // The fresh store starts with an empty list, and a load against an unusable URL neither
    // signals nor changes it.
    QCOMPARE(changed.size(), 0);
    QCOMPARE(m_store->tools(), Tools {});
}

void TestMcpStore::toolList_cancelledMidRequest_publishesBuiltIn()
{
    TestAnswer late = answer(200, R"({"tools": [{"name": "late", "description": "too late"}]})");
    late.held = true;
    m_host->answer("GET", toolsPath, late);

    // loadTools is tied to this object; destroying it abandons the request.
    auto scope = std::make_unique<QObject>();
    QSignalSpy received(m_host.get(), &TestHost::requestReceived);
    const auto done = TestTasks::start(m_store->loadTools(scope.get()));
    QVERIFY(received.wait(10000));
    QVERIFY(!*done);

    scope.reset(); // the screen goes away
    QTRY_VERIFY_WITH_TIMEOUT(*done, 10000);
    // The abandoned load still finishes and publishes the built-in list.
    QCOMPARE(m_store->tools(), McpToolItem::builtIn());
    // Abandoned, not outrun: the client closed the connection, so the answer has nowhere to go.
    QTRY_VERIFY_WITH_TIMEOUT(m_host->requestsTo(toolsPath).last().closedByClient, 10000);
    // No held reply is left to deliver, and the late list never replaces the built-in one.
    QCOMPARE(m_host->release(), 0);
    QCOMPARE(m_store->tools(), McpToolItem::builtIn());
}

QTEST_GUILESS_MAIN(TestMcpStore)
#include "tst_mcpstore.moc"
