/*
 * Drives VaultProbe against a local TestHost that can answer, delay, drop, hold or stream replies
 * for each path, and checks the lines the probe produces for its eight services. One HttpClient is
 * made for the whole run, while init and cleanup give each test a fresh host with no answers and
 * no recorded requests. runLines starts the probe as a coroutine and spins the event loop until a
 * result arrives, so tests read the lines synchronously. The last two tests go through
 * NativeShellState to cover probes that overlap and probes that outlive the state that started
 * them.
 */
#include "app/NativeShellState.h"
#include "app/VaultProbe.h"
#include "platform/HttpClient.h"
#include "support/TestHost.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <QCoro/QCoroSignal>

class TestVaultProbe final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void probesEightServicesInOrder();
    void requestsAreSequential();
    void unreachableHost_eightUnreachableLines();
    void oneServiceFailing_othersStillProbed();
    void reached_onlyWhereTheLineShowsAnAnswer();
    void body_data();
    void body();
    void hugeBody_readOnlyUpToTheBound();
    void bodyCutByTheBoundInsideACharacter_keepsItsStart();
    void leadingCharacters_data();
    void leadingCharacters();
    void urlThatCannotBeFormed_hasNoLine_data();
    void urlThatCannotBeFormed_hasNoLine();
    void overlappingProbes_lastToFinishDecides();
    void windowGoneMidProbe_stopsProbing();

private:
    QList<VaultProbe::Line> runLines(const QString &base);
    QStringList runProbe(const QString &base);
    void answerAll(const QByteArray &prefix = "ok ");

    // Created once in initTestCase and shared by every probe in the run.
    std::unique_ptr<HttpClient> m_client;
    // Replaced before each test, so answers and recorded requests never carry over.
    std::unique_ptr<TestHost> m_host;
};

namespace {

// Each service is asked at its own health path; for example "authz" gives "/authz/health".
QString pathOf(const QString &service)
{
    return u'/' + service + QStringLiteral("/health");
}

} // namespace

void TestVaultProbe::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_client = std::make_unique<HttpClient>();
}

void TestVaultProbe::init()
{
    m_host = std::make_unique<TestHost>();
    QVERIFY(m_host->start());
}

void TestVaultProbe::cleanup()
{
    m_host.reset();
}

QList<VaultProbe::Line> TestVaultProbe::runLines(const QString &base)
{
    // Only the Vault role is configured, pointing at the given base URL.
    const VaultProbe probe(HostConfig({{HostConfig::Role::Vault, base}}), *m_client);
    std::optional<QList<VaultProbe::Line>> lines;
    // The coroutine captures lines by reference; it suspends at co_await and resumes from the
    // event loop that qWaitFor spins.
    auto task = [&]() -> QCoro::Task<> { lines = co_await probe.run(); };
    task();
    // If the probe has not finished within 30 s, one unreached line is returned instead, so the
    // comparison fails with a readable message rather than blocking the run.
    if (!QTest::qWaitFor([&] { return lines.has_value(); }, 30000))
        return {VaultProbe::Line {QStringLiteral("probe did not finish"), false}};
    return *lines;
}

QStringList TestVaultProbe::runProbe(const QString &base)
{
    return VaultProbe::texts(runLines(base));
}

void TestVaultProbe::answerAll(const QByteArray &prefix)
{
    // Every service answers with the prefix plus its own name, such as "ok console", so each line
    // shows which service produced it.
    for (const QString &service : VaultProbe::services())
        m_host->answer("GET", pathOf(service), TestAnswer::text(prefix + service.toUtf8()));
}

void TestVaultProbe::probesEightServicesInOrder()
{
    answerAll();
    const QStringList lines = runProbe(m_host->baseUrl());
    const QStringList expected {
        "console: ok console",
        "library: ok library",
        "session: ok session",
        "authz: ok authz",
        "audit: ok audit",
        "hardpull: ok hardpull",
        "share: ok share",
        "render: ok render",
    };
    // The lines follow the order of VaultProbe::services(), from console to render.
    QCOMPARE(lines, expected);

    const QList<RecordedRequest> requests = m_host->requests();
    QCOMPARE(requests.size(), 8);
    for (int i = 0; i < requests.size(); ++i) {
        QCOMPARE(requests[i].method, QByteArray("GET"));
        QCOMPARE(requests[i].path, pathOf(VaultProbe::services()[i]));
        QVERIFY(requests[i].body.isEmpty());
        // No ticket, no session, nothing of our own.
        for (const auto &[name, value] : requests[i].headers) {
            // Header names are lowercased before the checks, so any casing of these names fails.
            const QByteArray lower = name.toLower();
            QVERIFY2(!lower.contains("attestation") && lower != "cookie" && lower != "authorization"
                    && !lower.startsWith("x-"),
                name.constData());
        }
    }
}

