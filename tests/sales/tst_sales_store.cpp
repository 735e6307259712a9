/*
 * Tests SalesStore without any widgets: how a password sign-in turns the host's status, Set-Cookie
 * headers and error bodies into a session or a message, which headers each request carries, how
 * deal, approval and finance answers are decoded or rejected, and how the e-mail (user settings)
 * and the cookie and ticket (secure store) are kept across restarts. Most tests build their own
 * SalesRig and wait on the store's coroutines with TestTasks::waitFor. The keyring-locked cases
 * run this same executable again as child processes on a private session bus: main() sends
 * recognised arguments to runSessionChild(), and each child is one run of the application.
 * standardOutputOf() captures what a fetch logs.
 */
#include "SalesRig.h"
#include "platform/AfterFirstFrame.h"
#include "support/NothingSent.h"
#include "support/PrivateSessionBus.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>
#include <vector>

using ByteList = QList<QByteArray>;

namespace {

// Adds one Set-Cookie header per entry, in order, so a row can spread cookies over several header
// lines. A content type is set only when there is a body: text/html when it starts with '<', JSON
// otherwise.
TestAnswer signInAnswer(int status, const ByteList &setCookies, const QByteArray &body = {})
{
    TestAnswer answer;
    answer.status = status;
    for (const QByteArray &cookie : setCookies)
        answer.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", cookie));
    if (!body.isEmpty()) {
        answer.headers.append(
            QPair<QByteArray, QByteArray>("Content-Type", body.startsWith('<') ? "text/html" : "application/json"));
        answer.body = body;
    }
    return answer;
}

// Serialises an array or an object in compact form; any other value goes through toObject() and
// comes out as "{}".
QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// What the shared HTTP client reports for a GET to `url`: the text a transport failure carries.
QString transportErrorFor(const QString &url)
{
    // A fresh client sends the same GET, so the expected message holds the platform's own error
    // text instead of a hard-coded one; a send that yields no result gives an empty string.
    HttpClient client;
    HttpRequest request;
    request.url = QUrl(url);
    const std::optional<HttpResult> result = TestTasks::waitFor(client.send(request));
    return result ? result->errorString : QString();
}

// Everything written to standard output while `work` runs.
template <typename Work> QByteArray standardOutputOf(Work work)
{
    // The capture file lives only for this call; if it can't be opened the marker text makes any
    // later comparison fail.
    QTemporaryFile capture;
    if (!capture.open())
        return "<no capture file>";
    // Flushing first keeps output buffered earlier out of the capture.
    std::fflush(stdout);
    // The original descriptor 1 is saved, then replaced by the capture file, so writes through the
    // C stdio stream during work() land in the file.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(capture.handle(), STDOUT_FILENO);
    work();
    // Flushed again before restoring, otherwise text still in the stdio buffer would be written to
    // the real standard output after the swap back.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // Reopened by name and read from the start, independent of the offset the redirected writes
    // left on the original handle.
    QFile file(capture.fileName());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Runs this program as a child with `args` in `environment`; its output lines, then "exit:N".
QStringList runChild(const QStringList &args, const QProcessEnvironment &environment)
{
    // The child gets the private bus environment; its standard error is forwarded to this process,
    // so only standard output is parsed.
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    // Two minutes covers the keyring work; on timeout the child is killed and a single marker line
    // is returned so the comparison fails.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return {QStringLiteral("<timed out>")};
    }
    // Empty parts are skipped, which drops the trailing blank after the last newline.
    QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    lines.append(QStringLiteral("exit:%1").arg(child.exitCode()));
    return lines;
}

// A stored session as "<cookie> for <e-mail>", or the item as it stands when it is not one.
QString describeSession(const std::optional<QString> &item)
{
    // Absent reads show as "-". The item is parsed as a JSON object; when it isn't one, the raw
    // text is returned. Example: a cookie of "sid=abc123" with an e-mail starting with a blank
    // yields "sid=abc123 for " followed by that blank and the address, so two spaces appear.
    if (!item)
        return QStringLiteral("-");
    const QJsonObject session = QJsonDocument::fromJson(item->toUtf8()).object();
    if (session.isEmpty())
        return *item;
    return session.value(QLatin1String("cookie")).toString() + QStringLiteral(" for ")
        + session.value(QLatin1String("email")).toString();
}

// Child processes on a private bus, each one run of the application: the first
// signs in and signs out with the keyring locked in between; the next starts again.
int runSessionChild(int argc, char *argv[])
{
    // argv[1] is the mode and argv[2] the secure-store service name; main() only calls this with
    // at least two arguments.
    QCoreApplication app(argc, argv);
    useTestSettings();
    const QString mode = QString::fromLocal8Bit(argv[1]);
    // Each line is flushed as it is printed so the parent gets every line printed before the child
    // exits.
    auto say = [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    SalesRig rig;
    // Set before start() so both runs of a test use the same secure-store service.
    rig.service = QString::fromLocal8Bit(argv[2]);
    // The longer mode runs the shorter mode's steps and then signs in once more.
    const bool signInAgain = mode == QLatin1String("--sign-in-lock-sign-out-sign-in");
    if (mode == QLatin1String("--sign-in-lock-sign-out") || signInAgain) {
        if (!rig.start())
            return 2;
        // The first sign-in takes the queued "sid=abc123" answer; any later one falls through to
        // the standing "sid=def456" answer.
        rig.host.enqueue("POST", QStringLiteral("/api/auth/password"), signInAnswer(200, {"sid=abc123"}));
        rig.host.answer("POST", QStringLiteral("/api/auth/password"), signInAnswer(200, {"sid=def456"}));
        const bool signedIn = TestTasks::waitFor(
            rig.store->loginWithPassword(QStringLiteral("ae@qel-halden.com"), QStringLiteral("lumo")))
                                  .value_or(false);
        say(QStringLiteral("signedIn:%1").arg(int(signedIn && rig.store->isSignedIn())));
        // Printed as 1 when the keyring was locked, so the sign-out that follows runs against a
        // locked keyring.
        say(QStringLiteral("locked:%1").arg(int(PrivateSessionBus::lockKeyring())));
        // A sign-out that doesn't complete ends the child with exit code 3.
        if (!TestTasks::waitFor(rig.store->signOut()))
            return 3;
        say(QStringLiteral("signedIn:%1").arg(int(rig.store->isSignedIn())));
        if (signInAgain) {
            const bool again = TestTasks::waitFor(
                rig.store->loginWithPassword(QStringLiteral("finance@qel-halden.com"), QStringLiteral("lumo")))
                                   .value_or(false);
            say(QStringLiteral("signedIn:%1").arg(int(again && rig.store->isSignedIn())));
        }
        // Destroying the store is this run's end; the exit code follows in the parent's "exit:N"
        // line.
        rig.store.reset();
        return 0;
    }
    if (mode == QLatin1String("--start")) {
        // Read before the store starts, so this shows what the previous run left in the keyring.
        say(QStringLiteral("before:")
            + describeSession(rig.secureStore().read(QLatin1String(SalesStore::cookieAccount))));
        if (!rig.start())
            return 2;
        say(QStringLiteral("signedIn:%1").arg(int(rig.store->isSignedIn())));
        say(QStringLiteral("email:") + rig.store->currentUserEmail());
        rig.store.reset(); // waits for its writes
        // Read after the store has finished its writes, showing what this run's start left behind.
        say(QStringLiteral("after:")
            + describeSession(rig.secureStore().read(QLatin1String(SalesStore::cookieAccount))));
        return 0;
    }
    // An unrecognised mode reports exit code 1 to the parent.
    return 1;
}

// A private bus and keyring, a home of their own and a fresh sales service for the child runs.
struct ChildSessions
{
    // Destroying the struct stops the bus and removes the temporary home along with it.
    PrivateSessionBus bus;
    QTemporaryDir home;
    QProcessEnvironment environment;
    // A fresh UUID in the service name keeps each test's keyring items apart from every other run.
    QString service = QStringLiteral("com.qelhalden.test-%1.sales.appattest")
                          .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));

