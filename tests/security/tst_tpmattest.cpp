/*
 * Exercises TPM-backed app attestation end to end, using a software TPM (swtpm) and an in-process
 * estate host. An AttestClient drives TpmAppAttestService, often through RecordingService, which
 * logs and alters calls. The host's verdict shows up as a key id and ticket kept in a SecureStore
 * under per-test service names. init gives each test a fresh swtpm, host and names, and cleanup
 * kills both and blanks the key and ticket accounts, so each test starts unenrolled. Some tests
 * bypass the client and call the service, the host's HTTP endpoints or TpmVerifier directly, to
 * forge, replay or reorder proofs.
 */
#include "EstateHost.h"
#include "TpmVerifier.h"
#include "platform/DeferredLibrary.h"
#include "platform/HostConfig.h"
#include "platform/HttpClient.h"
#include "portals/docs/DocsStore.h"
#include "security/attest/AttestClient.h"
#include "security/attest/PlatformAttestService.h"
#include "security/tpm/TpmAppAttestService.h"
#include "security/tpm/TpmModule.h"
#include "support/Swtpm.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Accounts in the client's store (m_service) where AttestClient keeps the enrolled key id and the
// last ticket; cleanup overwrites both with empty strings.
const QString keyAccount = QStringLiteral("qel-appattest-key-id");
const QString ticketAccount = QStringLiteral("qel-appattest-ticket");

// A deadline short enough for a test to wait out.
constexpr auto testDeadline = std::chrono::seconds(3);

// Passes every call on to the TPM service and records it; a test may step in.
class RecordingService final : public AppAttestService
{
public:
    // Holds a reference, not ownership: the wrapped service must outlive this wrapper, which each
    // test ensures by declaring it first.
    explicit RecordingService(AppAttestService &inner)
        : m_inner(inner)
    { }

    // Names of the recorded key operations in call order; the support probes are not recorded, so
    // a first enrolment reads exactly generateKey then attestKey.
    QStringList calls;
    // Key id passed to each attestKey and generateAssertion, in call order, so index 0 is the
    // enrolled key after a first handshake.
    QStringList keyIds;
    // Only updated when the inner service produced an object, so a failed attestation keeps the
    // previous value.
    QByteArray lastAttestation;
    // Runs synchronously before the call is forwarded, after the key exists; the stall test pauses
    // swtpm here.
    std::function<void()> beforeAttest;
    // Applied only to a successful assertion and only after the TPM signed it, so the counter is
    // already used up when the altered bytes reach the host.
    std::function<QByteArray(QByteArray)> tamperAssertion;

    QString platformName() const override { return m_inner.platformName(); }
    bool isSupported() const override { return m_inner.isSupported(); }
    QCoro::Task<bool> isSupportedAsync() override
    {
        const bool supported = co_await m_inner.isSupportedAsync();
        co_return supported;
    }
    QCoro::Task<std::optional<QString>> generateKey() override
    {
        calls.append(QStringLiteral("generateKey"));
        const std::optional<QString> keyId = co_await m_inner.generateKey();
        co_return keyId;
    }
    QCoro::Task<std::optional<QByteArray>> attestKey(QString keyId, QByteArray clientDataHash) override
    {
        calls.append(QStringLiteral("attestKey"));
        keyIds.append(keyId);
        if (beforeAttest)
            beforeAttest();
        const std::optional<QByteArray> object = co_await m_inner.attestKey(keyId, clientDataHash);
        if (object)
            lastAttestation = *object;
        co_return object;
    }
    QCoro::Task<std::optional<QByteArray>> generateAssertion(QString keyId, QByteArray clientDataHash) override
    {
        calls.append(QStringLiteral("generateAssertion"));
        keyIds.append(keyId);
        std::optional<QByteArray> assertion = co_await m_inner.generateAssertion(keyId, clientDataHash);
        if (assertion && tamperAssertion)
            assertion = tamperAssertion(*assertion);
        co_return assertion;
    }
    // Forwarded without recording, so these never appear in calls.
    QCoro::Task<> prepareAssertion(QString keyId) override { co_await m_inner.prepareAssertion(keyId); }
    QCoro::Task<> discardKey(QString keyId) override { co_await m_inner.discardKey(keyId); }
    QCoro::Task<> discardLeftoverKeys() override { co_await m_inner.discardLeftoverKeys(); }

private:
    AppAttestService &m_inner;
};

// Rewrites one member of a CBOR map.
QByteArray withMember(const QByteArray &cbor, const QString &member, const std::function<QByteArray(QByteArray)> &edit)
{
    // A non-map input becomes an empty map, and a missing member reaches edit as an empty byte
    // array and is then inserted anyway.
    QCborMap map = QCborValue::fromCbor(cbor).toMap();
    map.insert(member, edit(map.value(member).toByteArray()));
    return map.toCborValue().toCbor();
}

// A negative index counts from the end, so -1 on a 64-byte signature toggles the lowest bit of
// byte 63; the length never changes.
QByteArray flipByte(QByteArray bytes, qsizetype at)
{
    if (at < 0)
        at += bytes.size();
    bytes[at] = char(bytes.at(at) ^ 0x01);
    return bytes;
}

} // namespace

