#include "TpmAppAttestService.h"

#include "platform/BoundedFuture.h"
#include "platform/DeferredLibrary.h"
#include "platform/LastingThreadPool.h"
#include "security/tpm/TpmModule.h"
#include "security/tpm/WebAuthnEncoding.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <mutex>

struct TpmAppAttestService::State
{
    QByteArray tcti;
    KeyStore store;
    Options options;
    std::atomic<bool> supported {false};
    std::atomic<const TpmModule::Functions *> module {nullptr};
    // The blobs of keys this process has stored or read, by key id. A key id is its key's
    // public point, so its blobs never change: an assertion waits on the key store for its
    // counter only. Touched only by work holding the TPM's turn (tpmMutex).
    QHash<QString, TpmModule::KeyBlobs> knownKeys;
    // The counter each key's next assertion signs with, kept in the key store already
    // (prepareAssertion). Only the newest is kept; an assertion takes it, or reads and
    // writes the store itself. Touched only by work holding the TPM's turn.
    struct ReservedCounter
    {
        quint64 value = 0;
        qint64 madeMsecs = 0; // since the epoch
    };
    QHash<QString, ReservedCounter> reservedCounters;
};

namespace {

using State = TpmAppAttestService::State;
using TpmModule::KeyBlobs;

// Key store accounts, one pair per key.
QString keyAccount(const QString &keyId)
{
    return QStringLiteral("tpm-key-") + keyId;
}

QString counterAccount(const QString &keyId)
{
    return QStringLiteral("tpm-counter-") + keyId;
}

// The key id an account of either kind belongs to, or nothing.
std::optional<QString> keyIdOf(const QString &account)
{
    for (const QLatin1String prefix : {QLatin1String("tpm-key-"), QLatin1String("tpm-counter-")}) {
        if (account.startsWith(prefix))
            return account.mid(prefix.size());
    }
    return std::nullopt;
}

// What this process kept of a key beside the key store.
void forgetKey(State &state, const QString &keyId)
{
    state.knownKeys.remove(keyId);
    state.reservedCounters.remove(keyId);
}

void removeKey(State &state, const QString &keyId)
{
    forgetKey(state, keyId);
    state.store.write(keyAccount(keyId), QString());
    state.store.write(counterAccount(keyId), QString());
}

// Items of keys that no handshake enrolled and that are old enough not to belong to one in progress.
void removeLeftoverKeys(State &state)
{
    if (!state.store.entries || !state.store.enrolledKeyIds)
        return;
    const std::optional<QList<TpmAppAttestService::KeyStore::Entry>> entries = state.store.entries();
    const std::optional<QStringList> enrolled = entries ? state.store.enrolledKeyIds() : std::nullopt;
    if (!entries || !enrolled)
        return;
    const qint64 newest = QDateTime::currentSecsSinceEpoch() - state.options.leftoverAge.count();
    for (const TpmAppAttestService::KeyStore::Entry &entry : *entries) {
        const std::optional<QString> keyId = keyIdOf(entry.account);
        if (keyId && !enrolled->contains(*keyId) && entry.createdSecs <= newest) {
            forgetKey(state, *keyId);
            state.store.write(entry.account, QString());
        }
    }
}

// A key's item: its two marshalled areas in Base64, as compact JSON.
QString encodeBlobs(const KeyBlobs &key)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {{QStringLiteral("public"), QString::fromLatin1(key.publicArea.toBase64())},
                          {QStringLiteral("private"), QString::fromLatin1(key.privateArea.toBase64())}})
            .toJson(QJsonDocument::Compact));
}