    bool start()
    {
        // The keyring starts unlocked with the given password; every part must come up before
        // children are started.
        if (!bus.start() || !bus.startKeyring("keyring password") || !home.isValid())
            return false;
        environment = bus.environment();
        // Children get the temporary directory as home, and without XDG_CONFIG_HOME the
        // configuration directory defaults to one inside it, so user settings are shared between
        // the runs of one test only.
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        return true;
    }
};

} // namespace

// One object holds every store test; main() runs it with QTest::qExec unless the arguments ask for
// a child run.
class TestSalesStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void startsSignedOutWithNothingStored();
    void signIn_data();
    void signIn();
    void signInRequest_carriesNoSessionOrTicket();
    void fetches_carryCookieUntilSignOut();
    void ticketHeader_followsSecureStore();
    void signOut_attestationClientHoldsNoOldTicket();
    void ticketEarnedDuringSignOut_keyringKeepsTheLastWrite();
    void deals_data();
    void deals();
    void dealsUnauthorized_signsOutInPlace();
    void approvals_decodeWhateverTheStatus();
    void finance_data();
    void finance();
    void transportFailure_logsOneLine_data();
    void transportFailure_logsOneLine();
    void lifetimeEnded_dropsFetchQuietly();
    void restart_restoresSessionFromSecureStore();
    void sessionChanges_storedInTheOrderMade_data();
    void sessionChanges_storedInTheOrderMade();
    void signOutWithKeyringLocked_lastsAfterRestart();
    void signOutAndSignInWithKeyringLocked_neverAdoptsAnotherUsersCookie();
    void signIn_closedUnanswered_isSentOnceAndFails();
    void storedEmailWithoutCookie_signsOutBeforeAnyFetch();
    void signInBeforeLeftoverCheck_keepsTheSession();
};

void TestSalesStore::initTestCase()
{
    // Routes QSettings to the test location once for the whole object.
    useTestSettings();
}

void TestSalesStore::init()
{
    // Cleared before each test because a new store reads the e-mail setting when it is built.
    clearTestSettings();
}

void TestSalesStore::startsSignedOutWithNothingStored()
{
    SalesRig rig;
    QVERIFY(rig.start());
    SalesStore &store = *rig.store;
    // A store with nothing stored is neither restoring nor signed in, and starting it sends no
    // request.
    QVERIFY(!store.isRestoring());
    QVERIFY(!store.isSignedIn());
    QCOMPARE(store.currentUserEmail(), QString());
    QVERIFY(store.deals().isEmpty());
    QVERIFY(store.approvals().isEmpty());
    QVERIFY(store.overdueInvoices().isEmpty());
    QCOMPARE(store.queueCount(), qint64(0));
    QVERIFY(!store.isLoading());
    QCOMPARE(store.errorMessage(), QString());
    QVERIFY(NothingSent::requestsBeforeProbe(rig.http, rig.host).isEmpty());
}

// Each row is one sign-in attempt: the host's answer, whether the host can be reached, the e-mail
// as typed, and the expected outcome.
void TestSalesStore::signIn_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<ByteList>("setCookies");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("typedEmail");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("message"); // "<transport>": the transport's own description
    QTest::addColumn<QByteArray>("cookie"); // sent on the next fetch; empty: no Cookie header

    // Used by every row except the trimming one.
    const QString email = QStringLiteral("ae@qel-halden.com");
    // clang-format off
    QTest::newRow("no Set-Cookie signs in with the default sid")
        << 200 << ByteList{} << QByteArray() << true << email << true << QString() << QByteArray("sid=authenticated");
    // Only the "sid" piece of a header is kept, without the other cookies or attributes on the
    // same line.
    QTest::newRow("sid among attributes")
        << 200 << ByteList{"theme=dark; sid=abc123; Path=/; HttpOnly"} << QByteArray() << true << email
        << true << QString() << QByteArray("sid=abc123");
    // Every Set-Cookie line is searched, not only the first one.
    QTest::newRow("two Set-Cookie lines, sid in the second")
        << 200 << ByteList{"theme=dark; Path=/", "sid=abc123; HttpOnly"} << QByteArray() << true << email
        << true << QString() << QByteArray("sid=abc123");
    // Tabs and blanks around the piece are removed; a 201 counts as success too.
    QTest::newRow("tabs and blanks around the sid piece")
        << 201 << ByteList{"theme=dark;\t sid=x9 ;Path=/"} << QByteArray() << true << email
        << true << QString() << QByteArray("sid=x9");
    QTest::newRow("Set-Cookie without a sid piece is no session")
        << 200 << ByteList{"theme=dark; Path=/"} << QByteArray() << true << email
        << false << QStringLiteral("Sign-in failed (no session)") << QByteArray();
    // The name match is case-sensitive, so "SID" is not found.
    QTest::newRow("a SID in capitals is not the session")
        << 200 << ByteList{"SID=abc; Path=/"} << QByteArray() << true << email
        << false << QStringLiteral("Sign-in failed (no session)") << QByteArray();
    // A non-empty string error from the host becomes the message as it stands.
    QTest::newRow("401 with the host's error text")
        << 401 << ByteList{} << QByteArray(R"({"error": "Invalid email or password"})") << true << email
        << false << QStringLiteral("Invalid email or password") << QByteArray();
    // An error that isn't a string, or an empty one, falls back to the status message.
    QTest::newRow("401 whose error is not text")
        << 401 << ByteList{} << QByteArray(R"({"error": {"code": 7}})") << true << email
        << false << QStringLiteral("Sign-in failed (HTTP 401)") << QByteArray();
    QTest::newRow("403 with an empty error text")
        << 403 << ByteList{} << QByteArray(R"({"error": ""})") << true << email
        << false << QStringLiteral("Sign-in failed (HTTP 403)") << QByteArray();
    QTest::newRow("500 with an HTML body")
        << 500 << ByteList{} << QByteArray("<html><body>Internal error</body></html>") << true << email
        << false << QStringLiteral("Sign-in failed (HTTP 500)") << QByteArray();
    // A failing status decides the outcome before any cookie is looked at.
    QTest::newRow("error status with a session cookie still fails")
        << 500 << ByteList{"sid=abc123"} << QByteArray() << true << email
        << false << QStringLiteral("Sign-in failed (HTTP 500)") << QByteArray();
    // Status and headers don't matter here: the request never reaches a host.
    QTest::newRow("transport failure")
        << 0 << ByteList{} << QByteArray() << false << email << false << QStringLiteral("<transport>") << QByteArray();
    // The request carries the trimmed address, while the store and the setting keep it exactly as
    // typed.
    QTest::newRow("e-mail with surrounding blanks sent trimmed, kept as typed")
        << 200 << ByteList{"sid=abc123"} << QByteArray() << true << QStringLiteral("  ae@qel-halden.com \n\t")
        << true << QString() << QByteArray("sid=abc123");
    // clang-format on
}

