/*
 * Drives AttestClient against a local TestHost that records every request and a
 * FakeAppAttestService that stands in for the device key store. A refresh first POSTs for a
 * challenge. With no stored key id it then generates a key and POSTs an attestation; with a stored
 * key id it POSTs an assertion. On success the key id and the returned ticket go into a
 * SecureStore under the configured service and accounts. The tests check wire bodies, headers,
 * device calls and stored items after success, failure and destruction mid-handshake, plus how
 * per-product configuration picks host, header and accounts.
 */
#include "platform/AppPackage.h"
#include "platform/HostConfig.h"
#include "platform/HttpClient.h"
#include "security/attest/AttestClient.h"
#include "security/attest/QelAppAttest.h"
#include "security/attest/SalesAttest.h"
#include "support/FakeAppAttestService.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>

// Registers these types as metatypes so they can serve as Qt Test data columns and be read with
// QFETCH.
Q_DECLARE_METATYPE(TestAnswer)
Q_DECLARE_METATYPE(HostConfig::Role)

namespace {

// Endpoint paths for the fake device's default platform. platformName_namesChallengeAndBothPaths
// shows that the platform segment follows the device.
const QString challengePath = QStringLiteral("/api/attest/challenge");
const QString attestPath = QStringLiteral("/api/attest/apple/attest");
const QString assertPath = QStringLiteral("/api/attest/apple/assert");
// Store account names used by the default test config. cleanup blanks them, together with the two
// sales accounts.
const QString keyAccount = QStringLiteral("qel-appattest-key-id");
const QString ticketAccount = QStringLiteral("qel-appattest-ticket");

// A reference digest computed apart from AttestClient, used to compare the clientDataHash the
// device received.
QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

TestAnswer challengeAnswer(const QString &challenge)
{
    return TestAnswer::json(QJsonObject {{QStringLiteral("challenge"), challenge}});
}

// The status defaults to 200. Failure rows pass other codes to check that only 2xx counts as
// success.
TestAnswer ticketAnswer(const QString &ticket, int status = 200)
{
    return TestAnswer::json(QJsonObject {{QStringLiteral("ticket"), ticket}}, status);
}

// What a handshake request must look like on the wire, whatever its body.
void verifyHandshakeHeaders(const RecordedRequest &request)
{
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // Handshake requests carry no Accept or Cookie header and no header ending in "-attestation",
    // so no ticket, whatever its product prefix, travels on the handshake itself.
    QVERIFY(!request.hasHeader("Accept"));
    QVERIFY(!request.hasHeader("Cookie"));
    for (const auto &[name, value] : request.headers)
        QVERIFY2(!name.toLower().endsWith("-attestation"), name.constData());
}

} // namespace

class TestAttestClient final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void hash_isSha256OfUtf8Text();
    void unsupported_returnsFalseAndSendsNothing_data();
    void unsupported_returnsFalseAndSendsNothing();
    void notEnrolled_attestsNewKey_exactMessages();
    void platformName_namesChallengeAndBothPaths();
    void enrolled_assertsWithStoredKey_data();
    void enrolled_assertsWithStoredKey();
    void ticketCleared_assertsWithEnrolledKey();
    void ticketCleared_failedAssertion_staysWithoutTicket();
    void failure_returnsFalseAndLeavesStore_data();
    void failure_returnsFalseAndLeavesStore();
    void answerWithoutTicket_nextRefreshAttestsAnotherKey();
    void challenge_isHashedAsUtf8TextAndEchoed_data();
    void challenge_isHashedAsUtf8TextAndEchoed();
    void ticketProperty_readsWritesAndClears();
    void applyAttestationHeaders_onlyWithTicket();
    void ticketCopy_sentUntilClearedOrReplaced();
    void storedInBackground_writesLandInOrderMade();

    void perProduct_hostAndHeader_data();
    void perProduct_hostAndHeader();
    void qelConfig_followsPackage_data();
    void qelConfig_followsPackage();
    void salesConfig_ignoresProduct();
    void sales_handshakeGoesToSalesHostAsSales();
    void enrolledForOneClient_notForTheOther();
    void destroyedWhileWaiting_goesNoFurther_data();
    void destroyedWhileWaiting_goesNoFurther();

private:
    AttestClient::Config config(const QString &baseUrl = {}) const;
    std::unique_ptr<AttestClient> client(const AttestClient::Config &config);
    // A client on the default config: the local host, this test's service and the test accounts.
    std::unique_ptr<AttestClient> client() { return client(config()); }
    bool refresh(AttestClient &client);
    void answerHappily();
    void enroll(const QString &keyId, const QString &ticket);
    // Reads through a fresh SecureStore each time, so it sees the keyring itself rather than any
    // copy the client keeps.
    std::optional<QString> stored(const QString &account) const { return SecureStore(m_service).read(account); }

    std::unique_ptr<TestHost> m_host;
    std::unique_ptr<FakeAppAttestService> m_device;
    // The keyring service for this test only, so items written by tests running at the same time
    // never collide.
    QString m_service;
    // Every service this test wrote to. A test that gives a second client its own service appends
    // it here so that cleanup blanks it too.
    QStringList m_servicesToClear;
};

void TestAttestClient::init()
{
    m_host = std::make_unique<TestHost>();
    // QVERIFY in init stops the test function if the local host cannot start listening.
    QVERIFY(m_host->start());
    m_device = std::make_unique<FakeAppAttestService>();
    // A service name per test: the keyring is shared by every test running at once.
    m_service = TestAttest::uniqueServiceName();
    m_servicesToClear = {m_service};
}

void TestAttestClient::cleanup()
{
    // Writing an empty string removes the item: the tests expect a read of it to give nullopt
    // afterwards, as after enroll with an empty ticket.
    for (const QString &service : std::as_const(m_servicesToClear)) {
        const SecureStore store(service);
        for (const QString &account :
            {keyAccount, ticketAccount, QStringLiteral("sales-key-id"), QStringLiteral("sales-ticket")})
            store.write(account, QString());
    }
    m_host.reset();
}