KeyBlobs decodeBlobs(const QString &text)
{
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    const auto bytes = [&object](const char *name) {
        return QByteArray::fromBase64(
            object.value(QLatin1String(name)).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    };
    return KeyBlobs {bytes("public"), bytes("private")};
}

std::optional<QString> createKey(State &state, const TpmModule::Functions &tpm)
{
    const std::optional<KeyBlobs> key = tpm.createKey(state.tcti);
    const std::optional<WebAuthnEncoding::EcPoint> point = key ? tpm.publicPoint(*key) : std::nullopt;
    if (!point)
        return std::nullopt;
    const QString keyId = WebAuthnEncoding::keyId(*point);
    const QString blobs = encodeBlobs(*key);
    state.store.write(keyAccount(keyId), blobs);
    // A key the store did not keep could never assert: better no key at all.
    if (state.store.read(keyAccount(keyId)) != blobs)
        return std::nullopt;
    state.knownKeys.insert(keyId, *key);
    return keyId;
}

struct StoredKey
{
    KeyBlobs blobs;
    WebAuthnEncoding::EcPoint point;
};

std::optional<StoredKey> storedKey(State &state, const TpmModule::Functions &tpm, const QString &keyId)
{
    std::optional<KeyBlobs> blobs;
    if (const auto known = state.knownKeys.constFind(keyId); known != state.knownKeys.constEnd()) {
        blobs = *known;
    } else if (const std::optional<QString> stored = state.store.read(keyAccount(keyId))) {
        blobs = decodeBlobs(*stored);
    } else {
        return std::nullopt;
    }
    const std::optional<WebAuthnEncoding::EcPoint> point = tpm.publicPoint(*blobs);
    // The item must hold the key its name says.
    if (!point || WebAuthnEncoding::keyId(*point) != keyId)
        return std::nullopt;
    state.knownKeys.insert(keyId, *blobs);
    return StoredKey {*blobs, *point};
}

// The stored key for work over `clientDataHash`, none unless that is a SHA-256.
std::optional<StoredKey> storedKey(
    State &state, const TpmModule::Functions &tpm, const QString &keyId, const QByteArray &clientDataHash)
{
    if (clientDataHash.size() != 32)
        return std::nullopt;
    return storedKey(state, tpm, keyId);
}

// The key's next signature counter, kept in the key store before it is handed out, so
// that no two assertions carry the same counter, in this process or another.
std::optional<quint64> nextCounter(State &state, const QString &keyId)
{
    // Never below the clock in seconds: a counter item lost from the store cannot send the
    // counter back to a value the host has already seen.
    bool ok = false;
    const quint64 stored = state.store.read(counterAccount(keyId)).value_or(QString()).toULongLong(&ok);
    const quint64 now = quint64(std::max<qint64>(0, QDateTime::currentSecsSinceEpoch()));
    const quint64 next = std::max(ok ? stored + 1 : 1, now);
    if (next > 0xffffffffu)
        return std::nullopt;
    state.store.write(counterAccount(keyId), QString::number(next));
    return next;
}

// The key is read and its next counter kept while the challenge travels: the assertion
// then waits on the TPM alone.
void prepareKey(State &state, const TpmModule::Functions &tpm, const QString &keyId)
{
    state.reservedCounters.remove(keyId);
    if (!storedKey(state, tpm, keyId))
        return;
    if (const std::optional<quint64> next = nextCounter(state, keyId))
        state.reservedCounters.insert(keyId, {*next, QDateTime::currentMSecsSinceEpoch()});
}

// The counter kept ahead for this assertion while it is fresh, else the next one now. An
// old one is not used: another process may have taken counters of this key since.
std::optional<quint64> counterForAssertion(State &state, const QString &keyId)
{
    const std::optional<State::ReservedCounter> reserved = state.reservedCounters.take(keyId);
    const qint64 age = reserved ? QDateTime::currentMSecsSinceEpoch() - reserved->madeMsecs : 0;
    if (reserved && age >= 0 && age < state.options.reservedCounterLifetime.count())
        return reserved->value;
    return nextCounter(state, keyId);
}

std::optional<QByteArray> derSignature(const std::optional<TpmModule::EcdsaSignature> &signature)
{
    return signature ? WebAuthnEncoding::derSignature(signature->r, signature->s) : std::nullopt;
}

std::optional<QByteArray> attest(
    State &state, const TpmModule::Functions &tpm, const QString &keyId, const QByteArray &clientDataHash)
{
    const std::optional<StoredKey> key = storedKey(state, tpm, keyId, clientDataHash);
    if (!key)
        return std::nullopt;
    const std::optional<TpmModule::Certification> certification = tpm.certify(state.tcti, key->blobs, clientDataHash);
    const std::optional<QByteArray> signature = certification ? derSignature(certification->signature) : std::nullopt;
    if (!signature)
        return std::nullopt;
    return WebAuthnEncoding::attestationObject(
        {*signature, certification->certifyInfo, certification->publicArea, certification->attestationKeyPublicArea,
            certification->endorsementCertificate},
        WebAuthnEncoding::attestedAuthenticatorData(key->point));
}

std::optional<QByteArray> assertKey(
    State &state, const TpmModule::Functions &tpm, const QString &keyId, const QByteArray &clientDataHash)
{
    const std::optional<StoredKey> key = storedKey(state, tpm, keyId, clientDataHash);
    if (!key)
        return std::nullopt;

    const std::optional<quint64> counter = counterForAssertion(state, keyId);
    if (!counter)
        return std::nullopt;
    const QByteArray authenticatorData = WebAuthnEncoding::assertionAuthenticatorData(quint32(*counter));
    const QByteArray digest = QCryptographicHash::hash(authenticatorData + clientDataHash, QCryptographicHash::Sha256);
    const std::optional<QByteArray> signature = derSignature(tpm.sign(state.tcti, key->blobs, digest));
    if (!signature)
        return std::nullopt;
    return WebAuthnEncoding::assertionObject(*signature, authenticatorData);
}

// A job stuck on a hung TPM holds up nothing else.
QThreadPool &tpmPool()
{
    static QThreadPool *const pool = newLastingThreadPool(2);
    return *pool;
}

// One piece of TPM work at a time: a transport speaks to one client at a time.
std::timed_mutex &tpmMutex()
{
    static std::timed_mutex mutex;
    return mutex;
}

template <typename T> using Work = std::function<std::optional<T>(State &)>;

// `work` on the TPM pool, one piece at a time, awaited no longer than `deadline`. The
// state, not the service, is kept: the work may outlive the service.
template <typename T>
QCoro::Task<std::optional<T>> onTpmPool(std::shared_ptr<State> state, std::chrono::milliseconds deadline, Work<T> work)
{
    QFuture<std::optional<T>> future
        = QtConcurrent::run(&tpmPool(), [state, deadline, work = std::move(work)]() -> std::optional<T> {
              std::unique_lock lock(tpmMutex(), std::defer_lock);
              if (!lock.try_lock_for(deadline))
                  return std::nullopt;
              return work(*state);
          });
    const std::optional<std::optional<T>> result = co_await BoundedFuture<std::optional<T>>(future, deadline);
    co_return result.value_or(std::nullopt);
}

// The TPM module, loaded off the window's thread under the operation deadline. A load that
// fails or is late is tried again by the next call: a late one may have finished by then.
QCoro::Task<const TpmModule::Functions *> loadedModule(std::shared_ptr<State> state)
{
    if (const TpmModule::Functions *module = state->module.load())
        co_return module;
    const std::optional<const TpmModule::Functions *> loaded = co_await BoundedFuture<const TpmModule::Functions *>(
        QtConcurrent::run(state->options.loadModule), state->options.operationDeadline);
    if (loaded.value_or(nullptr))
        state->module.store(*loaded);
    co_return state->module.load();
}

// One TPM operation under the operation deadline. A failure may be a TPM gone away: the
// next handshake finds out again whether one answers.
template <typename T>
QCoro::Task<std::optional<T>> operate(
    std::shared_ptr<State> state, std::function<std::optional<T>(State &, const TpmModule::Functions &)> work)
{
    const TpmModule::Functions *module = co_await loadedModule(state);
    std::optional<T> value;
    if (module) {
        auto job = [module, work = std::move(work)](State &s) { return work(s, *module); };
        value = co_await onTpmPool<T>(state, state->options.operationDeadline, std::move(job));
    }
    if (!value)
        state->supported = false;
    co_return value;
}

// Key store work only. It takes its turn with the TPM work, so it never removes a key that a
// running piece of work is making or using; its outcome says nothing about the TPM.
QCoro::Task<> onKeyStore(std::shared_ptr<State> state, std::function<void(State &)> work)
{
    auto job = [work = std::move(work)](State &s) {
        work(s);
        return std::optional<bool>(true);
    };
    co_await onTpmPool<bool>(state, state->options.operationDeadline, std::move(job));
}

} // namespace