void TestSalesStore::signIn()
{
    QFETCH(int, status);
    QFETCH(ByteList, setCookies);
    QFETCH(QByteArray, body);
    QFETCH(bool, reachable);
    QFETCH(QString, typedEmail);
    QFETCH(bool, succeeds);
    QFETCH(QString, message);
    QFETCH(QByteArray, cookie);

    SalesRig rig;
    // An empty base URL asks the rig for its reachable default host.
    QVERIFY(rig.start(reachable ? QString() : TestHost::unreachableBaseUrl()));
    // The placeholder becomes the full sentence built around the platform's text for this very
    // URL.
    if (message == QLatin1String("<transport>")) {
        // The platform's description, inside a sentence naming the host and the next step.
        const QString description = transportErrorFor(rig.baseUrl + QStringLiteral("/api/auth/password"));
        QVERIFY(!description.isEmpty());
        message = QStringLiteral("Can't reach the sales host (%1). Check your connection, then try again.")
                      .arg(description);
    }
    // A standing deals answer serves the fetch made after a successful sign-in.
    rig.host.answer("POST", QStringLiteral("/api/auth/password"), signInAnswer(status, setCookies, body));
    rig.host.answer("GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {{"items", QJsonArray {}}}));
    SalesStore &store = *rig.store;
    // Exactly two changes are expected: loading turns on, then off, whatever the outcome.
    QSignalSpy loading(&store, &SalesStore::isLoadingChanged);

    // A value means the task completed; the value itself is the sign-in result.
    const std::optional<bool> result = TestTasks::waitFor(store.loginWithPassword(typedEmail, QStringLiteral("lumo")));
    QVERIFY(result.has_value());
    QCOMPARE(*result, succeeds);
    QCOMPARE(store.isSignedIn(), succeeds);
    QCOMPARE(store.errorMessage(), message);
    QVERIFY(!store.isLoading());
    QCOMPARE(loading.count(), 2); // on, then off
    // On failure nothing of the typed address is kept, neither in the store nor in the settings.
    QCOMPARE(store.currentUserEmail(), succeeds ? typedEmail : QString());
    QCOMPARE(QSettings().value(QStringLiteral("sales_user_email")).toString(), succeeds ? typedEmail : QString());
    // The cookie is a secret: never in the user settings.
    QVERIFY(!QSettings().contains(QStringLiteral("sales_session_cookie")));

    // With no host nothing was recorded, so the request checks don't apply.
    if (!reachable)
        return;
    const QList<RecordedRequest> signIns = rig.host.requestsTo(QStringLiteral("/api/auth/password"));
    QCOMPARE(signIns.size(), 1);
    QCOMPARE(signIns.first().method, QByteArray("POST"));
    const QJsonObject sent = signIns.first().jsonBody().toObject();
    // The body holds exactly the two fields and no others.
    QCOMPARE(sent.value("email").toString(), typedEmail.trimmed());
    QCOMPARE(sent.value("password").toString(), QStringLiteral("lumo"));
    QCOMPARE(sent.size(), 2);

    // The session the store adopted is the one it sends.
    TestTasks::waitFor(store.fetchDeals());
    const QList<RecordedRequest> fetches = rig.host.requestsTo(QStringLiteral("/api/deals"));
    QCOMPARE(fetches.size(), 1);
    // Both checks are needed: header() can't tell an absent header from an empty one.
    QCOMPARE(fetches.first().header("Cookie"), cookie);
    QCOMPARE(fetches.first().hasHeader("Cookie"), !cookie.isEmpty());
}

void TestSalesStore::signInRequest_carriesNoSessionOrTicket()
{
    SalesRig rig;
    QVERIFY(rig.start());
    // Both sign-ins use the standing answer; the second runs while the first session is active.
    rig.host.answer("POST", QStringLiteral("/api/auth/password"), signInAnswer(200, {"sid=first"}));
    QVERIFY(TestTasks::waitFor(rig.store->loginWithPassword(QStringLiteral("a@b.c"), QStringLiteral("pw")))
                .value_or(false));
    // Signed in now, with a cookie: a second sign-in still sends none of it.
    QVERIFY(TestTasks::waitFor(rig.store->loginWithPassword(QStringLiteral("a@b.c"), QStringLiteral("pw")))
                .value_or(false));

    const QList<RecordedRequest> signIns = rig.host.requestsTo(QStringLiteral("/api/auth/password"));
    QCOMPARE(signIns.size(), 2);
    // A sign-in carries a JSON content type but no cookie, no attestation ticket and no Accept
    // header.
    for (const RecordedRequest &request : signIns) {
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("Cookie"));
        QVERIFY(!request.hasHeader("X-Sales-Attestation"));
        QVERIFY(!request.hasHeader("Accept"));
    }
}

void TestSalesStore::fetches_carryCookieUntilSignOut()
{
    SalesRig rig;
    QVERIFY(rig.start());
    // The HttpOnly attribute is dropped, leaving "sid=abc123" as the cookie sent.
    rig.host.answer("POST", QStringLiteral("/api/auth/password"), signInAnswer(200, {"sid=abc123; HttpOnly"}));
    rig.host.answer(
        "GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {{"items", QJsonArray {dealJson("d1")}}}));
    rig.host.answer("GET", QStringLiteral("/api/approvals"),
        TestAnswer::json(QJsonArray {QJsonObject {{"id", "a1"}, {"status", "pending"}}}));
    rig.host.answer("GET", QStringLiteral("/api/finance/workspace"),
        TestAnswer::json(QJsonObject {{"overdue", QJsonArray {QJsonObject {{"id", "i1"}}}}}));
    SalesStore &store = *rig.store;
    QVERIFY(TestTasks::waitFor(store.loginWithPassword(QStringLiteral("ae@qel-halden.com"), QStringLiteral("lumo")))
                .value_or(false));

    QVERIFY(TestTasks::waitFor(store.fetchDeals()));
    QVERIFY(TestTasks::waitFor(store.fetchApprovals()));
    QVERIFY(TestTasks::waitFor(store.fetchFinance()));
    // Every authenticated GET asks for JSON and carries the session cookie.
    for (const QString path : {"/api/deals", "/api/approvals", "/api/finance/workspace"}) {
        const QList<RecordedRequest> requests = rig.host.requestsTo(path);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("GET"));
        QCOMPARE(requests.first().header("Accept"), QByteArray("application/json"));
        QCOMPARE(requests.first().header("Cookie"), QByteArray("sid=abc123"));
    }
    QCOMPARE(idsOf(store.deals()), QStringList {"d1"});
    QCOMPARE(idsOf(store.approvals()), QStringList {"a1"});
    QCOMPARE(idsOf(store.overdueInvoices()), QStringList {"i1"});

    // Taken before sign-out so the count proves sign-out sends no request.
    const qsizetype requestsBeforeSignOut = rig.host.requests().size();
    QVERIFY(TestTasks::waitFor(store.signOut()));
    QVERIFY(!store.isSignedIn());
    QCOMPARE(store.currentUserEmail(), QString());
    QVERIFY(store.deals().isEmpty());
    QVERIFY(store.approvals().isEmpty());
    QVERIFY(store.overdueInvoices().isEmpty());
    // Sign-out removes the e-mail key from the settings rather than leaving it empty.
    QVERIFY(!QSettings().contains(QStringLiteral("sales_user_email")));
    QCOMPARE(rig.host.requests().size(), requestsBeforeSignOut); // sign-out asks the host nothing

    // A fetch after sign-out is still sent and succeeds, just without cookie or ticket.
    rig.host.clearRequests();
    QVERIFY(TestTasks::waitFor(store.fetchDeals()));
    const QList<RecordedRequest> after = rig.host.requestsTo(QStringLiteral("/api/deals"));
    QCOMPARE(after.size(), 1);
    QVERIFY(!after.first().hasHeader("Cookie"));
    QVERIFY(!after.first().hasHeader("X-Sales-Attestation"));
}