// An empty baseUrl means the local host. Failure rows pass their own, including ones that cannot
// be parsed or reached.
AttestClient::Config TestAttestClient::config(const QString &baseUrl) const
{
    return AttestClient::Config {
        baseUrl.isEmpty() ? m_host->baseUrl() : baseUrl,
        m_service,
        keyAccount,
        ticketAccount,
        QStringLiteral("com.example.docs"),
        QStringLiteral("X-Docs-Attestation"),
    };
}

std::unique_ptr<AttestClient> TestAttestClient::client(const AttestClient::Config &config)
{
    // The client borrows the fake device through a raw pointer, while m_device keeps ownership.
    return std::make_unique<AttestClient>(config, m_device.get());
}

bool TestAttestClient::refresh(AttestClient &client)
{
    // Waits up to 20 s for the refresh task. A timeout counts as a failed refresh, so a hang shows
    // up as false plus a warning rather than a stalled run.
    const std::optional<bool> result = TestTasks::waitFor(client.refresh(), 20000);
    if (!result)
        qWarning("refresh did not finish");
    return result.value_or(false);
}

void TestAttestClient::answerHappily()
{
    // Success answers for all three endpoints. A test overrides one with answer(), or queues a
    // one-off answer with enqueue(), before the client runs.
    m_host->answer("POST", challengePath, challengeAnswer(QStringLiteral("chal-1")));
    m_host->answer("POST", attestPath, ticketAnswer(QStringLiteral("ticket-attested")));
    m_host->answer("POST", assertPath, ticketAnswer(QStringLiteral("ticket-asserted")));
}

void TestAttestClient::enroll(const QString &keyId, const QString &ticket)
{
    // Writes straight to the store, simulating a key and ticket left over from an earlier run.
    const SecureStore store(m_service);
    store.write(keyAccount, keyId);
    store.write(ticketAccount, ticket);
}

void TestAttestClient::hash_isSha256OfUtf8Text()
{
    // FIPS 180-2 test vector.
    QCOMPARE(AttestClient::hash(QStringLiteral("abc")).toHex(),
        QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // é is two UTF-8 bytes, C3 A9. Matching their digest shows the text is hashed as UTF-8.
    QCOMPARE(AttestClient::hash(QStringLiteral("é")), sha256("\xC3\xA9"));
    // Even empty text yields a full 32-byte SHA-256 digest.
    QCOMPARE(AttestClient::hash(QString()).size(), 32);
}

void TestAttestClient::unsupported_returnsFalseAndSendsNothing_data()
{
    QTest::addColumn<bool>("enrolled");
    QTest::newRow("nothing stored") << false;
    QTest::newRow("key and ticket stored") << true;
}

void TestAttestClient::unsupported_returnsFalseAndSendsNothing()
{
    QFETCH(bool, enrolled);
    if (enrolled)
        enroll(QStringLiteral("key-0"), QStringLiteral("ticket-old"));
    answerHappily();
    // An unsupported device must make refresh fail before any request or device call, whether or
    // not anything is stored, and leave the store untouched.
    m_device->supported = false;

    auto attest = client();
    QVERIFY(!refresh(*attest));

    QVERIFY(m_host->requests().isEmpty());
    QVERIFY(m_device->calls.isEmpty());
    QCOMPARE(stored(keyAccount), enrolled ? std::optional(QStringLiteral("key-0")) : std::nullopt);
    QCOMPARE(stored(ticketAccount), enrolled ? std::optional(QStringLiteral("ticket-old")) : std::nullopt);
}

void TestAttestClient::notEnrolled_attestsNewKey_exactMessages()
{
    answerHappily();
    auto attest = client();
    QVERIFY(refresh(*attest));

    const QList<RecordedRequest> requests = m_host->requests();
    // With no key stored, the handshake is challenge then attest; no assertion is made.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].path, challengePath);
    verifyHandshakeHeaders(requests[0]);
    // The challenge body names only the device's platform and the config's app identifier.
    QCOMPARE(requests[0].jsonBody().toObject(),
        (QJsonObject {{QStringLiteral("platform"), QStringLiteral("apple")},
            {QStringLiteral("app"), QStringLiteral("com.example.docs")}}));

    QCOMPARE(requests[1].path, attestPath);
    verifyHandshakeHeaders(requests[1]);
    QCOMPARE(requests[1].jsonBody().toObject(),
        (QJsonObject {{QStringLiteral("key_id"), QStringLiteral("key-1")},
            // standard Base64 with padding of "attestation-object"
            {QStringLiteral("attestation"), QStringLiteral("YXR0ZXN0YXRpb24tb2JqZWN0")},
            {QStringLiteral("challenge"), QStringLiteral("chal-1")}}));

    // generateKey runs before attestKey. The fake's first key id is key-1, and the attestation
    // covers SHA-256 of the challenge text.
    QCOMPARE(m_device->calls.size(), 2);
    QCOMPARE(m_device->calls[0].operation, QStringLiteral("generateKey"));
    QCOMPARE(m_device->calls[1].operation, QStringLiteral("attestKey"));
    QCOMPARE(m_device->calls[1].keyId, QStringLiteral("key-1"));
    QCOMPARE(m_device->calls[1].clientDataHash, sha256("chal-1"));

    // Only a complete success stores the key id together with its ticket.
    QCOMPARE(stored(keyAccount), QStringLiteral("key-1"));
    QCOMPARE(stored(ticketAccount), QStringLiteral("ticket-attested"));
}

void TestAttestClient::platformName_namesChallengeAndBothPaths()
{
    // Setting the platform name to tpm shows that it drives the challenge body and both path
    // segments.
    m_device->platform = QStringLiteral("tpm");
    m_host->answer("POST", challengePath, challengeAnswer(QStringLiteral("chal-1")));
    m_host->answer("POST", QStringLiteral("/api/attest/tpm/attest"), ticketAnswer(QStringLiteral("ticket-attested")));
    m_host->answer("POST", QStringLiteral("/api/attest/tpm/assert"), ticketAnswer(QStringLiteral("ticket-asserted")));
    auto attest = client();
    // The first refresh attests and stores a key, so the second asserts with it, which makes four
    // requests in all.
    QVERIFY(refresh(*attest));
    QVERIFY(refresh(*attest));

    const QList<RecordedRequest> requests = m_host->requests();
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests[0].jsonBody().toObject().value(QStringLiteral("platform")).toString(), QStringLiteral("tpm"));
    QCOMPARE(requests[1].path, QStringLiteral("/api/attest/tpm/attest"));
    QCOMPARE(requests[2].jsonBody().toObject().value(QStringLiteral("platform")).toString(), QStringLiteral("tpm"));
    QCOMPARE(requests[3].path, QStringLiteral("/api/attest/tpm/assert"));
    QCOMPARE(stored(ticketAccount), QStringLiteral("ticket-asserted"));
}