// Each slot is one scenario; init and cleanup bracket every slot and every data row.
class TestTpmAttest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void firstEnrolment_earnsTicket_thenAssertsWithSameKey();
    void attestationObject_hasTpmLayout();
    void key_survivesRestart();
    void tamperedAssertion_isRefused_data();
    void tamperedAssertion_isRefused();
    void replayedChallengeOrStaleCounter_isRefused();
    void tamperedAttestation_isRefusedByItsCheck_data();
    void tamperedAttestation_isRefusedByItsCheck();
    void swtpmStoppedMidHandshake_falseWithinDeadline_windowNeverWaits();
    void failedHandshakes_leaveNoKey_leftoversRemoved();
    void discardedKey_signsNoMore();
    void preparedAssertion_signsWithCounterKeptAhead();
    void preparedAssertion_staleCounterNotSigned();
    void lateFirstModuleLoad_nextHandshakeLoadsAgain();
    void noTpm_unsupportedWithNoRequest_data();
    void noTpm_unsupportedWithNoRequest();
    void endorsementCertificate_checkedAgainstConfiguredCa_data();
    void endorsementCertificate_checkedAgainstConfiguredCa();
    void docsPortal_catalogueCarriesTicketEarnedWithTpm();

private:
    // Without a second argument the leftover age is the service's own default, so only the
    // leftover test shortens it.
    std::unique_ptr<AppAttestService> tpmService(
        const QString &tcti, std::chrono::seconds leftoverAge = TpmAppAttestService::Options().leftoverAge);
    QStringList tpmItems() const;
    std::unique_ptr<AttestClient> client(AppAttestService &service, const QString &baseUrl = {});
    // A task that does not finish within timeoutMs counts as a failed refresh, the same as a
    // refusal.
    bool refresh(AttestClient &client, int timeoutMs = 20000);
    // Reads the client's store (m_service), not the TPM service's key store (m_keyService).
    std::optional<QString> stored(const QString &account) const { return SecureStore(m_service).read(account); }
    // status is set to 0 when no response came back; a body that is not a JSON object yields an
    // empty object.
    QJsonObject post(const QString &path, const QJsonObject &body, int *status = nullptr);

    std::unique_ptr<Swtpm> m_swtpm;
    std::unique_ptr<EstateHost> m_host;
    // Store service for the client's key id and ticket; fresh per test.
    QString m_service;
    // Store service handed to tpmKeyStore for the TPM service's own items (tpm-key-… and
    // tpm-counter-…); fresh per test.
    QString m_keyService;
    QTemporaryDir m_scratch;
    QString m_otherCaFile; // a throwaway CA that signed no TPM's certificate
};

void TestTpmAttest::initTestCase()
{
    // A missing swtpm fails the whole run rather than skipping it.
    const QString reason = Swtpm::unavailableReason();
    if (!reason.isEmpty())
        QFAIL(qPrintable(reason));

    QVERIFY(m_scratch.isValid());
    m_otherCaFile = m_scratch.filePath(QStringLiteral("other-ca.pem"));
    // Makes a self-signed P-256 CA, valid for two days, in the scratch directory; it is the "some
    // other CA" row that must not vouch for swtpm's endorsement certificate.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), m_scratch.filePath(QStringLiteral("other-ca.key")), QStringLiteral("-out"),
            m_otherCaFile, QStringLiteral("-subj"), QStringLiteral("/CN=Some Other CA"), QStringLiteral("-days"),
            QStringLiteral("2")});
    // openssl gets up to 30 s; a non-zero exit fails the run before any test.
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
}

void TestTpmAttest::init()
{
    // A new swtpm per test, so no key, counter or pause carries over between tests.
    m_swtpm = std::make_unique<Swtpm>();
    QVERIFY(m_swtpm->start());
    EstateHost::Options options;
    options.log = false;
    m_host = std::make_unique<EstateHost>(options);
    // Port 0 asks for any free port; a 0 return means the host failed to listen.
    QVERIFY(m_host->listen(0) != 0);
    // Service names per test: the keyring is shared by every test running at once.
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_service = QStringLiteral("org.qel.test.tpm.") + unique;
    m_keyService = QStringLiteral("org.qel.test.tpmkeys.") + unique;
}

void TestTpmAttest::cleanup()
{
    // swtpm goes first so a worker blocked on it returns before the host it reports to is
    // destroyed.
    m_swtpm.reset(); // killed: a worker still waiting on it gives up
    m_host.reset();
    const SecureStore store(m_service);
    store.write(keyAccount, QString());
    store.write(ticketAccount, QString());
}

// The short test deadline bounds each TPM operation, so stall tests finish in seconds.
std::unique_ptr<AppAttestService> TestTpmAttest::tpmService(const QString &tcti, std::chrono::seconds leftoverAge)
{
    TpmAppAttestService::Options options;
    options.tcti = tcti;
    options.operationDeadline = testDeadline;
    options.leftoverAge = leftoverAge;
    return std::make_unique<TpmAppAttestService>(tpmKeyStore(m_keyService), options);
}

// The accounts of every item the TPM service keeps, sorted.
QStringList TestTpmAttest::tpmItems() const
{
    // A failed lookup becomes a single sentinel entry, so a comparison with an empty list fails
    // instead of passing silently.
    const std::optional<QList<SecureStore::Item>> items = SecureStore::find(m_keyService, QString(), false);
    if (!items)
        return {QStringLiteral("(the store did not answer)")};
    QStringList accounts;
    for (const SecureStore::Item &item : *items)
        accounts.append(item.account);
    accounts.sort();
    return accounts;
}