void TestSalesStore::ticketHeader_followsSecureStore()
{
    SalesRig rig;
    QVERIFY(rig.start());
    // An enrolled key id and a current ticket are both in place before sign-in.
    rig.attest->keyIdItem().write(QStringLiteral("key-9"));
    rig.attest->setTicket(QStringLiteral("ticket-7"));
    rig.host.answer("POST", QStringLiteral("/api/auth/password"), signInAnswer(200, {"sid=abc123"}));
    rig.host.answer("GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {}));
    SalesStore &store = *rig.store;

    QVERIFY(TestTasks::waitFor(store.loginWithPassword(QStringLiteral("ae@qel-halden.com"), QStringLiteral("lumo")))
                .value_or(false));
    // The sign-in request never carries the ticket; the fetch after it does.
    QVERIFY(!rig.host.requestsTo(QStringLiteral("/api/auth/password")).first().hasHeader("X-Sales-Attestation"));
    QVERIFY(TestTasks::waitFor(store.fetchDeals()));
    QCOMPARE(
        rig.host.requestsTo(QStringLiteral("/api/deals")).last().header("X-Sales-Attestation"), QByteArray("ticket-7"));

    QVERIFY(TestTasks::waitFor(store.signOut()));
    // The ticket and the session go; the enrolled key stays for the next assertion.
    QVERIFY(!rig.secureStore().read(QStringLiteral("sales-ticket")).has_value());
    QVERIFY(!rig.secureStore().read(QStringLiteral("sales_session_cookie")).has_value());
    QCOMPARE(rig.secureStore().read(QStringLiteral("sales-key-id")).value_or("-"), QStringLiteral("key-9"));
    // With ticket and session gone, the next fetch goes out with neither header.
    QVERIFY(TestTasks::waitFor(store.fetchDeals()));
    const RecordedRequest last = rig.host.requestsTo(QStringLiteral("/api/deals")).last();
    QVERIFY(!last.hasHeader("X-Sales-Attestation"));
    QVERIFY(!last.hasHeader("Cookie"));
}

// The store and the attestation client share one ticket: once the store has signed out, the
// client neither answers nor sends the old ticket, though it held it in memory.
void TestSalesStore::signOut_attestationClientHoldsNoOldTicket()
{
    SalesRig rig;
    QVERIFY(rig.start());
    rig.attest->setTicket(QStringLiteral("ticket-7"));
    QVERIFY(TestTasks::waitFor(rig.store->setSession(QStringLiteral("sid=s1"), QStringLiteral("ae@qel-halden.com"))));
    // Setting the session leaves the client's ticket as it was.
    QCOMPARE(rig.attest->ticket(), QStringLiteral("ticket-7"));

    QVERIFY(TestTasks::waitFor(rig.store->signOut()));
    QCOMPARE(rig.attest->ticket(), QString());
    // The fallback "-" tells a task with no result apart from an empty ticket; an empty string is
    // expected.
    QCOMPARE(TestTasks::waitFor(rig.attest->ticketAsync()).value_or(QStringLiteral("-")), QString());
    HttpRequest request;
    request.url = QUrl(rig.baseUrl + QStringLiteral("/api/deals"));
    // Applying the headers to a hand-built request shows the client adds no ticket either.
    rig.attest->applyAttestationHeaders(request);
    QVERIFY(!request.hasHeader("X-Sales-Attestation"));

    // A ticket earned after the sign-out is the one both send.
    rig.attest->setTicket(QStringLiteral("ticket-8"));
    rig.host.answer("GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {}));
    QVERIFY(TestTasks::waitFor(rig.store->fetchDeals()));
    QCOMPARE(
        rig.host.requestsTo(QStringLiteral("/api/deals")).last().header("X-Sales-Attestation"), QByteArray("ticket-8"));
}

// A handshake that lands while a sign-out's writes are still queued: the keyring ends as this
// process's copy does, with the later write, and a restart sends the same ticket.
void TestSalesStore::ticketEarnedDuringSignOut_keyringKeepsTheLastWrite()
{
    SalesRig rig;
    QVERIFY(rig.start());
    rig.attest->setTicket(QStringLiteral("ticket-7"));
    QVERIFY(TestTasks::waitFor(rig.store->setSession(QStringLiteral("sid=s1"), QStringLiteral("ae@qel-halden.com"))));

    // The sign-out task is held without waiting on it while the new ticket is set, then awaited.
    QCoro::Task<> signingOut = rig.store->signOut();
    rig.attest->setTicket(QStringLiteral("ticket-8"));
    QVERIFY(TestTasks::waitFor(std::move(signingOut)));
    // Ending the store lets its queued writes finish before the secure store is read.
    rig.store.reset(); // the process ends

    QCOMPARE(rig.attest->ticket(), QStringLiteral("ticket-8"));
    QCOMPARE(rig.secureStore().read(QStringLiteral("sales-ticket")).value_or(QStringLiteral("-")),
        QStringLiteral("ticket-8"));
}

// Each row gives the second deals answer; the first answer always leaves ["seed"] in the pipeline.
void TestSalesStore::deals_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("ids"); // the pipeline afterwards; it held ["seed"] before

    const QJsonArray two {dealJson("d1"), dealJson("d2")};
    QJsonObject full = dealJson("d3", "Renewal", "Negotiation");
    full.insert("customer_name", "Acme");
    full.insert("owner_name", QJsonValue::Null);
    full.insert("est_value", 1234);
    full.insert("currency", "EUR");
    full.insert("idle_days", 7);
    full.insert("unknown_key", "ignored");
    QJsonObject noStage = dealJson("d4");
    noStage.remove("stage");
    QJsonObject numericStage = dealJson("d5");
    numericStage.insert("stage", 3);
    QJsonObject fractionalIdle = dealJson("d6");
    fractionalIdle.insert("idle_days", 1.5);

    // clang-format off
    QTest::newRow("items null empties")         << 200 << QByteArray(R"({"items": null})") << QStringList{};
    // Empty or error objects are accepted and empty the pipeline instead of keeping the old deals.
    QTest::newRow("empty object empties")       << 200 << QByteArray("{}") << QStringList{};
    QTest::newRow("error object empties")       << 200 << QByteArray(R"({"error": "busy"})") << QStringList{};
    // Both a wrapped list and a bare top-level list are read.
    QTest::newRow("wrapped list")               << 200 << compact(QJsonObject{{"items", two}}) << QStringList{"d1", "d2"};
    QTest::newRow("bare list")                  << 200 << compact(two) << QStringList{"d1", "d2"};
    QTest::newRow("every optional key")         << 200 << compact(QJsonArray{full}) << QStringList{"d3"};
    // The HTTP status of a deals answer is not checked; a 500 body is decoded like any other.
    QTest::newRow("any status is decoded")      << 500 << compact(QJsonObject{{"items", two}}) << QStringList{"d1", "d2"};
    // One bad deal rejects the whole answer and the previous pipeline stays: a missing or non-text
    // stage, or idle days that aren't a whole number.
    QTest::newRow("one deal lacking stage")     << 200 << compact(QJsonObject{{"items", QJsonArray{dealJson("d1"), noStage}}}) << QStringList{"seed"};
    QTest::newRow("bare list, one lacking stage") << 200 << compact(QJsonArray{noStage}) << QStringList{"seed"};
    QTest::newRow("stage of the wrong type")    << 200 << compact(QJsonArray{numericStage}) << QStringList{"seed"};
    QTest::newRow("idle days not whole")        << 200 << compact(QJsonArray{fractionalIdle}) << QStringList{"seed"};
    // Answers that can't be read as a list keep the previous pipeline too.
    QTest::newRow("items not a list")           << 200 << QByteArray(R"({"items": "d1"})") << QStringList{"seed"};
    QTest::newRow("not JSON")                   << 200 << QByteArray("<html>busy</html>") << QStringList{"seed"};
    QTest::newRow("empty body")                 << 200 << QByteArray() << QStringList{"seed"};
    // clang-format on
}

void TestSalesStore::deals()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, ids);

    SalesRig rig;
    QVERIFY(rig.start());
    SalesStore &store = *rig.store;
    // The seed answer is queued first; queued answers are used once each, in order.
    rig.host.enqueue(
        "GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {{"items", QJsonArray {dealJson("seed")}}}));
    // Sent as raw text with a forced JSON content type, so malformed bodies reach the decoder
    // unchanged.
    TestAnswer answer = TestAnswer::text(body, status);
    answer.headers = {{"Content-Type", "application/json"}};
    rig.host.enqueue("GET", QStringLiteral("/api/deals"), answer);

    // These fetches run without signing in; only decoding is under test here.
    QVERIFY(TestTasks::waitFor(store.fetchDeals()));
    QCOMPARE(idsOf(store.deals()), QStringList {"seed"});
    QVERIFY(TestTasks::waitFor(store.fetchDeals()));
    QCOMPARE(idsOf(store.deals()), ids);
    // Neither accepted nor rejected answers set an error message.
    QCOMPARE(store.errorMessage(), QString());

    // The row with every optional key is checked field by field: a null owner reads as absent, and
    // the unknown key is ignored.
    if (QTest::currentDataTag() == QByteArray("every optional key")) {
        const SalesDealItem deal = store.deals().first();
        QCOMPARE(deal.name, QStringLiteral("Renewal"));
        QCOMPARE(deal.stage, QStringLiteral("Negotiation"));
        QCOMPARE(deal.customerName.value_or("-"), QStringLiteral("Acme"));
        QVERIFY(!deal.ownerName.has_value());
        QCOMPARE(deal.estValue.value_or(-1), 1234.0);
        QCOMPARE(deal.currency.value_or("-"), QStringLiteral("EUR"));
        QCOMPARE(deal.idleDays.value_or(-1), qint64(7));
    }
}