void TestAttestClient::enrolled_assertsWithStoredKey_data()
{
    // Any status from 200 to 299 counts as success. The failure rows cover 199, 300 and 304.
    QTest::addColumn<int>("status");
    QTest::newRow("200") << 200;
    QTest::newRow("201 is success too") << 201;
    QTest::newRow("299, last of the range") << 299;
}

void TestAttestClient::enrolled_assertsWithStoredKey()
{
    QFETCH(int, status);
    enroll(QStringLiteral("key-0"), QStringLiteral("ticket-old"));
    answerHappily();
    // The challenge also answers with the row's status, so both steps run with it.
    m_host->answer("POST", challengePath,
        TestAnswer::json(QJsonObject {{QStringLiteral("challenge"), QStringLiteral("chal-2")}}, status));
    m_host->answer("POST", assertPath, ticketAnswer(QStringLiteral("ticket-new"), status));
    // The length 13 is passed explicitly so the zero byte stays in the array instead of ending the
    // literal.
    m_device->assertion = QByteArray("\xFB\xFF\x00 assertion", 13);

    auto attest = client();
    QVERIFY(refresh(*attest));

    const QList<RecordedRequest> requests = m_host->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].path, challengePath);
    QCOMPARE(requests[1].path, assertPath);
    verifyHandshakeHeaders(requests[1]);
    QCOMPARE(requests[1].jsonBody().toObject(),
        (QJsonObject {{QStringLiteral("key_id"), QStringLiteral("key-0")},
            // standard alphabet: "+" and "/", never "-" and "_"
            {QStringLiteral("assertion"), QStringLiteral("+/8AIGFzc2VydGlvbg==")},
            {QStringLiteral("challenge"), QStringLiteral("chal-2")}}));

    // Enrolled: a single device call, generateAssertion, and no new key.
    QCOMPARE(m_device->calls.size(), 1);
    QCOMPARE(m_device->calls[0].operation, QStringLiteral("generateAssertion"));
    QCOMPARE(m_device->calls[0].keyId, QStringLiteral("key-0"));
    QCOMPARE(m_device->calls[0].clientDataHash, sha256("chal-2"));
    // Readied while the challenge travelled, for the key the assertion used.
    QCOMPARE(m_device->preparedKeyIds, QStringList {QStringLiteral("key-0")});

    QCOMPARE(stored(keyAccount), QStringLiteral("key-0"));
    QCOMPARE(stored(ticketAccount), QStringLiteral("ticket-new"));
}

void TestAttestClient::ticketCleared_assertsWithEnrolledKey()
{
    enroll(QStringLiteral("key-0"), QStringLiteral("ticket-old"));
    answerHappily();
    auto attest = client();
    // clearTicket removes only the ticket. The stored key id still counts as enrolment, so the
    // refresh asserts.
    attest->clearTicket();
    QCOMPARE(stored(ticketAccount), std::nullopt);
    QCOMPARE(stored(keyAccount), QStringLiteral("key-0"));

    QVERIFY(refresh(*attest));
    QCOMPARE(m_host->requests().size(), 2);
    QCOMPARE(m_host->requests()[1].path, assertPath);
    QCOMPARE(stored(keyAccount), QStringLiteral("key-0"));
    QCOMPARE(stored(ticketAccount), QStringLiteral("ticket-asserted"));
}

void TestAttestClient::ticketCleared_failedAssertion_staysWithoutTicket()
{
    // An empty ticket write leaves no ticket item, the same state clearTicket produces.
    enroll(QStringLiteral("key-0"), QString());
    answerHappily();
    // Assert answers 403: the refresh fails, and neither a new ticket nor a new key follows.
    m_host->answer("POST", assertPath, ticketAnswer(QStringLiteral("refused"), 403));

    auto attest = client();
    QVERIFY(!refresh(*attest));
    QCOMPARE(stored(keyAccount), QStringLiteral("key-0"));
    QCOMPARE(stored(ticketAccount), std::nullopt);
    // No fallback to a new key.
    QCOMPARE(m_device->calls.size(), 1);
    QCOMPARE(m_device->calls[0].operation, QStringLiteral("generateAssertion"));
}