void TestVaultProbe::requestsAreSequential()
{
    for (const QString &service : VaultProbe::services()) {
        TestAnswer answer = TestAnswer::text("ok");
        // Each answer is delayed 40 ms, so any overlap between requests would show in the recorded
        // times.
        answer.delayMs = 40;
        m_host->answer("GET", pathOf(service), answer);
    }
    QCOMPARE(runProbe(m_host->baseUrl()).size(), 8);
    const QList<RecordedRequest> requests = m_host->requests();
    QCOMPARE(requests.size(), 8);
    for (int i = 1; i < requests.size(); ++i) {
        // An earlier request must have been answered at all before its answer time means anything.
        QVERIFY(requests[i - 1].answeredAtMs >= 0);
        // Each request may arrive only after the previous one was answered, so the eight requests
        // run one after another.
        QVERIFY2(requests[i].receivedAtMs >= requests[i - 1].answeredAtMs,
            qPrintable(QStringLiteral("request %1 arrived at %2 ms, before %3 was answered at %4 ms")
                           .arg(i)
                           .arg(requests[i].receivedAtMs)
                           .arg(i - 1)
                           .arg(requests[i - 1].answeredAtMs)));
    }
}

void TestVaultProbe::unreachableHost_eightUnreachableLines()
{
    QStringList expected;
    for (const QString &service : VaultProbe::services())
        expected.append(service + QStringLiteral(": unreachable"));
    // With nothing listening, each service still gets its own line, in order.
    QCOMPARE(runProbe(TestHost::unreachableBaseUrl()), expected);
}

void TestVaultProbe::oneServiceFailing_othersStillProbed()
{
    answerAll();
    TestAnswer dropped;
    // The dropped answer gives authz no reply; only its line reads unreachable, and the services
    // after it are still asked.
    dropped.drop = true;
    m_host->answer("GET", pathOf(QStringLiteral("authz")), dropped);
    const QStringList lines = runProbe(m_host->baseUrl());
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[3], QStringLiteral("authz: unreachable"));
    QCOMPARE(lines[4], QStringLiteral("audit: ok audit"));
    QCOMPARE(lines[7], QStringLiteral("render: ok render"));
}

void TestVaultProbe::reached_onlyWhereTheLineShowsAnAnswer()
{
    answerAll();
    TestAnswer dropped;
    dropped.drop = true;
    m_host->answer("GET", pathOf(QStringLiteral("library")), dropped);
    // A body that is not UTF-8 counts as not reached, while a 500 status or a body that merely
    // says "unreachable" counts as reached.
    m_host->answer("GET", pathOf(QStringLiteral("authz")), TestAnswer::text("\xFF not text"));
    m_host->answer("GET", pathOf(QStringLiteral("audit")), TestAnswer::text("database down", 500));
    m_host->answer("GET", pathOf(QStringLiteral("share")), TestAnswer::text("unreachable"));

    const QList<VaultProbe::Line> lines = runLines(m_host->baseUrl());
    QCOMPARE(lines.size(), 8);
    QStringList notReached;
    for (const VaultProbe::Line &line : lines) {
        if (!line.reached)
            notReached.append(line.text);
    }
    // An answer is an answer whatever its status, even one that reads "unreachable".
    QCOMPARE(notReached, (QStringList {"library: unreachable", "authz: unreachable"}));
    QCOMPARE(lines[4].text, QStringLiteral("audit: database down"));
    QCOMPARE(lines[6].text, QStringLiteral("share: unreachable"));
}