void TestSalesStore::dealsUnauthorized_signsOutInPlace()
{
    SalesRig rig;
    QVERIFY(rig.start());
    SalesStore &store = *rig.store;
    // Signed in with a cookie so the 401 has a session to end.
    rig.host.answer("POST", QStringLiteral("/api/auth/password"), signInAnswer(200, {"sid=abc123"}));
    QVERIFY(TestTasks::waitFor(store.loginWithPassword(QStringLiteral("ae@qel-halden.com"), QStringLiteral("lumo")))
                .value_or(false));
    rig.host.enqueue(
        "GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {{"items", QJsonArray {dealJson("d1")}}}));
    rig.host.enqueue(
        "GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {{"items", QJsonArray {}}}, 401));
    QVERIFY(TestTasks::waitFor(store.fetchDeals()));
    // Made after the first fetch, so it counts only the change the 401 causes.
    QSignalSpy signedIn(&store, &SalesStore::isSignedInChanged);

    QVERIFY(TestTasks::waitFor(store.fetchDeals()));
    QVERIFY(!store.isSignedIn());
    // One change: the signed-in flag drops exactly once.
    QCOMPARE(signedIn.count(), 1);
    // Only the flag changes: the body of a 401 is not decoded, nothing else is forgotten.
    QCOMPARE(idsOf(store.deals()), QStringList {"d1"});
    QCOMPARE(store.currentUserEmail(), QStringLiteral("ae@qel-halden.com"));
    QCOMPARE(QSettings().value(QStringLiteral("sales_user_email")).toString(), QStringLiteral("ae@qel-halden.com"));
    QCOMPARE(store.errorMessage(), QString());

    // A later fetch still sends the old cookie, so the 401 cleared the flag but kept the cookie.
    rig.host.answer("GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {{"items", QJsonArray {}}}, 401));
    QVERIFY(TestTasks::waitFor(store.fetchDeals()));
    QCOMPARE(rig.host.requestsTo(QStringLiteral("/api/deals")).last().header("Cookie"), QByteArray("sid=abc123"));
}

void TestSalesStore::approvals_decodeWhateverTheStatus()
{
    SalesRig rig;
    QVERIFY(rig.start());
    SalesStore &store = *rig.store;
    QVERIFY(TestTasks::waitFor(store.setSession(QStringLiteral("sid=s1"), QStringLiteral("ae@qel-halden.com"))));
    // An empty deal name is kept as data but read through dealName() as "(No deal)".
    QJsonObject full {{"id", "a2"}, {"status", "approved"}, {"deal_name", ""}, {"customer_name", "Acme"},
        {"requested_by_name", "Rina"}, {"created_at", "2024-05-01"}};
    // Three answers used in order: a wrapped list of two, a bare list whose entry lacks a status,
    // and a 401 with an empty list.
    rig.host.enqueue("GET", QStringLiteral("/api/approvals"),
        TestAnswer::json(
            QJsonObject {{"items", QJsonArray {QJsonObject {{"id", "a1"}, {"status", "pending"}}, full}}}));
    rig.host.enqueue(
        "GET", QStringLiteral("/api/approvals"), TestAnswer::json(QJsonArray {QJsonObject {{"id", "a1"}}}));
    rig.host.enqueue(
        "GET", QStringLiteral("/api/approvals"), TestAnswer::json(QJsonObject {{"items", QJsonArray {}}}, 401));

    QVERIFY(TestTasks::waitFor(store.fetchApprovals()));
    QCOMPARE(idsOf(store.approvals()), (QStringList {"a1", "a2"}));
    QCOMPARE(store.approvals().at(1).dealName(), QStringLiteral("(No deal)"));
    QCOMPARE(store.approvals().at(1).requestedByName.value_or("-"), QStringLiteral("Rina"));

    // An approval lacking "status" fails the whole answer.
    QVERIFY(TestTasks::waitFor(store.fetchApprovals()));
    QCOMPARE(idsOf(store.approvals()), (QStringList {"a1", "a2"}));

    // A 401 here is just another answer: decoded, and the session stays.
    QVERIFY(TestTasks::waitFor(store.fetchApprovals()));
    QVERIFY(store.approvals().isEmpty());
    QVERIFY(store.isSignedIn());
}

void TestSalesStore::finance_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("queueCount");
    // Each row gives the second finance answer; the first leaves a queue of two and one overdue
    // invoice "seed".
    QTest::addColumn<QStringList>("overdue"); // before: a queue of two and ["seed"]

    // The same invoice serves as queue entry, overdue entry and top-level item across rows.
    const QJsonObject invoice {
        {"id", "i1"}, {"deal_name", "Renewal"}, {"customer_name", "Acme"}, {"status", "overdue"}, {"days_overdue", 12}};
    // clang-format off
    QTest::newRow("queue of one, nothing overdue")
        << compact(QJsonObject{{"queue", QJsonArray{invoice}}, {"overdue", QJsonArray{}}}) << qint64(1) << QStringList{};
    // Lists that are missing or null count as empty: a queue count of zero, no overdue invoices.
    QTest::newRow("overdue only")
        << compact(QJsonObject{{"overdue", QJsonArray{invoice}}}) << qint64(0) << QStringList{"i1"};
    QTest::newRow("every list absent")
        << QByteArray("{}") << qint64(0) << QStringList{};
    QTest::newRow("null lists")
        << QByteArray(R"({"queue": null, "invoices": null, "overdue": null})") << qint64(0) << QStringList{};
    // One bad entry in any list rejects the whole answer: both the queue count and the overdue
    // list keep their previous values.
    QTest::newRow("queue entry without id")
        << compact(QJsonObject{{"queue", QJsonArray{QJsonObject{{"deal_name", "x"}}}}, {"overdue", QJsonArray{}}})
        << qint64(2) << QStringList{"seed"};
    // The invoices list is validated even though neither the count nor the overdue list uses it.
    QTest::newRow("a bad unused invoices entry still fails")
        << compact(QJsonObject{{"invoices", QJsonArray{QJsonObject{{"id", 5}}}}, {"overdue", QJsonArray{}}})
        << qint64(2) << QStringList{"seed"};
    QTest::newRow("days overdue as text")
        << compact(QJsonObject{{"overdue", QJsonArray{QJsonObject{{"id", "i2"}, {"days_overdue", "3"}}}}})
        << qint64(2) << QStringList{"seed"};
    // A top-level array is rejected; only an object with these lists is read.
    QTest::newRow("top-level list")
        << compact(QJsonArray{invoice}) << qint64(2) << QStringList{"seed"};
    QTest::newRow("not JSON")
        << QByteArray("oops") << qint64(2) << QStringList{"seed"};
    // clang-format on
}

void TestSalesStore::finance()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, queueCount);
    QFETCH(QStringList, overdue);

    SalesRig rig;
    QVERIFY(rig.start());
    SalesStore &store = *rig.store;
    rig.host.enqueue("GET", QStringLiteral("/api/finance/workspace"),
        TestAnswer::json(QJsonObject {{"queue", QJsonArray {QJsonObject {{"id", "q1"}}, QJsonObject {{"id", "q2"}}}},
            {"overdue", QJsonArray {QJsonObject {{"id", "seed"}}}}}));
    // The body is sent as given, with a forced JSON content type.
    TestAnswer answer = TestAnswer::text(body);
    answer.headers = {{"Content-Type", "application/json"}};
    rig.host.enqueue("GET", QStringLiteral("/api/finance/workspace"), answer);

    QVERIFY(TestTasks::waitFor(store.fetchFinance()));
    QCOMPARE(store.queueCount(), qint64(2));
    QVERIFY(TestTasks::waitFor(store.fetchFinance()));
    // The queue count is the number of queue entries, whatever they hold.
    QCOMPARE(store.queueCount(), queueCount);
    QCOMPARE(idsOf(store.overdueInvoices()), overdue);
}