// The app id and header name are fixed here; the docs portal test reads the ticket back from
// exactly this header.
std::unique_ptr<AttestClient> TestTpmAttest::client(AppAttestService &service, const QString &baseUrl)
{
    return std::make_unique<AttestClient>(
        AttestClient::Config {
            baseUrl.isEmpty() ? m_host->baseUrl() : baseUrl,
            m_service,
            keyAccount,
            ticketAccount,
            QStringLiteral("com.example.docs"),
            QStringLiteral("X-Docs-Attestation"),
        },
        &service);
}

bool TestTpmAttest::refresh(AttestClient &client, int timeoutMs)
{
    const std::optional<bool> result = TestTasks::waitFor(client.refresh(), timeoutMs);
    return result.value_or(false);
}

QJsonObject TestTpmAttest::post(const QString &path, const QJsonObject &body, int *status)
{
    HttpRequest request;
    request.url = QUrl(m_host->baseUrl() + path);
    request.method = HttpRequest::Method::Post;
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const std::optional<HttpResult> result = TestTasks::waitFor(HttpClient::shared().send(request));
    if (status)
        *status = result ? result->status : 0;
    return result ? QJsonDocument::fromJson(result->body).object() : QJsonObject();
}

// The first refresh enrols (new key plus attestation); later ones only assert with the stored key.
void TestTpmAttest::firstEnrolment_earnsTicket_thenAssertsWithSameKey()
{
    const auto tpm = tpmService(m_swtpm->tcti());
    RecordingService device(*tpm);
    const auto attest = client(device);

    QVERIFY(refresh(*attest));
    QCOMPARE(device.calls, QStringList({QStringLiteral("generateKey"), QStringLiteral("attestKey")}));
    const QString keyId = device.keyIds.value(0);
    // The key id is the Base64 of a SHA-256.
    QCOMPARE(QByteArray::fromBase64(keyId.toLatin1()).size(), 32);
    QCOMPARE(stored(keyAccount), keyId);
    const std::optional<QString> firstTicket = stored(ticketAccount);
    QVERIFY(firstTicket && !firstTicket->isEmpty());
    QVERIFY(tpm->isSupported());

    QVERIFY(refresh(*attest));
    // mid(2) skips the two enrolment calls, so the second handshake must have made exactly one
    // assertion and no new key.
    QCOMPARE(device.calls.mid(2), QStringList({QStringLiteral("generateAssertion")}));
    QCOMPARE(device.keyIds.value(1), keyId);
    QCOMPARE(stored(keyAccount), keyId);
    // Each accepted assertion earns a fresh ticket, so the stored ticket must change.
    QVERIFY(stored(ticketAccount) != firstTicket);

    // And again: the counter keeps growing, so the host keeps accepting.
    QVERIFY(refresh(*attest));
}

void TestTpmAttest::attestationObject_hasTpmLayout()
{
    const auto tpm = tpmService(m_swtpm->tcti());
    RecordingService device(*tpm);
    const auto attest = client(device);
    QVERIFY(refresh(*attest));

    // Parses the raw object the TPM service produced, captured by the recorder, in its CBOR map
    // layout (fmt, authData, attStmt).
    const QCborMap object = QCborValue::fromCbor(device.lastAttestation).toMap();
    QCOMPARE(object.value(QStringLiteral("fmt")).toString(), QStringLiteral("tpm"));
    QVERIFY(object.value(QStringLiteral("authData")).isByteArray());
    const QCborMap statement = object.value(QStringLiteral("attStmt")).toMap();
    QCOMPARE(statement.value(QStringLiteral("ver")).toString(), QStringLiteral("2.0"));
    QCOMPARE(statement.value(QStringLiteral("alg")).toInteger(), qint64(-7));
    // Each listed statement member must be present and non-empty; the member name is the failure
    // message.
    for (const char *member : {"sig", "certInfo", "pubArea", "akPubArea"})
        QVERIFY2(!statement.value(QLatin1String(member)).toByteArray().isEmpty(), member);
    // swtpm holds an endorsement key certificate from its local CA: it goes along.
    const QCborArray chain = statement.value(QStringLiteral("x5c")).toArray();
    QCOMPARE(chain.size(), 1);
    // Only the first byte is checked, as the outer DER tag of the single certificate.
    QCOMPARE(quint8(chain.at(0).toByteArray().at(0)), quint8(0x30)); // a DER certificate
}

void TestTpmAttest::key_survivesRestart()
{
    QString keyId;
    {
        const auto tpm = tpmService(m_swtpm->tcti());
        RecordingService device(*tpm);
        const auto attest = client(device);
        QVERIFY(refresh(*attest));
        // Index 0 is the key attestKey received, which is the enrolled key.
        keyId = device.keyIds.value(0);
    }
    // The application and the machine restart: nothing of the key stays in the TPM itself.
    m_swtpm->stop();
    QVERIFY(m_swtpm->start());

    const auto tpm = tpmService(m_swtpm->tcti());
    RecordingService device(*tpm);
    const auto attest = client(device);
    QVERIFY(refresh(*attest));
    // No generateKey after the restart: the client reuses the stored key, and the TPM service can
    // still sign with it.
    QCOMPARE(device.calls, QStringList({QStringLiteral("generateAssertion")}));
    QCOMPARE(device.keyIds, QStringList({keyId}));
}