void TestAttestClient::failure_returnsFalseAndLeavesStore_data()
{
    QTest::addColumn<bool>("enrolled");
    QTest::addColumn<QString>("path"); // the endpoint that fails; empty: none
    QTest::addColumn<TestAnswer>("answer"); // its answer
    QTest::addColumn<QString>("device"); // the device call that fails; empty: none
    QTest::addColumn<QString>("baseUrl"); // "host", "unreachable" or a literal base URL
    QTest::addColumn<int>("stepsReached"); // handshake POSTs the host saw, once each, in order

    // `none` is a default answer for rows that override no endpoint. `dropped` makes the host
    // close the connection without replying.
    const TestAnswer none;
    TestAnswer dropped;
    dropped.drop = true;
    // raw sends a body that is not JSON, so parsing fails rather than the status check.
    const auto raw = [](const QByteArray &body, int status = 200) { return TestAnswer::text(body, status); };
    const QString host = QStringLiteral("host");

    // clang-format off
    // Not enrolled: attestation of a new key.
    QTest::newRow("new key: key generation fails")      << false << QString() << none << "generateKey" << host << 0;
    // attestKey fails after the challenge has come back, so only the challenge POST was made.
    QTest::newRow("new key: device attestation fails")  << false << QString() << none << "attestKey" << host << 1;
    // A malformed base URL fails before anything is sent, so stepsReached is 0.
    QTest::newRow("new key: base URL not a URL")        << false << QString() << none << QString() << "ht tp://bad host" << 0;
    // A plain-http base URL to a host other than the local one is refused before sending.
    QTest::newRow("new key: plain http to another host")<< false << QString() << none << QString() << "http://example.invalid" << 0;
    QTest::newRow("new key: host unreachable")          << false << QString() << none << QString() << "unreachable" << 0;
    QTest::newRow("new key: challenge dropped")         << false << challengePath << dropped << QString() << host << 1;
    // Statuses outside 200 to 299 fail, 304 included, even when the body would be usable.
    QTest::newRow("new key: challenge status 500")      << false << challengePath << TestAnswer::json(QJsonObject{{"challenge", "c"}}, 500) << QString() << host << 1;
    QTest::newRow("new key: challenge status 304")      << false << challengePath << TestAnswer::json(QJsonObject{{"challenge", "c"}}, 304) << QString() << host << 1;
    QTest::newRow("new key: challenge not JSON")        << false << challengePath << raw("challenge=c") << QString() << host << 1;
    QTest::newRow("new key: challenge top-level array") << false << challengePath << TestAnswer::json(QJsonArray{QJsonObject{{"challenge", "c"}}}) << QString() << host << 1;
    QTest::newRow("new key: challenge missing")         << false << challengePath << TestAnswer::json(QJsonObject{{"nonce", "c"}}) << QString() << host << 1;
    QTest::newRow("new key: challenge not text")        << false << challengePath << TestAnswer::json(QJsonObject{{"challenge", 42}}) << QString() << host << 1;
    QTest::newRow("new key: challenge empty")           << false << challengePath << challengeAnswer(QString()) << QString() << host << 1;
    QTest::newRow("new key: attest dropped")            << false << attestPath << dropped << QString() << host << 2;
    QTest::newRow("new key: attest status 403")         << false << attestPath << ticketAnswer("t", 403) << QString() << host << 2;
    QTest::newRow("new key: attest status 304")         << false << attestPath << ticketAnswer("t", 304) << QString() << host << 2;
    QTest::newRow("new key: attest status 199")         << false << attestPath << ticketAnswer("t", 199) << QString() << host << 2;
    QTest::newRow("new key: attest status 300")         << false << attestPath << ticketAnswer("t", 300) << QString() << host << 2;
    QTest::newRow("new key: attest not JSON")           << false << attestPath << raw("ticket") << QString() << host << 2;
    QTest::newRow("new key: attest top-level array")    << false << attestPath << TestAnswer::json(QJsonArray{"t"}) << QString() << host << 2;
    QTest::newRow("new key: ticket missing")            << false << attestPath << TestAnswer::json(QJsonObject{{"status", "ok"}}) << QString() << host << 2;
    QTest::newRow("new key: ticket empty")              << false << attestPath << ticketAnswer(QString()) << QString() << host << 2;
    QTest::newRow("new key: ticket not text")           << false << attestPath << TestAnswer::json(QJsonObject{{"ticket", true}}) << QString() << host << 2;
    // A ticket holding CR or LF is rejected, since the ticket later becomes a header value.
    QTest::newRow("new key: ticket with a line break")  << false << attestPath << ticketAnswer("t\r\nX-Injected: 1") << QString() << host << 2;
    QTest::newRow("new key: empty body")                << false << attestPath << raw(QByteArray()) << QString() << host << 2;

    // Enrolled: assertion with the stored key; key and old ticket stay.
    QTest::newRow("enrolled: device assertion fails")   << true << QString() << none << "generateAssertion" << host << 1;
    QTest::newRow("enrolled: base URL not a URL")       << true << QString() << none << QString() << "ht tp://bad host" << 0;
    QTest::newRow("enrolled: host unreachable")         << true << QString() << none << QString() << "unreachable" << 0;
    QTest::newRow("enrolled: challenge status 500")     << true << challengePath << TestAnswer::json(QJsonObject{{"challenge", "c"}}, 500) << QString() << host << 1;
    QTest::newRow("enrolled: challenge empty")          << true << challengePath << challengeAnswer(QString()) << QString() << host << 1;
    QTest::newRow("enrolled: challenge top-level array")<< true << challengePath << TestAnswer::json(QJsonArray{"c"}) << QString() << host << 1;
    QTest::newRow("enrolled: assert refused, 403")      << true << assertPath << ticketAnswer("t", 403) << QString() << host << 2;
    QTest::newRow("enrolled: assert status 304")        << true << assertPath << ticketAnswer("t", 304) << QString() << host << 2;
    QTest::newRow("enrolled: assert dropped")           << true << assertPath << dropped << QString() << host << 2;
    QTest::newRow("enrolled: assert top-level array")   << true << assertPath << TestAnswer::json(QJsonArray{QJsonObject{{"ticket", "t"}}}) << QString() << host << 2;
    QTest::newRow("enrolled: ticket missing")           << true << assertPath << TestAnswer::json(QJsonObject{}) << QString() << host << 2;
    QTest::newRow("enrolled: ticket empty")             << true << assertPath << ticketAnswer(QString()) << QString() << host << 2;
    QTest::newRow("enrolled: ticket a number")          << true << assertPath << TestAnswer::json(QJsonObject{{"ticket", 7}}) << QString() << host << 2;
    QTest::newRow("enrolled: ticket with a line feed")  << true << assertPath << ticketAnswer("t\nSet-Cookie: x") << QString() << host << 2;
    // clang-format on
}