void TestSalesStore::transportFailure_logsOneLine_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("prefix");

    // Each fetch logs with its own prefix followed by the transport's error text.
    QTest::newRow("deals") << "/api/deals"
                           << "Failed to fetch deals: ";
    QTest::newRow("approvals") << "/api/approvals"
                               << "Failed to fetch approvals: ";
    QTest::newRow("finance") << "/api/finance/workspace"
                             << "Failed to fetch finance: ";
}

void TestSalesStore::transportFailure_logsOneLine()
{
    QFETCH(QString, path);
    QFETCH(QString, prefix);

    SalesRig rig;
    // With an unreachable host every fetch fails at the transport.
    QVERIFY(rig.start(TestHost::unreachableBaseUrl()));
    SalesStore &store = *rig.store;
    // A recognisable cookie value lets the test prove the log line leaves the session out.
    QVERIFY(TestTasks::waitFor(
        store.setSession(QStringLiteral("sid=secret-session"), QStringLiteral("ae@qel-halden.com"))));
    // Exactly one line: the prefix, the platform's text for this URL, then a newline.
    const QString expected = prefix + transportErrorFor(rig.baseUrl + path) + QLatin1Char('\n');
    QSignalSpy deals(&store, &SalesStore::dealsChanged);
    QSignalSpy approvals(&store, &SalesStore::approvalsChanged);
    QSignalSpy overdue(&store, &SalesStore::overdueInvoicesChanged);

    // The path's ending picks which fetch to run.
    const QByteArray printed = standardOutputOf([&] {
        if (path.endsWith(QLatin1String("deals")))
            TestTasks::waitFor(store.fetchDeals());
        else if (path.endsWith(QLatin1String("approvals")))
            TestTasks::waitFor(store.fetchApprovals());
        else
            TestTasks::waitFor(store.fetchFinance());
    });
    QCOMPARE(QString::fromUtf8(printed), expected);
    QVERIFY(!printed.contains("secret-session"));
    // A failed fetch changes no list and emits no change signal, keeps the session and sets no
    // error message.
    QCOMPARE(deals.count() + approvals.count() + overdue.count(), 0);
    QVERIFY(store.isSignedIn());
    QCOMPARE(store.errorMessage(), QString());
}