void TestTpmAttest::tamperedAssertion_isRefused_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<qsizetype>("at");

    // clang-format off
    QTest::newRow("signature, last byte")         << QStringLiteral("signature") << qsizetype(-1);
    // authenticatorData layout: 32-byte relying party hash at 0..31, flags at 32, big-endian
    // counter at 33..36, so byte 36 is the counter's lowest byte.
    QTest::newRow("counter, lowest byte")         << QStringLiteral("authenticatorData") << qsizetype(36);
    QTest::newRow("relying party hash")           << QStringLiteral("authenticatorData") << qsizetype(0);
    QTest::newRow("flags")                        << QStringLiteral("authenticatorData") << qsizetype(32);
    // clang-format on
}

void TestTpmAttest::tamperedAssertion_isRefused()
{
    QFETCH(QString, member);
    QFETCH(qsizetype, at);

    const auto tpm = tpmService(m_swtpm->tcti());
    RecordingService device(*tpm);
    const auto attest = client(device);
    QVERIFY(refresh(*attest));
    const std::optional<QString> ticket = stored(ticketAccount);

    // Captures the row's member and index by reference; both outlive every refresh in this test.
    device.tamperAssertion = [&](QByteArray assertion) {
        return withMember(assertion, member, [at](QByteArray bytes) { return flipByte(bytes, at); });
    };
    // The host refuses the altered assertion, so refresh reports false.
    QVERIFY(!refresh(*attest));
    // The refusal causes no new key and no re-attestation: the last call is still the assertion.
    QCOMPARE(device.calls.last(), QStringLiteral("generateAssertion"));
    // Refused: the old ticket stays and goes on being sent.
    QCOMPARE(stored(ticketAccount), ticket);

    // The untouched assertion still passes: the key and its counter are fine.
    device.tamperAssertion = nullptr;
    // The TPM signed a higher counter for the refused assertion, so the next untouched one still
    // passes the host's counter check.
    QVERIFY(refresh(*attest));
}

void TestTpmAttest::replayedChallengeOrStaleCounter_isRefused()
{
    const auto tpm = tpmService(m_swtpm->tcti());
    // No recorder: only the client's enrolment is needed before the host is driven by hand.
    const auto attest = client(*tpm);
    QVERIFY(refresh(*attest));
    const QString keyId = stored(keyAccount).value_or(QString());
    QVERIFY(!keyId.isEmpty());

    // Each call asks the host for a new challenge string; an absent field yields an empty string.
    const auto challenge = [this] {
        return post(QStringLiteral("/api/attest/challenge"),
            {{QStringLiteral("platform"), QStringLiteral("tpm")}, {QStringLiteral("app"), QStringLiteral("test")}})
            .value(QStringLiteral("challenge"))
            .toString();
    };
    // Flattens the nested optional: a timeout and a failed signature both give an empty array.
    const auto assertion = [&](const QString &overChallenge) {
        return TestTasks::waitFor(tpm->generateAssertion(keyId, AttestClient::hash(overChallenge)), 20000)
            .value_or(std::nullopt)
            .value_or(QByteArray());
    };
    // Returns the host's HTTP status, or 0 when no response arrived.
    const auto submit = [&](const QByteArray &proof, const QString &withChallenge) {
        int status = 0;
        post(QStringLiteral("/api/attest/tpm/assert"),
            {{QStringLiteral("key_id"), keyId}, {QStringLiteral("assertion"), QString::fromLatin1(proof.toBase64())},
                {QStringLiteral("challenge"), withChallenge}},
            &status);
        return status;
    };

    const QString first = challenge();
    const QByteArray firstProof = assertion(first);
    QVERIFY(!firstProof.isEmpty());
    // A fresh challenge with an assertion over it is accepted once.
    QCOMPARE(submit(firstProof, first), 200);
    // The same challenge and assertion again: the challenge is used up.
    QCOMPARE(submit(firstProof, first), 403);
    // The old assertion with a fresh challenge: it was signed over another one.
    QCOMPARE(submit(firstProof, challenge()), 403);

    // Two assertions made in order and sent in reverse: the older counter is stale.
    const QString second = challenge();
    const QString third = challenge();
    const QByteArray secondProof = assertion(second);
    const QByteArray thirdProof = assertion(third);
    // third was signed after second, so it carries the higher counter; accepting it moves the host
    // past second's counter.
    QCOMPARE(submit(thirdProof, third), 200);
    QCOMPARE(submit(secondProof, second), 403);
}

namespace {
// Each value names one alteration of a genuine attestation; Nothing and CounterNotGrown leave it
// untouched.
enum class Tamper { Nothing, OtherChallenge, OtherKeysPublicArea, KeyAttributes, Signature, CounterNotGrown };
} // namespace
// Lets QTest store Tamper in a data column.
Q_DECLARE_METATYPE(Tamper)

void TestTpmAttest::tamperedAttestation_isRefusedByItsCheck_data()
{
    QTest::addColumn<Tamper>("tamper");
    // The verifier's exact refusal text for each row.
    QTest::addColumn<QString>("reason"); // empty: accepted

    QTest::newRow("untouched") << Tamper::Nothing << QString();
    QTest::newRow("challenge hash") << Tamper::OtherChallenge
                                    << QStringLiteral("The certification is for another challenge");
    QTest::newRow("certified name") << Tamper::OtherKeysPublicArea
                                    << QStringLiteral("The certification is for another key");
    QTest::newRow("key attributes") << Tamper::KeyAttributes
                                    << QStringLiteral("The key is not a device-bound signing key");
    QTest::newRow("signature") << Tamper::Signature << QStringLiteral("Bad attestation signature");
    QTest::newRow("counter") << Tamper::CounterNotGrown << QStringLiteral("Counter did not grow");
}