void TestVaultProbe::body_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");

    // 79 ASCII letters put the next character exactly at the 80-character cut.
    const QByteArray a79(79, 'a');
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // clang-format off
    QTest::newRow("short body kept whole")       << QByteArray("healthy") << 200 << "console: healthy";
    QTest::newRow("empty body")                  << QByteArray()          << 200 << "console: ";
    // Only the first 80 characters are shown: 120 x followed by 80 y gives 80 x.
    QTest::newRow("200 characters, first 80")    << QByteArray(120, 'x') + QByteArray(80, 'y') << 200
                                                 << "console: " + QString(80, u'x');
    QTest::newRow("exactly 80 characters")       << QByteArray(80, 'z')   << 200 << "console: " + QString(80, u'z');
    // The two-byte é is character 80, so it is kept whole even though its second byte lies past
    // byte 80.
    QTest::newRow("two-byte character across the cut")
        << a79 + "\xC3\xA9" + QByteArray(120, 'b') << 200 << "console: " + QString(a79) + QString::fromUtf8("é");
    QTest::newRow("characters, not bytes")
        << QString(200, QChar(0x00FC)).toUtf8() << 200 << "console: " + QString(80, QChar(0x00FC));
    // Characters are counted, not bytes or UTF-16 units: 80 emoji are kept though each takes four
    // bytes.
    QTest::newRow("four-byte characters count once")
        << QString::fromUtf8("\U0001F600").repeated(100).toUtf8() << 200
        << "console: " + QString::fromUtf8("\U0001F600").repeated(80);
    // The family emoji, joined by zero-width joiners, counts as one character, so it is kept whole
    // after the 79 letters and "tail" is cut.
    QTest::newRow("emoji sequence is one character")
        << a79 + family.toUtf8() + "tail" << 200 << "console: " + QString(a79) + family;
    QTest::newRow("line breaks kept")            << QByteArray("up\nsince 3 days\r\nok") << 200
                                                 << "console: up\nsince 3 days\r\nok";
    // An error status with a text body is shown as text like any other answer.
    QTest::newRow("500 with a text body")        << QByteArray("database down") << 500 << "console: database down";
    QTest::newRow("404 with a text body")        << QByteArray("no such service") << 404 << "console: no such service";
    // Any invalid UTF-8 turns the whole line into unreachable, even when it lies beyond the first
    // 80 characters.
    QTest::newRow("invalid UTF-8")               << QByteArray("ok \xFF\xFE") << 200 << "console: unreachable";
    QTest::newRow("invalid UTF-8 past 80")       << QByteArray(100, 'a') + "\xFF" << 200 << "console: unreachable";
    // In a complete body, a sequence left unfinished at the end is invalid too.
    QTest::newRow("unfinished sequence at end")  << QByteArray("ok \xE2\x82") << 200 << "console: unreachable";
    QTest::newRow("overlong encoding")           << QByteArray("\xC0\xAF") << 200 << "console: unreachable";
    QTest::newRow("encoded surrogate")           << QByteArray("\xED\xA0\x80") << 200 << "console: unreachable";
    QTest::newRow("invalid UTF-8 with 500")      << QByteArray("\xFF") << 500 << "console: unreachable";
    // clang-format on
}

void TestVaultProbe::body()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, line);
    answerAll();
    // Only console's answer varies per row; library's line shows the other services are
    // unaffected.
    m_host->answer("GET", pathOf(QStringLiteral("console")), TestAnswer::text(body, status));
    const QStringList lines = runProbe(m_host->baseUrl());
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.first(), line);
    QCOMPARE(lines[1], QStringLiteral("library: ok library"));
}

void TestVaultProbe::hugeBody_readOnlyUpToTheBound()
{
    answerAll();
    TestAnswer stream;
    stream.streamBytes = qint64(1) << 30; // a gibibyte the client must not hold
    m_host->answer("GET", pathOf(QStringLiteral("console")), stream);
    const QStringList lines = runProbe(m_host->baseUrl());
    QCOMPARE(lines.size(), 8);
    // The huge stream gives the same 80-character line a short body would, and the next service is
    // still probed.
    QCOMPARE(lines.first(), QStringLiteral("console: ") + QString(80, u'x'));
    QCOMPARE(lines[1], QStringLiteral("library: ok library"));
}

void TestVaultProbe::bodyCutByTheBoundInsideACharacter_keepsItsStart()
{
    // One ASCII letter, then two-byte characters: the bound falls inside one of them.
    answerAll();
    QByteArray body = "a";
    // Two-byte é is appended until the body passes maxBodyBytes by more than 8 bytes, so the bound
    // falls inside the run of é.
    while (body.size() <= VaultProbe::maxBodyBytes + 8)
        body += "\xC3\xA9";
    m_host->answer("GET", pathOf(QStringLiteral("console")), TestAnswer::text(body));
    const QStringList lines = runProbe(m_host->baseUrl());
    // The letter plus 79 é make 80 characters, and the character split by the bound is not among
    // them.
    QCOMPARE(lines.first(), QStringLiteral("console: a") + QString(79, QChar(0x00E9)));
}

void TestVaultProbe::leadingCharacters_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected"); // "<none>" when not UTF-8

    // clang-format off
    QTest::newRow("whole body, unfinished end")    << QByteArray("ab\xC3")     << false << 80 << "<none>";
    QTest::newRow("cut body, unfinished end")      << QByteArray("ab\xC3")     << true  << 80 << "a"; // b may have more marks to come
    QTest::newRow("cut body, invalid inside")      << QByteArray("a\xFF" "b")  << true  << 80 << "<none>";
    // A cut body holds back its last character, since a combining mark could still follow: "abe"
    // gives "ab".
    QTest::newRow("cut body, mark may be missing") << QByteArray("abe")        << true  << 80 << "ab";
    QTest::newRow("cut body, enough characters")   << QByteArray("abcdef")     << true  << 3  << "abc";
    // With exactly count characters in a cut body, the last one is held back, leaving 2 of 3.
    QTest::newRow("cut body, exactly the count")   << QByteArray("abc")        << true  << 3  << "ab";
    QTest::newRow("whole body, exactly the count") << QByteArray("abc")        << false << 3  << "abc";
    // A base letter and its combining acute accent count as one character.
    QTest::newRow("combining mark kept with base") << QByteArray("e\xCC\x81" "f") << false << 1 << QString::fromUtf8("e\u0301");
    // clang-format on
}