void TestSalesStore::lifetimeEnded_dropsFetchQuietly()
{
    SalesRig rig;
    QVERIFY(rig.start());
    SalesStore &store = *rig.store;
    TestAnswer late = TestAnswer::json(QJsonObject {{"items", QJsonArray {dealJson("late")}}});
    // A held answer is kept by the host until release() is called.
    late.held = true;
    rig.host.answer("GET", QStringLiteral("/api/deals"), late);
    // Stands for a screen whose lifetime bounds the fetch; it is deleted while the request is in
    // flight.
    auto *screen = new QObject;
    QSignalSpy arrived(&rig.host, &TestHost::requestReceived);
    QSignalSpy deals(&store, &SalesStore::dealsChanged);

    bool done = false;
    // The flag flips when the fetch task completes, whatever its result.
    QCoro::connect(store.fetchDeals(screen), &store, [&done] { done = true; });
    // Waiting for the host to see the request ensures the deletion happens mid-flight.
    QVERIFY(arrived.wait(10000));
    // The screen's deletion must end the fetch without printing anything.
    const QByteArray printed = standardOutputOf([&] {
        delete screen;
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    });
    QCOMPARE(printed, QByteArray());
    QCOMPARE(deals.count(), 0);
    // Given up, not outrun: the client closed the connection, so the answer has nowhere to go.
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.requestsTo(QStringLiteral("/api/deals")).last().closedByClient, 10000);
    // After the client has closed the connection, release() reports 0 for the held answer, and no
    // change signal follows.
    QCOMPARE(rig.host.release(), 0);
    QCOMPARE(deals.count(), 0);
}

void TestSalesStore::restart_restoresSessionFromSecureStore()
{
    SalesRig rig;
    QVERIFY(rig.start());
    // A cookie among attributes and an e-mail with a leading blank, both of which must survive a
    // restart unchanged.
    rig.host.answer(
        "POST", QStringLiteral("/api/auth/password"), signInAnswer(200, {"theme=dark; sid=abc123; Path=/"}));
    rig.host.answer("GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {}));
    QVERIFY(
        TestTasks::waitFor(rig.store->loginWithPassword(QStringLiteral(" ae@qel-halden.com"), QStringLiteral("lumo")))
            .value_or(false));
    rig.store.reset(); // the process ends

    // The secure item holds cookie and e-mail together; the leading blank gives two spaces after
    // "for".
    QCOMPARE(describeSession(rig.secureStore().read(QStringLiteral("sales_session_cookie"))),
        QStringLiteral("sid=abc123 for  ae@qel-halden.com"));
    QVERIFY(!QSettings().contains(QStringLiteral("sales_session_cookie")));

    // A second store on the same rig plays the restarted application.
    std::unique_ptr<SalesStore> restarted = rig.makeStore();
    // Signed in from the settings at once; the cookie follows from the secure store.
    QVERIFY(restarted->isSignedIn());
    QCOMPARE(restarted->currentUserEmail(), QStringLiteral(" ae@qel-halden.com"));
    QTRY_VERIFY_WITH_TIMEOUT(!restarted->isRestoring(), 10000);
    QVERIFY(restarted->isSignedIn());
    QCOMPARE(restarted->currentUserEmail(), QStringLiteral(" ae@qel-halden.com"));
    // The cookie read back from the secure store is the one sent.
    QVERIFY(TestTasks::waitFor(restarted->fetchDeals()));
    QCOMPARE(rig.host.requestsTo(QStringLiteral("/api/deals")).last().header("Cookie"), QByteArray("sid=abc123"));

    // After sign-out and another restart, nothing is left to restore.
    QVERIFY(TestTasks::waitFor(restarted->signOut()));
    restarted.reset();
    std::unique_ptr<SalesStore> afterSignOut = rig.makeStore();
    QTRY_VERIFY_WITH_TIMEOUT(!afterSignOut->isRestoring(), 10000);
    QVERIFY(!afterSignOut->isSignedIn());
    QCOMPARE(afterSignOut->currentUserEmail(), QString());
}

void TestSalesStore::sessionChanges_storedInTheOrderMade_data()
{
    QTest::addColumn<QStringList>("changes"); // an e-mail signs in; "-" signs out
    QTest::addColumn<QString>("settingAfter"); // "-": no e-mail setting
    QTest::addColumn<QString>("sessionAfter");

    // clang-format off
    QTest::newRow("sign-in, sign-out")        << QStringList {"ae@qel-halden.com", "-"} << "-" << "-";
    // Sign-ins are numbered in the order made, so this row's only sign-in stores s1.
    QTest::newRow("sign-out, sign-in")        << QStringList {"-", "finance@qel-halden.com"}
                                              << "finance@qel-halden.com" << "sid=s1 for finance@qel-halden.com";
    QTest::newRow("sign-in twice")            << QStringList {"ae@qel-halden.com", "finance@qel-halden.com"}
                                              << "finance@qel-halden.com" << "sid=s2 for finance@qel-halden.com";
    QTest::newRow("in, out, in, out")         << QStringList {"ae@qel-halden.com", "-", "finance@qel-halden.com", "-"}
                                              << "-" << "-";
    // clang-format on
}

// Session changes made one after another, without waiting between them, reach the settings
// and the keyring in the order made, whichever thread writes them; a restart takes up the last.
void TestSalesStore::sessionChanges_storedInTheOrderMade()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, settingAfter);
    QFETCH(QString, sessionAfter);

    SalesRig rig;
    QVERIFY(rig.start());
    // A first session exists, so a leading sign-out has something to remove.
    QVERIFY(
        TestTasks::waitFor(rig.store->setSession(QStringLiteral("sid=s0"), QStringLiteral("first@qel-halden.com"))));
    // All changes are started before any is awaited; the counter numbers each sign-in's cookie, so
    // "in, out, in, out" makes s1, then s2.
    std::vector<QCoro::Task<>> made;
    int sessions = 0;
    for (const QString &change : std::as_const(changes)) {
        if (change == QLatin1String("-"))
            made.push_back(rig.store->signOut());
        else
            made.push_back(rig.store->setSession(QStringLiteral("sid=s%1").arg(++sessions), change));
    }
    // Awaited in the order the changes were made.
    for (QCoro::Task<> &task : made)
        QVERIFY(TestTasks::waitFor(std::move(task)));
    // The stored state is read only once the store's writes have finished.
    rig.store.reset(); // the process ends

    // The fallback "-" stands for a missing e-mail key.
    QCOMPARE(
        QSettings().value(QLatin1String(SalesStore::emailSettingKey), QStringLiteral("-")).toString(), settingAfter);
    QCOMPARE(describeSession(rig.secureStore().read(QLatin1String(SalesStore::cookieAccount))), sessionAfter);
    std::unique_ptr<SalesStore> restarted = rig.makeStore();
    QTRY_VERIFY_WITH_TIMEOUT(!restarted->isRestoring(), 10000);
    // A restart is signed in exactly when an e-mail setting was left.
    QCOMPARE(restarted->isSignedIn(), settingAfter != QLatin1String("-"));
}