void TestTpmAttest::tamperedAttestation_isRefusedByItsCheck()
{
    QFETCH(Tamper, tamper);
    QFETCH(QString, reason);

    // Two real keys from the TPM, each certified for its own challenge.
    const auto tpm = tpmService(m_swtpm->tcti());
    // Two distinct 32-byte challenges, one per key, so each certification is bound to its own.
    const QByteArray challenge = QCryptographicHash::hash("challenge one", QCryptographicHash::Sha256);
    const QByteArray otherChallenge = QCryptographicHash::hash("challenge two", QCryptographicHash::Sha256);
    const auto keyId = TestTasks::waitFor(tpm->generateKey(), 60000);
    // Checks both levels: the task finished in time and the TPM produced a key id.
    QVERIFY(keyId && *keyId);
    const auto otherKeyId = TestTasks::waitFor(tpm->generateKey(), 60000);
    QVERIFY(otherKeyId && *otherKeyId);
    const auto attestation = TestTasks::waitFor(tpm->attestKey(**keyId, challenge), 60000);
    QVERIFY(attestation && *attestation);
    const auto otherAttestation = TestTasks::waitFor(tpm->attestKey(**otherKeyId, otherChallenge), 60000);
    QVERIFY(otherAttestation && *otherAttestation);

    QCborMap object = QCborValue::fromCbor(**attestation).toMap();
    QCborMap statement = object.value(QStringLiteral("attStmt")).toMap();
    const QCborMap otherStatement
        = QCborValue::fromCbor(**otherAttestation).toMap().value(QStringLiteral("attStmt")).toMap();
    // What the verifier is told; genuine unless a row swaps them below.
    QString presentedKeyId = **keyId;
    QByteArray presentedChallenge = challenge;
    switch (tamper) {
    case Tamper::Nothing:
    // CounterNotGrown attests normally and is exercised after the switch by replaying an
    // assertion.
    case Tamper::CounterNotGrown: break;
    case Tamper::OtherChallenge: presentedChallenge = otherChallenge; break;
    case Tamper::OtherKeysPublicArea:
        // A genuine key of the same TPM, but not the one this certification names.
        statement.insert(QStringLiteral("pubArea"), otherStatement.value(QStringLiteral("pubArea")));
        // The key id is switched too, so the presented id and pubArea agree with each other but
        // not with the name certInfo certifies.
        presentedKeyId = **otherKeyId;
        break;
    case Tamper::KeyAttributes: {
        // type(2) nameAlg(2) objectAttributes(4): drop fixedTpm, the key may leave the TPM.
        QByteArray publicArea = statement.value(QStringLiteral("pubArea")).toByteArray();
        // objectAttributes is big-endian at bytes 4..7, so byte 7 holds bits 0..7 and 0x02 clears
        // bit 1.
        publicArea[7] = char(publicArea.at(7) & ~0x02);
        statement.insert(QStringLiteral("pubArea"), publicArea);
        break;
    }
    case Tamper::Signature: {
        QByteArray signature = statement.value(QStringLiteral("sig")).toByteArray();
        // Toggles one bit of the second-to-last byte; the signature keeps its length, so the
        // refusal comes from the signature check.
        signature[signature.size() - 2] = char(signature.at(signature.size() - 2) ^ 0x01);
        statement.insert(QStringLiteral("sig"), signature);
        break;
    }
    }
    // statement is a copy taken out of the object, so the edits only count once it is written
    // back.
    object.insert(QStringLiteral("attStmt"), statement);

    // A fresh verifier per row, so enrolment and counters from other rows never count.
    TpmVerifier verifier;
    const TpmVerifier::Verdict attested
        = verifier.verifyAttestation(presentedKeyId, QCborValue(object).toCbor(), presentedChallenge);
    if (tamper != Tamper::CounterNotGrown) {
        QCOMPARE(attested.reason, reason);
        QCOMPARE(attested.accepted, reason.isEmpty());
        // Only an accepted attestation enrols the key.
        QCOMPARE(verifier.isEnrolled(presentedKeyId), reason.isEmpty());
        return;
    }
    QVERIFY2(attested.accepted, qPrintable(attested.reason));
    const QByteArray assertChallenge = QCryptographicHash::hash("assert", QCryptographicHash::Sha256);
    const auto assertion = TestTasks::waitFor(tpm->generateAssertion(**keyId, assertChallenge), 60000);
    QVERIFY(assertion && *assertion);
    // The first assertion is accepted and its counter recorded; the byte-identical replay then
    // carries a counter that did not grow.
    QVERIFY(verifier.verifyAssertion(**keyId, **assertion, assertChallenge).accepted);
    // The same signed counter again.
    const TpmVerifier::Verdict replayed = verifier.verifyAssertion(**keyId, **assertion, assertChallenge);
    QVERIFY(!replayed.accepted);
    QCOMPARE(replayed.reason, reason);
}