void TestAttestClient::failure_returnsFalseAndLeavesStore()
{
    QFETCH(bool, enrolled);
    QFETCH(QString, path);
    QFETCH(TestAnswer, answer);
    QFETCH(QString, device);
    QFETCH(QString, baseUrl);
    QFETCH(int, stepsReached);

    if (enrolled)
        enroll(QStringLiteral("key-0"), QStringLiteral("ticket-old"));
    answerHappily();
    // Only the endpoint under test gets the bad answer; the others answer happily, so the failure
    // is the one the row names.
    if (!path.isEmpty())
        m_host->answer("POST", path, answer);
    // Setting one of the fake's results to nullopt makes that single device operation fail.
    if (device == QLatin1String("generateKey"))
        m_device->nextKeyId = std::nullopt;
    else if (device == QLatin1String("attestKey"))
        m_device->attestation = std::nullopt;
    else if (device == QLatin1String("generateAssertion"))
        m_device->assertion = std::nullopt;
    // The host URL is looked up here at run time rather than stored in the row.
    if (baseUrl == QLatin1String("host"))
        baseUrl = m_host->baseUrl();
    else if (baseUrl == QLatin1String("unreachable"))
        baseUrl = TestHost::unreachableBaseUrl();

    auto attest = client(config(baseUrl));
    QVERIFY(!refresh(*attest));

    // Every handshake POST reaches the host once, in order, even when the host drops the connection.
    QStringList paths;
    for (const RecordedRequest &request : m_host->requests())
        paths.append(request.path);
    // The expected paths are the first stepsReached entries of challenge then attest or assert.
    // Any extra step, or a retry, would make the lists differ.
    const QStringList steps {challengePath, enrolled ? assertPath : attestPath};
    QCOMPARE(paths, steps.mid(0, stepsReached));
    // Failure leaves an enrolment as it was and stores nothing for a new key, not even the id of a
    // key already generated.
    QCOMPARE(stored(keyAccount), enrolled ? std::optional(QStringLiteral("key-0")) : std::nullopt);
    QCOMPARE(stored(ticketAccount), enrolled ? std::optional(QStringLiteral("ticket-old")) : std::nullopt);
}

void TestAttestClient::answerWithoutTicket_nextRefreshAttestsAnotherKey()
{
    answerHappily();
    // enqueue answers only the next attest, with a body that lacks a ticket; later attests get the
    // happy answer again.
    m_host->enqueue("POST", attestPath, TestAnswer::json(QJsonObject {}));
    auto attest = client();
    QVERIFY(!refresh(*attest));
    // Without a ticket the generated key id is not kept either, so the next refresh starts over
    // with a new key.
    QCOMPARE(stored(keyAccount), std::nullopt);
    QCOMPARE(stored(ticketAccount), std::nullopt);

    m_device->nextKeyId = QStringLiteral("key-2");
    QVERIFY(refresh(*attest));

    // Calls 0 and 1 are the failed round's generateKey and attestKey; calls 2 and 3 are the second
    // round's.
    QCOMPARE(m_device->calls.size(), 4);
    QCOMPARE(m_device->calls[2].operation, QStringLiteral("generateKey"));
    const QList<RecordedRequest> attests = m_host->requestsTo(attestPath);
    QCOMPARE(attests.size(), 2);
    QCOMPARE(attests[1].jsonBody().toObject().value(QStringLiteral("key_id")).toString(), QStringLiteral("key-2"));
    QVERIFY(m_host->requestsTo(assertPath).isEmpty());
    QCOMPARE(stored(keyAccount), QStringLiteral("key-2"));
    QCOMPARE(stored(ticketAccount), QStringLiteral("ticket-attested"));
}

void TestAttestClient::challenge_isHashedAsUtf8TextAndEchoed_data()
{
    // Challenges are hashed as their UTF-8 bytes and echoed unchanged. The rows that look like
    // Base64 show the text is never decoded.
    QTest::addColumn<QString>("challenge");
    QTest::addColumn<QByteArray>("utf8");

    // clang-format off
    QTest::newRow("non-ASCII letters")      << QStringLiteral("Dürüm-çığ") << QByteArray("D\xC3\xBCr\xC3\xBCm-\xC3\xA7\xC4\xB1\xC4\x9F");
    QTest::newRow("CJK and emoji")          << QStringLiteral("挑戦✓🔑") << QByteArray("\xE6\x8C\x91\xE6\x88\xA6\xE2\x9C\x93\xF0\x9F\x94\x91");
    QTest::newRow("valid Base64, not decoded") << QStringLiteral("AAAA") << QByteArray("AAAA");
    QTest::newRow("padding and slashes kept")  << QStringLiteral("q+/w==") << QByteArray("q+/w==");
    // clang-format on
}

void TestAttestClient::challenge_isHashedAsUtf8TextAndEchoed()
{
    QFETCH(QString, challenge);
    QFETCH(QByteArray, utf8);
    answerHappily();
    m_host->answer("POST", challengePath, challengeAnswer(challenge));

    auto attest = client();
    QVERIFY(refresh(*attest));
    // calls[1] is attestKey, because no key was stored.
    QCOMPARE(m_device->calls[1].clientDataHash, sha256(utf8));
    QCOMPARE(m_host->requestsTo(attestPath)[0].jsonBody().toObject().value(QStringLiteral("challenge")).toString(),
        challenge);
}