void TestSalesStore::signOutWithKeyringLocked_lastsAfterRestart()
{
    ChildSessions children;
    QVERIFY(children.start());
    PrivateSessionBus &bus = children.bus;
    const QProcessEnvironment &environment = children.environment;
    const QString &service = children.service;

    // The first run signs in, locks the keyring, then signs out; "signedIn:0" shows sign-out
    // succeeds in the process despite the locked keyring.
    QCOMPARE(runChild({QStringLiteral("--sign-in-lock-sign-out"), service}, environment),
        (QStringList {QStringLiteral("signedIn:1"), QStringLiteral("locked:1"), QStringLiteral("signedIn:0"),
            QStringLiteral("exit:0")}));

    // The next session begins with the keyring unlocked; the cookie outlived the sign-out.
    bus.stopKeyring();
    QVERIFY(bus.startKeyring("keyring password"));
    // The cookie is still in the keyring at start, yet the store doesn't sign in with it, shows no
    // e-mail, and has removed the item by the time it ends.
    QCOMPARE(runChild({QStringLiteral("--start"), service}, environment),
        (QStringList {QStringLiteral("before:sid=abc123 for ae@qel-halden.com"), QStringLiteral("signedIn:0"),
            QStringLiteral("email:"), QStringLiteral("after:-"), QStringLiteral("exit:0")}));
    // The keyring was unlocked for this run, so nothing should have needed an unlock prompt.
    QVERIFY2(!bus.promptRequested(), "the store asked for an unlock prompt");
}

// A sign-out's delete and the next sign-in's write both miss the locked keyring: the settings name
// the new user while the keyring still holds the old user's cookie. A restart never adopts it.
void TestSalesStore::signOutAndSignInWithKeyringLocked_neverAdoptsAnotherUsersCookie()
{
    ChildSessions children;
    QVERIFY(children.start());
    PrivateSessionBus &bus = children.bus;
    const QProcessEnvironment &environment = children.environment;
    const QString &service = children.service;

    // The extra "signedIn:1" is the second user's sign-in made while the keyring is still locked.
    QCOMPARE(runChild({QStringLiteral("--sign-in-lock-sign-out-sign-in"), service}, environment),
        (QStringList {QStringLiteral("signedIn:1"), QStringLiteral("locked:1"), QStringLiteral("signedIn:0"),
            QStringLiteral("signedIn:1"), QStringLiteral("exit:0")}));

    bus.stopKeyring();
    QVERIFY(bus.startKeyring("keyring password"));
    // Signed out, the new user's address kept for the next sign-in, the old cookie gone.
    QCOMPARE(runChild({QStringLiteral("--start"), service}, environment),
        (QStringList {QStringLiteral("before:sid=abc123 for ae@qel-halden.com"), QStringLiteral("signedIn:0"),
            QStringLiteral("email:finance@qel-halden.com"), QStringLiteral("after:-"), QStringLiteral("exit:0")}));
    QVERIFY2(!bus.promptRequested(), "the store asked for an unlock prompt");
}

void TestSalesStore::signIn_closedUnanswered_isSentOnceAndFails()
{
    SalesRig rig;
    QVERIFY(rig.start());
    TestAnswer dropped;
    // A dropped answer closes the connection without replying.
    dropped.drop = true;
    rig.host.answer("POST", QStringLiteral("/api/auth/password"), dropped);
    QSignalSpy received(&rig.host, &TestHost::requestReceived);

    const std::optional<bool> result
        = TestTasks::waitFor(rig.store->loginWithPassword(QStringLiteral("ae@qel-halden.com"), QStringLiteral("lumo")));
    QVERIFY(result.has_value());
    QVERIFY(!*result);
    QVERIFY(!rig.store->isSignedIn());
    // The closed connection is reported through the same reach-the-host sentence as other
    // transport failures.
    QCOMPARE(rig.store->errorMessage(),
        QStringLiteral("Can't reach the sales host (Connection closed). Check your connection, then try again."));
    // The password travelled once.
    QVERIFY(!received.wait(700));
    // One recorded sign-in confirms the wait above saw no retry.
    QCOMPARE(rig.host.requestsTo(QStringLiteral("/api/auth/password")).size(), 1);
}

void TestSalesStore::storedEmailWithoutCookie_signsOutBeforeAnyFetch()
{
    SalesRig rig;
    QVERIFY(rig.start());
    rig.host.answer("GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {}));
    // Only the e-mail is stored; the secure store holds no cookie for it.
    QSettings().setValue(QLatin1String(SalesStore::emailSettingKey), QStringLiteral("ae@qel-halden.com"));

    std::unique_ptr<SalesStore> store = rig.makeStore();
    // Signed in at once from the setting, but still restoring.
    QVERIFY(store->isSignedIn());
    QVERIFY(store->isRestoring());
    QSignalSpy signedIn(store.get(), &SalesStore::isSignedInChanged);
    // Made before the read ends: it waits for the cookie, and there is none.
    QVERIFY(TestTasks::waitFor(store->fetchDeals()));
    QVERIFY(!store->isRestoring());
    QVERIFY(!store->isSignedIn());
    // The store signs out once and keeps the address, but sends no deals request.
    QCOMPARE(signedIn.count(), 1);
    QCOMPARE(store->currentUserEmail(), QStringLiteral("ae@qel-halden.com"));
    QVERIFY(rig.host.requestsTo(QStringLiteral("/api/deals")).isEmpty());
}

// The start's check for an interrupted sign-out is about what an earlier run left: a sign-in
// made before it ran is never taken for a leftover.
void TestSalesStore::signInBeforeLeftoverCheck_keepsTheSession()
{
    SalesRig rig;
    QVERIFY(rig.start());
    QVERIFY(TestTasks::waitFor(rig.store->setSession(QStringLiteral("sid=s1"), QStringLiteral("ae@qel-halden.com"))));
    // Work waiting for the first frame runs in the order given: the store's check is done then.
    bool checked = false;
    QObject context;
    // Queued behind the store's own first-frame work, so once the flag flips the store's check has
    // already run.
    AfterFirstFrame::run(&context, [&checked] { checked = true; });
    QTRY_VERIFY(checked);
    rig.store.reset(); // waits for its writes

    // The session made before the check is still stored, and a restart takes it up.
    QCOMPARE(describeSession(rig.secureStore().read(QLatin1String(SalesStore::cookieAccount))),
        QStringLiteral("sid=s1 for ae@qel-halden.com"));
    std::unique_ptr<SalesStore> restarted = rig.makeStore();
    QTRY_VERIFY_WITH_TIMEOUT(!restarted->isRestoring(), 10000);
    QVERIFY(restarted->isSignedIn());
}

int main(int argc, char *argv[])
{
    // Child runs are detected before QTest sees the arguments. Comparing 23 characters, the length
    // of "--sign-in-lock-sign-out", matches both sign-out modes, while "--start" must match
    // exactly; argc > 2 ensures the service name is there.
    if (argc > 2 && (qstrncmp(argv[1], "--sign-in-lock-sign-out", 23) == 0 || qstrcmp(argv[1], "--start") == 0))
        return runSessionChild(argc, argv);
    // Otherwise a normal test run with an application object made here, because the custom main
    // replaces QTEST_MAIN.
    QCoreApplication app(argc, argv);
    TestSalesStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sales_store.moc"