TpmAppAttestService::TpmAppAttestService(KeyStore store, Options options)
    : m_state(std::make_shared<State>())
{
    m_state->tcti = (options.tcti.isEmpty() ? defaultTcti() : options.tcti).toUtf8();
    m_state->store = std::move(store);
    if (!options.loadModule)
        options.loadModule = &DeferredLibrary::functions<TpmModule::Functions>;
    m_state->options = std::move(options);
    // tpm2-tss writes its warnings to standard error; a machine without a TPM is no fault.
    if (!qEnvironmentVariableIsSet("TSS2_LOG"))
        qputenv("TSS2_LOG", "all+NONE");
}

TpmAppAttestService::~TpmAppAttestService() = default;

QString TpmAppAttestService::defaultTcti()
{
    const QString configured = qEnvironmentVariable("QEL_TPM_TCTI");
    return configured.isEmpty() ? QStringLiteral("device:/dev/tpmrm0") : configured;
}

bool TpmAppAttestService::isSupported() const
{
    return m_state->supported;
}

QCoro::Task<bool> TpmAppAttestService::isSupportedAsync()
{
    std::shared_ptr<State> state = m_state;
    if (state->supported)
        co_return true;
    const TpmModule::Functions *module = co_await loadedModule(state);
    if (!module)
        co_return false;
    auto probe = [module](State &s) { return std::optional<bool>(module->probe(s.tcti)); };
    const std::optional<bool> answered = co_await onTpmPool<bool>(state, state->options.probeDeadline, probe);
    state->supported = answered.value_or(false);
    co_return state->supported.load();
}