void TestTpmAttest::swtpmStoppedMidHandshake_falseWithinDeadline_windowNeverWaits()
{
    const auto tpm = tpmService(m_swtpm->tcti());
    RecordingService device(*tpm);
    const auto attest = client(device);
    // The key is made, the challenge fetched; then the TPM stops answering.
    device.beforeAttest = [this] { QVERIFY(m_swtpm->pause()); };

    // The window's event loop keeps turning while the handshake waits.
    QElapsedTimer sinceTick;
    // The largest gap between 10 ms ticks; if waitFor blocked the event loop, one gap would span
    // the whole stall.
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();

    QElapsedTimer elapsed;
    elapsed.start();
    // The 20 s outer limit is far above the 3 s deadline, so a result inside it comes from the
    // service's own deadline.
    const std::optional<bool> result = TestTasks::waitFor(attest->refresh(), 20000);
    ticker.stop();

    QVERIFY2(result.has_value(), "the handshake never finished");
    QCOMPARE(*result, false);
    // attestKey was reached and failed; no retry or new key followed.
    QCOMPARE(device.calls, QStringList({QStringLiteral("generateKey"), QStringLiteral("attestKey")}));
    // Given up at the deadline, not later (generous slack for a loaded machine).
    QVERIFY2(elapsed.elapsed() < std::chrono::milliseconds(testDeadline).count() + 5000,
        qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    // Nothing was stored for a key that earned no ticket.
    QVERIFY(!stored(keyAccount));
    QVERIFY(!stored(ticketAccount));
    // After a timed-out operation the service reports no support.
    QVERIFY(!tpm->isSupported());
}

// A key that earns no ticket leaves nothing behind; keys earlier runs left go at the next enrolment.
void TestTpmAttest::failedHandshakes_leaveNoKey_leftoversRemoved()
{
    {
        const auto tpm = tpmService(m_swtpm->tcti());
        const auto unreachable = client(*tpm, TestHost::unreachableBaseUrl());
        // Three separate handshakes, each making a key that the unreachable host never enrols.
        for (int launch = 0; launch < 3; ++launch)
            QVERIFY(!refresh(*unreachable));
        QVERIFY(tpm->isSupported()); // the keys were made: the host failed, not the TPM
        // An empty list means each of those keys was removed from the TPM service's store.
        QCOMPARE(tpmItems(), QStringList());
        QVERIFY(!stored(keyAccount));

        // A host that has no attestation path: the key is made and attested, then refused.
        TestHost noAttestPath;
        QVERIFY(noAttestPath.start());
        // Only the challenge path is set up, so the attest post reaches the host once and is
        // refused.
        noAttestPath.answer(
            "POST", QStringLiteral("/api/attest/challenge"), TestAnswer::json(QJsonObject {{"challenge", "c-1"}}));
        const auto refused = client(*tpm, noAttestPath.baseUrl());
        QVERIFY(!refresh(*refused));
        // Exactly one attest request: the refusal causes no retry.
        QCOMPARE(noAttestPath.requestsTo(QStringLiteral("/api/attest/tpm/attest")).size(), 1);
        QCOMPARE(tpmItems(), QStringList());
    }

    // Left by an earlier run that stopped before it stored the key id, and old enough to be no
    // handshake in progress.
    const SecureStore keys(m_keyService);
    // Fake entries with the prefixes the service uses for its own keys and counters; their values
    // are arbitrary.
    keys.write(QStringLiteral("tpm-key-leftover"), QStringLiteral("blobs"));
    keys.write(QStringLiteral("tpm-counter-leftover"), QStringLiteral("7"));
    QCOMPARE(tpmItems().size(), 2);

    // A leftover age of 0 seconds makes every unclaimed entry old enough to remove during this
    // enrolment.
    const auto tpm = tpmService(m_swtpm->tcti(), std::chrono::seconds(0));
    RecordingService device(*tpm);
    const auto attest = client(device);
    QVERIFY(refresh(*attest));
    const QString keyId = device.keyIds.value(0);
    // Exactly one entry remains: both leftovers are gone, and enrolment alone writes no counter
    // entry for the new key.
    QCOMPARE(tpmItems(), QStringList {QStringLiteral("tpm-key-") + keyId});
    // The enrolled key stays through later handshakes.
    QVERIFY(refresh(*attest));
    // contains rather than equality, since an assertion may add a counter entry.
    QVERIFY(tpmItems().contains(QStringLiteral("tpm-key-") + keyId));
}

// A key this process made and used, once discarded, signs nothing more.
void TestTpmAttest::discardedKey_signsNoMore()
{
    const auto tpm = tpmService(m_swtpm->tcti());
    const auto attest = client(*tpm);
    QVERIFY(refresh(*attest)); // enrols
    QVERIFY(refresh(*attest)); // asserts
    const QString keyId = stored(keyAccount).value_or(QString());
    QVERIFY(!keyId.isEmpty());
    const QByteArray clientDataHash = AttestClient::hash(QStringLiteral("challenge"));
    const auto assertion = [&] {
        // Flattens the nested optional: empty on timeout and on a refused signature.
        return TestTasks::waitFor(tpm->generateAssertion(keyId, clientDataHash), 20000).value_or(std::nullopt);
    };
    // The key signs before it is discarded.
    QVERIFY(assertion());

    QVERIFY(TestTasks::waitFor(tpm->discardKey(keyId), 20000));
    // Discarding removes every store entry of the key, counter included.
    QCOMPARE(tpmItems(), QStringList());
    QVERIFY(!assertion());
}

// The counter an assertion carries (big-endian, after the relying party hash and the flags).
quint32 signedCounter(const std::optional<QByteArray> &assertion)
{
    // A missing or non-CBOR assertion parses to an empty map and so to empty authenticatorData.
    const QByteArray data = QCborValue::fromCbor(assertion.value_or(QByteArray()))
                                .toMap()
                                .value(QStringLiteral("authenticatorData"))
                                .toByteArray();
    // Shorter than 37 bytes gives 0, which the callers treat as no assertion. Worked example:
    // bytes 33..36 = 00 00 01 2C read as 300.
    return data.size() < 37 ? 0 : qFromBigEndian<quint32>(data.constData() + 33);
}

// The counter kept ahead while the challenge travels is the one signed, and it never
// repeats or goes back whatever the mix of prepared and unprepared assertions.
void TestTpmAttest::preparedAssertion_signsWithCounterKeptAhead()
{
    TpmAppAttestService::Options options;
    options.tcti = m_swtpm->tcti();
    options.operationDeadline = testDeadline;
    TpmAppAttestService tpm(tpmKeyStore(m_keyService), options);
    const auto attest = client(tpm);
    QVERIFY(refresh(*attest)); // enrols
    const QString keyId = stored(keyAccount).value_or(QString());
    QVERIFY(!keyId.isEmpty());
    // The counter the service keeps for this key; missing or non-numeric reads as 0.
    const auto keptCounter = [&] {
        return SecureStore(m_keyService).read(QStringLiteral("tpm-counter-") + keyId).value_or(QString()).toUInt();
    };
    const QByteArray clientDataHash = AttestClient::hash(QStringLiteral("challenge"));
    const auto prepare = [&] { return TestTasks::waitFor(tpm.prepareAssertion(keyId), 20000); };
    const auto assertion = [&] {
        return signedCounter(
            TestTasks::waitFor(tpm.generateAssertion(keyId, clientDataHash), 20000).value_or(std::nullopt));
    };

    // Kept in the store before any challenge came.
    QVERIFY(prepare());
    const quint32 kept = keptCounter();
    QVERIFY(kept > 0);
    // The prepared assertion signs the counter already kept, not one past it, and leaves the kept
    // value unchanged.
    QCOMPARE(assertion(), kept);
    QCOMPARE(keptCounter(), kept);

    // Unprepared: one more, kept as it is signed.
    const quint32 unprepared = assertion();
    QVERIFY(unprepared > kept);
    // Without a prior prepare, the signed counter is written to the store as it is used.
    QCOMPARE(keptCounter(), unprepared);

    // Prepared twice: the newer one is used, once.
    QVERIFY(prepare());
    QVERIFY(prepare());
    const quint32 newest = keptCounter();
    // Each prepare reserves a counter, so two prepares put the stored value at least two past
    // unprepared.
    QVERIFY(newest > unprepared + 1);
    // The older reservation is skipped and the newest one is signed.
    QCOMPARE(assertion(), newest);
    const quint32 afterNewest = assertion();
    QVERIFY(afterNewest > newest);

    // The handshake readies the key while its challenge travels, and the host accepts.
    QVERIFY(refresh(*attest));
    // refresh prepared the key while fetching its challenge, so the stored counter is past
    // afterNewest.
    QVERIFY(keptCounter() > afterNewest);

    // A discarded key's counter kept ahead goes with it.
    QVERIFY(prepare());
    QVERIFY(TestTasks::waitFor(tpm.discardKey(keyId), 20000));
    // After discard the key cannot sign, so signedCounter falls back to 0.
    QCOMPARE(assertion(), quint32(0));
}

// A counter kept ahead too long ago is not signed: another process may have used the key since.
void TestTpmAttest::preparedAssertion_staleCounterNotSigned()
{
    TpmAppAttestService::Options options;
    options.tcti = m_swtpm->tcti();
    options.operationDeadline = testDeadline;
    // A zero lifetime makes every reservation stale as soon as it is made.
    options.reservedCounterLifetime = std::chrono::milliseconds(0);
    TpmAppAttestService tpm(tpmKeyStore(m_keyService), options);
    const auto attest = client(tpm);
    QVERIFY(refresh(*attest));
    const QString keyId = stored(keyAccount).value_or(QString());
    QVERIFY(TestTasks::waitFor(tpm.prepareAssertion(keyId), 20000));
    const quint32 kept
        = SecureStore(m_keyService).read(QStringLiteral("tpm-counter-") + keyId).value_or(QString()).toUInt();
    // Another process of the same product takes the next counters meanwhile.
    SecureStore(m_keyService).write(QStringLiteral("tpm-counter-") + keyId, QString::number(kept + 5));
    const auto assertion
        = TestTasks::waitFor(tpm.generateAssertion(keyId, AttestClient::hash(QStringLiteral("c"))), 20000);
    // The stale reservation is dropped and one past the stored value is signed: (kept + 5) + 1 =
    // kept + 6.
    QCOMPARE(signedCounter(assertion.value_or(std::nullopt)), kept + 6);
}

// A first load of the TPM module that runs past its deadline fails that handshake only.
void TestTpmAttest::lateFirstModuleLoad_nextHandshakeLoadsAgain()
{
    // Shared and atomic because the loader lambda keeps its own copy and may run off the test
    // thread.
    auto loads = std::make_shared<std::atomic<int>>(0);
    TpmAppAttestService::Options options;
    options.tcti = m_swtpm->tcti();
    options.operationDeadline = testDeadline;
    options.loadModule = [loads] {
        // A cold disk: the first load takes longer than its deadline, then succeeds.
        if (loads->fetch_add(1) == 0)
            QThread::msleep(std::chrono::milliseconds(testDeadline).count() + 1000);
        // Both loads return the real module functions, so the second handshake can succeed.
        return DeferredLibrary::functions<TpmModule::Functions>();
    };
    TpmAppAttestService tpm(tpmKeyStore(m_keyService), options);
    const auto attest = client(tpm);

    // The first handshake gives up at its deadline while the slow load is still running.
    QVERIFY(!refresh(*attest));
    QVERIFY(!tpm.isSupported());
    QVERIFY(!stored(keyAccount));

    QVERIFY(refresh(*attest));
    QVERIFY(tpm.isSupported());
    QVERIFY(stored(keyAccount));
    // Two loads: the late first one was not reused by the second handshake.
    QCOMPARE(loads->load(), 2);
}

void TestTpmAttest::noTpm_unsupportedWithNoRequest_data()
{
    QTest::addColumn<QString>("tcti");

    // The port of an address where nothing listens, reused as a swtpm port.
    const quint16 nothingListens = QUrl(TestHost::unreachableBaseUrl()).port();
    // clang-format off
    QTest::newRow("no device")          << QStringLiteral("device:/nonexistent/tpmrm0");
    QTest::newRow("nothing listening")  << QStringLiteral("swtpm:host=127.0.0.1,port=%1").arg(nothingListens);
    QTest::newRow("unknown transport")  << QStringLiteral("no-such-transport");
    // A placeholder that the test replaces with the port of a real listener that never answers.
    QTest::newRow("silent listener")    << QStringLiteral("silent");
    // clang-format on
}

void TestTpmAttest::noTpm_unsupportedWithNoRequest()
{
    QFETCH(QString, tcti);

    // Takes connections and never answers: no TPM answers within its second.
    QTcpServer silent;
    if (tcti == QLatin1String("silent")) {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        tcti = QStringLiteral("swtpm:host=127.0.0.1,port=%1").arg(silent.serverPort());
    }
    TestHost host;
    QVERIFY(host.start());
    const auto tpm = tpmService(tcti);
    const auto attest = client(*tpm, host.baseUrl());

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!refresh(*attest));
    QVERIFY(!tpm->isSupported());
    // Support is probed before any request, so the host never sees a challenge request.
    QVERIFY(host.requests().isEmpty());
    QVERIFY(!stored(keyAccount));
    // The probe's own deadline, not the operations' (generous slack for a loaded machine).
    QVERIFY2(elapsed.elapsed() < 1000 + 2000, qPrintable(QString::number(elapsed.elapsed())));
}