void TestAttestClient::ticketProperty_readsWritesAndClears()
{
    auto attest = client();
    // With no ticket stored, ticket() gives an empty string.
    QCOMPARE(attest->ticket(), QString());
    attest->setTicket(QStringLiteral("ticket-é"));
    QCOMPARE(attest->ticket(), QStringLiteral("ticket-é"));
    // The async accessor agrees with the blocking one.
    QCOMPARE(TestTasks::waitFor(attest->ticketAsync()), std::optional(QStringLiteral("ticket-é")));
    // Setting an empty ticket deletes the store item.
    attest->setTicket(QString());
    QCOMPARE(stored(ticketAccount), std::nullopt);
    QCOMPARE(attest->ticket(), QString());
}

void TestAttestClient::applyAttestationHeaders_onlyWithTicket()
{
    auto attest = client();
    HttpRequest bare;
    bare.setHeader("Accept", "application/json");
    // Without a ticket neither variant adds a header, so the existing Accept header stays the only
    // one.
    attest->applyAttestationHeaders(bare);
    QCOMPARE(bare.headers.size(), 1);
    QVERIFY(TestTasks::waitFor(attest->applyAttestationHeadersAsync(bare)));
    QCOMPARE(bare.headers.size(), 1);

    attest->setTicket(QStringLiteral("ticket-9"));
    HttpRequest decorated;
    decorated.setHeader("Accept", "application/json");
    attest->applyAttestationHeaders(decorated);
    // With a ticket, the configured header name carries it verbatim, next to the headers already
    // set.
    QCOMPARE(decorated.header("X-Docs-Attestation"), QByteArray("ticket-9"));
    QCOMPARE(decorated.header("Accept"), QByteArray("application/json"));
    QCOMPARE(decorated.headers.size(), 2);

    HttpRequest decoratedAsync;
    QVERIFY(TestTasks::waitFor(attest->applyAttestationHeadersAsync(decoratedAsync)));
    QCOMPARE(decoratedAsync.header("X-Docs-Attestation"), QByteArray("ticket-9"));
}

// A handshake that does not wait for the keyring: what it earned is there at once for this
// process, and the keyring's writes land in the order they were made, so a ticket cleared
// straight after stays cleared.
void TestAttestClient::storedInBackground_writesLandInOrderMade()
{
    answerHappily();
    auto attest = client();
    QVERIFY(TestTasks::waitFor(attest->refresh(AttestClient::Storing::InBackground), 20000).value_or(false));
    // remembered() holds an outer optional for whether the client has the item and an inner one
    // for its value. Both are set once the handshake ends, even though storing runs in the
    // background.
    QCOMPARE(attest->keyIdItem().remembered(), std::optional(std::optional(QStringLiteral("key-1"))));
    QCOMPARE(attest->ticketItem().remembered(), std::optional(std::optional(QStringLiteral("ticket-attested"))));

    // Blocking: it returns once its own write, queued after the handshake's, has landed.
    attest->clearTicket();
    QCOMPARE(stored(keyAccount), QStringLiteral("key-1"));
    QCOMPARE(stored(ticketAccount), std::nullopt);

    QVERIFY(TestTasks::waitFor(attest->refresh(AttestClient::Storing::InBackground), 20000).value_or(false));
    // The second background write is awaited by polling, because refresh may return before it
    // lands.
    QTRY_COMPARE_WITH_TIMEOUT(stored(ticketAccount), std::optional(QStringLiteral("ticket-asserted")), 10000);
}

void TestAttestClient::ticketCopy_sentUntilClearedOrReplaced()
{
    enroll(QStringLiteral("key-0"), QStringLiteral("ticket-old"));
    auto attest = client();
    // Reports what a request built now would carry: the ticket, "(none)" when no header was added,
    // or a marker when the task did not finish.
    const auto sentTicket = [&] {
        HttpRequest request;
        if (!TestTasks::waitFor(attest->applyAttestationHeadersAsync(request)))
            return QByteArray("(not finished)");
        return request.hasHeader("X-Docs-Attestation") ? request.header("X-Docs-Attestation") : QByteArray("(none)");
    };
    // Starts loading the stored items into the client's copy before any request needs them.
    attest->readAhead();
    QCOMPARE(sentTicket(), QByteArray("ticket-old"));

    // Once read, the keyring is not asked again: an item removed behind the client's back
    // (by another process) is still sent until this client changes it.
    SecureStore(m_service).write(ticketAccount, QString());
    QCOMPARE(sentTicket(), QByteArray("ticket-old"));
    attest->setTicket(QStringLiteral("ticket-set"));
    QCOMPARE(sentTicket(), QByteArray("ticket-set"));

    // Cleared: never sent again, and gone from the keyring.
    attest->clearTicket();
    QCOMPARE(sentTicket(), QByteArray("(none)"));
    QCOMPARE(attest->ticket(), QString());
    QCOMPARE(stored(ticketAccount), std::nullopt);

    // Earned by a handshake: the new one is sent at once.
    answerHappily();
    QVERIFY(refresh(*attest));
    QCOMPARE(sentTicket(), QByteArray("ticket-asserted"));

    // A refused assertion keeps the ticket it had, in the copy as in the keyring.
    m_host->answer("POST", assertPath, ticketAnswer(QStringLiteral("refused"), 403));
    QVERIFY(!refresh(*attest));
    QCOMPARE(sentTicket(), QByteArray("ticket-asserted"));
    QCOMPARE(stored(ticketAccount), QStringLiteral("ticket-asserted"));

    // A ticket cleared while the read ahead of a fresh client is still under way is not sent.
    auto restarted = client();
    // The stale ticket is in the keyring before the fresh client's read-ahead starts, so that read
    // would find it; the clearTicket right after must still win.
    SecureStore(m_service).write(ticketAccount, QStringLiteral("ticket-stale"));
    restarted->readAhead();
    restarted->clearTicket();
    HttpRequest request;
    QVERIFY(TestTasks::waitFor(restarted->applyAttestationHeadersAsync(request)));
    QVERIFY(!request.hasHeader("X-Docs-Attestation"));
}