QCoro::Task<std::optional<QString>> TpmAppAttestService::generateKey()
{
    return operate<QString>(m_state, createKey);
}

QCoro::Task<std::optional<QByteArray>> TpmAppAttestService::attestKey(QString keyId, QByteArray clientDataHash)
{
    return operate<QByteArray>(m_state, [keyId, clientDataHash](State &s, const TpmModule::Functions &tpm) {
        return attest(s, tpm, keyId, clientDataHash);
    });
}

QCoro::Task<std::optional<QByteArray>> TpmAppAttestService::generateAssertion(QString keyId, QByteArray clientDataHash)
{
    return operate<QByteArray>(m_state, [keyId, clientDataHash](State &s, const TpmModule::Functions &tpm) {
        return assertKey(s, tpm, keyId, clientDataHash);
    });
}

QCoro::Task<> TpmAppAttestService::prepareAssertion(QString keyId)
{
    std::shared_ptr<State> state = m_state;
    const TpmModule::Functions *module = co_await loadedModule(state);
    if (!module)
        co_return;
    auto job = [module, keyId](State &s) {
        prepareKey(s, *module, keyId);
        return std::optional<bool>(true);
    };
    co_await onTpmPool<bool>(state, state->options.operationDeadline, std::move(job));
}

QCoro::Task<> TpmAppAttestService::discardKey(QString keyId)
{
    return onKeyStore(m_state, [keyId](State &s) { removeKey(s, keyId); });
}

QCoro::Task<> TpmAppAttestService::discardLeftoverKeys()
{
    return onKeyStore(m_state, removeLeftoverKeys);
}