void TestTpmAttest::endorsementCertificate_checkedAgainstConfiguredCa_data()
{
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<bool>("accepted");

    // clang-format off
    QTest::newRow("the TPM maker's chain")   << Swtpm::caCertificatesFile() << true;
    QTest::newRow("some other CA")           << m_otherCaFile << false;
    // clang-format on
}

void TestTpmAttest::endorsementCertificate_checkedAgainstConfiguredCa()
{
    QFETCH(QString, caFile);
    QFETCH(bool, accepted);
    QVERIFY(QFile::exists(caFile));

    // Replaces init's host with one that checks endorsement certificates against caFile.
    EstateHost::Options options;
    options.log = false;
    options.tpmCaFile = caFile;
    m_host = std::make_unique<EstateHost>(options);
    QVERIFY(m_host->listen(0) != 0);
    const auto tpm = tpmService(m_swtpm->tcti());
    const auto attest = client(*tpm);
    QCOMPARE(refresh(*attest), accepted);
    // The key id is stored only when the host accepted the attestation.
    QCOMPARE(stored(keyAccount).has_value(), accepted);
}

void TestTpmAttest::docsPortal_catalogueCarriesTicketEarnedWithTpm()
{
    // The estate host verifies the handshake; a recording host serves the catalogue.
    TestHost docsHost;
    QVERIFY(docsHost.start());
    // The docs host only serves the catalogue; the handshake goes to the estate host in m_host.
    docsHost.answer("GET", QStringLiteral("/api/docs/list"),
        TestAnswer::json(QJsonObject {{QStringLiteral("docs"), QJsonArray()}}));
    const auto tpm = tpmService(m_swtpm->tcti());
    const auto attest = client(*tpm);
    // DocsStore receives the attest client, which supplies the ticket header for the catalogue
    // request.
    DocsStore store(
        HostConfig({{HostConfig::Role::Documentation, docsHost.baseUrl()}}), &HttpClient::shared(), attest.get());

    QVERIFY(TestTasks::waitFor(store.load(), 20000));
    const QList<RecordedRequest> sent = docsHost.requestsTo(QStringLiteral("/api/docs/list"));
    // Exactly one catalogue request was sent.
    QCOMPARE(sent.size(), 1);
    // The request does not wait for the keyring: the ticket reaches it just after.
    QTRY_VERIFY_WITH_TIMEOUT(stored(ticketAccount).value_or(QString()).startsWith(QStringLiteral("tkt_")), 10000);
    const std::optional<QString> ticket = stored(ticketAccount);
    // The header must carry exactly the ticket stored by the same handshake.
    QCOMPARE(sent.first().header("X-Docs-Attestation"), ticket->toUtf8());
}

// Needs no GUI: the tests only need an event loop for timers, sockets and coroutines.
QTEST_GUILESS_MAIN(TestTpmAttest)
#include "tst_tpmattest.moc"