void TestAttestClient::perProduct_hostAndHeader_data()
{
    QTest::addColumn<QString>("displayName"); // "<none>": the package has no display name
    QTest::addColumn<HostConfig::Role>("role");
    QTest::addColumn<QString>("header");

    using Role = HostConfig::Role;
    // clang-format off
    QTest::newRow("sales")                   << "QEL Sales"    << Role::Sales          << "X-Sales-Attestation";
    QTest::newRow("console")                 << "QEL MCP"      << Role::Tools          << "X-MCP-Attestation";
    QTest::newRow("docs")                    << "QEL Docs"     << Role::Documentation  << "X-Docs-Attestation";
    QTest::newRow("wallet")                  << "QEL Wallet"   << Role::Wallet         << "X-Wallet-Attestation";
    QTest::newRow("administration")          << "QEL Internal" << Role::Administration << "X-Internal-Attestation";
    QTest::newRow("academy")                 << "QEL Academy"  << Role::Academy        << "X-Academy-Attestation";
    // Only exact display names map to a product. Extra blanks, a different letter case, an empty
    // name and a missing name all fall back to the Sales role and the generic header.
    QTest::newRow("native shell")            << "QEL"          << Role::Sales          << "X-Qel-Attestation";
    QTest::newRow("vault")                   << "QEL Vault"    << Role::Sales          << "X-Qel-Attestation";
    QTest::newRow("sales, trailing blank")   << "QEL Sales "   << Role::Sales          << "X-Qel-Attestation";
    QTest::newRow("sales, lower case")       << "qel sales"    << Role::Sales          << "X-Qel-Attestation";
    QTest::newRow("docs, upper case")        << "QEL DOCS"     << Role::Sales          << "X-Qel-Attestation";
    QTest::newRow("docs, leading blank")     << " QEL Docs"    << Role::Sales          << "X-Qel-Attestation";
    QTest::newRow("empty name")              << ""             << Role::Sales          << "X-Qel-Attestation";
    QTest::newRow("no name")                 << "<none>"       << Role::Sales          << "X-Qel-Attestation";
    // clang-format on
}

void TestAttestClient::perProduct_hostAndHeader()
{
    QFETCH(QString, displayName);
    QFETCH(HostConfig::Role, role);
    QFETCH(QString, header);
    const std::optional<QString> name
        = displayName == QLatin1String("<none>") ? std::nullopt : std::optional(displayName);

    // hostRoleFor and headerNameFor are checked on their own, then again through configFor.
    QCOMPARE(QelAppAttest::hostRoleFor(name), role);
    QCOMPARE(QelAppAttest::headerNameFor(name), header);

    // The client built for such a package talks to that role's host and names that header.
    const HostConfig hosts({{role, QStringLiteral("https://chosen.example")}});
    const AttestClient::Config config
        = QelAppAttest::configFor(AppPackage {name, QStringLiteral("com.example.app")}, hosts);
    QCOMPARE(config.baseUrl, QStringLiteral("https://chosen.example"));
    QCOMPARE(config.headerName, header);
}

void TestAttestClient::qelConfig_followsPackage_data()
{
    QTest::addColumn<QString>("bundleIdentifier"); // "<none>": the package has none
    QTest::addColumn<QString>("app");
    QTest::addColumn<bool>("serviceIsBundle");

    QTest::newRow("with a bundle identifier") << "com.example.docs"
                                              << "com.example.docs" << true;
    QTest::newRow("without one") << "<none>"
                                 << "qel-native" << false;
    QTest::newRow("empty counts as none") << ""
                                          << "qel-native" << false;
}

void TestAttestClient::qelConfig_followsPackage()
{
    QFETCH(QString, bundleIdentifier);
    QFETCH(QString, app);
    QFETCH(bool, serviceIsBundle);
    const std::optional<QString> bundle
        = bundleIdentifier == QLatin1String("<none>") ? std::nullopt : std::optional(bundleIdentifier);

    // With an empty host map the base URL still comes out as a fixed documentation host, so this
    // role has a built-in default.
    const AttestClient::Config config = QelAppAttest::configFor(
        AppPackage {QStringLiteral("QEL Docs"), bundle}, HostConfig(QHash<HostConfig::Role, QString> {}));
    QCOMPARE(config.app, app);
    // Without a bundle identifier, the service name ends in ".appattest" but not
    // ".sales.appattest", which keeps it apart from the sales client's service.
    if (serviceIsBundle)
        QCOMPARE(config.service, bundleIdentifier);
    else
        QVERIFY2(config.service.endsWith(QLatin1String(".appattest"))
                && !config.service.endsWith(QLatin1String(".sales.appattest")),
            qPrintable(config.service));
    QCOMPARE(config.keyIdAccount, keyAccount);
    QCOMPARE(config.ticketAccount, ticketAccount);
    QCOMPARE(config.baseUrl, QStringLiteral("https://docs.qel-halden.com"));
}