void TestVaultProbe::leadingCharacters()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, truncated);
    QFETCH(int, count);
    QFETCH(QString, expected);
    const std::optional<QString> text = VaultProbe::leadingCharacters(body, truncated, count);
    QCOMPARE(text.value_or(QStringLiteral("<none>")), expected);
}

void TestVaultProbe::urlThatCannotBeFormed_hasNoLine_data()
{
    QTest::addColumn<QString>("base");
    // clang-format off
    QTest::newRow("blank in the host")           << "https://vault example.invalid";
    QTest::newRow("not a URL")                   << "vault";
    QTest::newRow("empty")                       << "";
    // Plain http to a host beyond loopback is treated like a URL that cannot be formed.
    QTest::newRow("plain http beyond loopback")  << "http://vault.qel-test.invalid";
    // clang-format on
}

void TestVaultProbe::urlThatCannotBeFormed_hasNoLine()
{
    QFETCH(QString, base);
    // No URL means no line at all, not an unreachable line.
    QCOMPARE(runProbe(base), QStringList());
}

void TestVaultProbe::overlappingProbes_lastToFinishDecides()
{
    answerAll("fast ");
    TestAnswer slow = TestAnswer::text("slow console");
    // The held console answer is queued once, so only one of the two probes waits on it; the other
    // gets the fast answer from answerAll.
    slow.held = true;
    m_host->enqueue("GET", pathOf(QStringLiteral("console")), slow);

    NativeShellState state(
        QStringLiteral("QEL Vault"), VaultProbe(HostConfig({{HostConfig::Role::Vault, m_host->baseUrl()}}), *m_client));
    QSignalSpy changed(&state, &NativeShellState::vaultLinesChanged);
    state.loadVault(); // one of the two gets the held console answer
    state.loadVault(); // the other overtakes it
    // The first change comes from the probe that did not wait.
    QVERIFY(changed.wait(10000));
    QCOMPARE(state.vaultLines().first(), QStringLiteral("console: fast console"));
    QCOMPARE(m_host->heldCount(), 1);

    // Releasing the held answer lets the slower probe finish, and its lines replace the fast ones.
    QCOMPARE(m_host->release(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 10000);
    QCOMPARE(state.vaultLines().first(), QStringLiteral("console: slow console"));
    QCOMPARE(state.vaultLines().size(), 8);
    // Neither merged nor cancelled: both probes asked every service.
    QCOMPARE(m_host->requests().size(), 16);
}

void TestVaultProbe::windowGoneMidProbe_stopsProbing()
{
    answerAll();
    TestAnswer slow = TestAnswer::text("slow");
    slow.held = true;
    m_host->enqueue("GET", pathOf(QStringLiteral("console")), slow);
    const VaultProbe probe(HostConfig({{HostConfig::Role::Vault, m_host->baseUrl()}}), *m_client);

    auto state = std::make_unique<NativeShellState>(QStringLiteral("QEL Vault"), probe);
    QSignalSpy received(m_host.get(), &TestHost::requestReceived);
    state->loadVault();
    QVERIFY(received.wait(10000));
    state.reset(); // the window closes while console is pending

    // The pending request is given up: the client closes its connection, so the answer has nowhere to go.
    QTRY_VERIFY_WITH_TIMEOUT(m_host->requests().first().closedByClient, 10000);
    // Once the client has closed the held request, nothing is left to release.
    QCOMPARE(m_host->release(), 0);

    // A later probe runs to its end; the abandoned one added nothing meanwhile.
    NativeShellState other(QStringLiteral("QEL Vault"), probe);
    QSignalSpy changed(&other, &NativeShellState::vaultLinesChanged);
    other.loadVault();
    QVERIFY(changed.wait(10000));
    // One console request from the abandoned probe plus eight from the new one: the abandoned
    // probe asked nothing after console.
    QCOMPARE(m_host->requests().size(), 1 + 8);
    QCOMPARE(other.vaultLines().first(), QStringLiteral("console: ok console"));
}

QTEST_GUILESS_MAIN(TestVaultProbe)
#include "tst_vaultprobe.moc"