void TestAttestClient::salesConfig_ignoresProduct()
{
    // Overriding the current package shows that the sales config does not change with the running
    // product.
    AppPackage::overrideCurrentForTesting(AppPackage {QStringLiteral("QEL Docs"), QStringLiteral("com.example.docs")});
    const AttestClient::Config config = SalesAttest::configFor(QStringLiteral("https://sales.example"));
    QCOMPARE(config.baseUrl, QStringLiteral("https://sales.example"));
    QCOMPARE(config.app, QStringLiteral("sales"));
    QCOMPARE(config.headerName, QStringLiteral("X-Sales-Attestation"));
    QCOMPARE(config.keyIdAccount, QStringLiteral("sales-key-id"));
    QCOMPARE(config.ticketAccount, QStringLiteral("sales-ticket"));
    // Sales items live under their own service and accounts, separate from the product client's
    // service for the same package.
    QVERIFY(config.service.endsWith(QLatin1String(".sales.appattest")));
    QCOMPARE(SalesAttest::serviceName(), config.service);
    QVERIFY(config.service != QelAppAttest::configFor(AppPackage::current(), HostConfig::shared()).service);
}

void TestAttestClient::sales_handshakeGoesToSalesHostAsSales()
{
    answerHappily();
    AttestClient::Config config = SalesAttest::configFor(m_host->baseUrl());
    config.service = m_service; // never the real sales items of the shared keyring
    auto sales = client(config);
    QVERIFY(refresh(*sales));

    const QList<RecordedRequest> requests = m_host->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].jsonBody().toObject(),
        (QJsonObject {
            {QStringLiteral("platform"), QStringLiteral("apple")}, {QStringLiteral("app"), QStringLiteral("sales")}}));
    QCOMPARE(requests[1].path, attestPath);
    QCOMPARE(stored(QStringLiteral("sales-key-id")), QStringLiteral("key-1"));
    QCOMPARE(stored(QStringLiteral("sales-ticket")), QStringLiteral("ticket-attested"));
    // Only the sales accounts were written; the product key account stays empty in the same
    // service.
    QCOMPARE(stored(keyAccount), std::nullopt);
}

void TestAttestClient::enrolledForOneClient_notForTheOther()
{
    answerHappily();
    auto qel = client();
    QVERIFY(refresh(*qel));
    QCOMPARE(stored(keyAccount), QStringLiteral("key-1"));

    // The sales client gets a second service, added to m_servicesToClear so that cleanup blanks it
    // too.
    AttestClient::Config salesConfig = SalesAttest::configFor(m_host->baseUrl());
    salesConfig.service = m_service + QStringLiteral(".sales.appattest");
    m_servicesToClear.append(salesConfig.service);
    auto sales = client(salesConfig);
    // A different key id for the sales enrolment, so the two keys can be told apart.
    m_device->nextKeyId = QStringLiteral("sales-key");
    // Clearing the record leaves only the sales handshake's requests to count.
    m_host->clearRequests();
    QVERIFY(refresh(*sales));

    // A separate key, attested rather than asserted.
    QCOMPARE(m_device->calls[2].operation, QStringLiteral("generateKey"));
    QVERIFY(m_host->requestsTo(assertPath).isEmpty());
    QCOMPARE(m_host->requestsTo(attestPath).size(), 1);
    QCOMPARE(SecureStore(salesConfig.service).read(QStringLiteral("sales-key-id")), QStringLiteral("sales-key"));
    QCOMPARE(stored(keyAccount), QStringLiteral("key-1"));
    QCOMPARE(stored(ticketAccount), QStringLiteral("ticket-attested"));
}

void TestAttestClient::destroyedWhileWaiting_goesNoFurther_data()
{
    QTest::addColumn<bool>("enrolled");
    QTest::addColumn<QString>("waitingOn"); // empty: the secure-store read; else the path whose answer is pending
    QTest::addColumn<int>("requestsSent");

    // With no path delayed, the client is destroyed while still reading the store, before any
    // request goes out.
    QTest::newRow("key id read, not enrolled") << false << QString() << 0;
    QTest::newRow("key id read, enrolled") << true << QString() << 0;
    QTest::newRow("challenge answer") << false << challengePath << 1;
    QTest::newRow("attest answer") << false << attestPath << 2;
    QTest::newRow("assert answer") << true << assertPath << 2;
}

void TestAttestClient::destroyedWhileWaiting_goesNoFurther()
{
    QFETCH(bool, enrolled);
    QFETCH(QString, waitingOn);
    QFETCH(int, requestsSent);
    answerHappily();
    if (!waitingOn.isEmpty()) {
        // Only the awaited answer is delayed, by 1.5 s, which leaves time to destroy the client
        // after its request has arrived.
        TestAnswer late = waitingOn == challengePath ? challengeAnswer(QStringLiteral("chal-1"))
                                                     : ticketAnswer(QStringLiteral("ticket-late"));
        late.delayMs = 1500;
        m_host->answer("POST", waitingOn, late);
    }
    if (enrolled)
        enroll(QStringLiteral("key-0"), QStringLiteral("ticket-0"));

    std::unique_ptr<AttestClient> attest = client();
    // The result lives in a shared_ptr so it outlives the client and can still be polled after the
    // reset.
    auto result = std::make_shared<std::optional<bool>>();
    // deliver writes the outcome into result when the task completes, so the test goes on
    // meanwhile; the check below shows nothing has arrived yet.
    TestTasks::detail::deliver(attest->refresh(), result);
    if (!waitingOn.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(!m_host->requestsTo(waitingOn).isEmpty(), 20000);
    QVERIFY(!result->has_value());
    // Destroying the client must still complete the refresh, with false, and send nothing more.
    attest.reset();

    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 20000);
    QCOMPARE(**result, false);
    // requestsSent counts exactly what was sent before destruction. A further step after the late
    // answer would raise it.
    QCOMPARE(m_host->requests().size(), requestsSent);
    // A late ticket is never stored, and an existing enrolled ticket stays as it was.
    QCOMPARE(stored(ticketAccount), enrolled ? std::optional<QString>(QStringLiteral("ticket-0")) : std::nullopt);
}

// Runs the tests without a GUI application object. The moc include supplies the Q_OBJECT code for
// the class declared in this file.
QTEST_GUILESS_MAIN(TestAttestClient)
#include "tst_attestclient.moc"
