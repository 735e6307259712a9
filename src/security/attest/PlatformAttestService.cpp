#include "PlatformAttestService.h"

#include "QelAppAttest.h"
#include "SalesAttest.h"
#include "security/keyring/SecureStore.h"
#include "platform/BoundedFuture.h"
#include "platform/DeferredLibrary.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

// The TPM keys of every attestation client live under one service of their own.
const QString tpmKeyService = QStringLiteral("com.qelhalden.desktop.tpm");

using CreateTpmService
    = AppAttestService *(const TpmAppAttestService::KeyStore *, const TpmAppAttestService::Options *);

// Stands in for the TPM service until a call needs it, then loads libqel-tpm.so off the
// window's thread and hands every call on to the service made from it.
class DeferredTpmAttestService final : public AppAttestService
{
public:
    DeferredTpmAttestService(TpmAppAttestService::KeyStore store, TpmAppAttestService::Options options)
        : m_slot(std::make_shared<Slot>(Slot {std::move(store), options, nullptr, false}))
    { }

    QString platformName() const override { return QStringLiteral("tpm"); }
    bool isSupported() const override { return m_slot->service && m_slot->service->isSupported(); }

    // Each call keeps the slot, not this object: a call may outlive the service it was made on.
    QCoro::Task<bool> isSupportedAsync() override
    {
        return forward<bool>(m_slot, false, [](AppAttestService &service) { return service.isSupportedAsync(); });
    }

    QCoro::Task<std::optional<QString>> generateKey() override
    {
        return forward<std::optional<QString>>(
            m_slot, std::nullopt, [](AppAttestService &service) { return service.generateKey(); });
    }

    QCoro::Task<std::optional<QByteArray>> attestKey(QString keyId, QByteArray clientDataHash) override
    {
        return forward<std::optional<QByteArray>>(m_slot, std::nullopt,
            [keyId, clientDataHash](AppAttestService &service) { return service.attestKey(keyId, clientDataHash); });
    }

    QCoro::Task<std::optional<QByteArray>> generateAssertion(QString keyId, QByteArray clientDataHash) override
    {
        return forward<std::optional<QByteArray>>(
            m_slot, std::nullopt, [keyId, clientDataHash](AppAttestService &service) {
                return service.generateAssertion(keyId, clientDataHash);
            });
    }

    QCoro::Task<> discardKey(QString keyId) override
    {
        QCoro::Task<bool> discarding = forward<bool>(
            m_slot, false, [keyId](AppAttestService &service) { return done(service.discardKey(keyId)); });
        co_await discarding;
    }

    QCoro::Task<> discardLeftoverKeys() override
    {
        QCoro::Task<bool> discarding = forward<bool>(
            m_slot, false, [](AppAttestService &service) { return done(service.discardLeftoverKeys()); });
        co_await discarding;
    }

private:
    struct Slot
    {
        TpmAppAttestService::KeyStore store;
        TpmAppAttestService::Options options;
        std::unique_ptr<AppAttestService> service;
        bool loadTried = false;
    };

    static QCoro::Task<AppAttestService *> loaded(std::shared_ptr<Slot> slot)
    {
        if (!slot->loadTried) {
            BoundedFuture<CreateTpmService *> loading(QtConcurrent::run([] {
                return DeferredLibrary::resolve<CreateTpmService>("libqel-tpm.so", "qel_tpm_create_service");
            }),
                slot->options.operationDeadline);
            const std::optional<CreateTpmService *> create = co_await loading;
            // Two first calls may have waited side by side; the first one back makes the service.
            if (!slot->loadTried) {
                slot->loadTried = true;
                if (create.value_or(nullptr))
                    slot->service.reset((*create)(&slot->store, &slot->options));
            }
        }
        co_return slot->service.get();
    }

    // Loads the service if need be, then makes the call on it; `failed` without the library.
    // The awaited tasks and their results are locals: g++ 12 mishandles temporaries inside
    // co_await expressions.
    template <typename Result, typename Call>
    static QCoro::Task<Result> forward(std::shared_ptr<Slot> slot, Result failed, Call call)
    {
        QCoro::Task<AppAttestService *> loading = loaded(slot);
        AppAttestService *service = co_await loading;
        if (!service)
            co_return failed;
        QCoro::Task<Result> calling = call(*service);
        Result result = co_await calling;
        co_return result;
    }

    // A call with no result, as one that `forward` can wait for.
    static QCoro::Task<bool> done(QCoro::Task<> call)
    {
        co_await call;
        co_return true;
    }

    std::shared_ptr<Slot> m_slot;
};

} // namespace

TpmAppAttestService::KeyStore tpmKeyStore(const QString &service)
{
    const SecureStore store(service);
    return TpmAppAttestService::KeyStore {
        [store](const QString &account) { return store.read(account); },
        [store](const QString &account, const QString &value) { store.write(account, value); },
        [service]() -> std::optional<QList<TpmAppAttestService::KeyStore::Entry>> {
            const std::optional<QList<SecureStore::Item>> items = SecureStore::find(service, QString(), false);
            if (!items)
                return std::nullopt;
            QList<TpmAppAttestService::KeyStore::Entry> entries;
            for (const SecureStore::Item &item : *items)
                entries.append({item.account, item.createdSecs});
            return entries;
        },
        // Every product's client and the sales portal's name their key under a service of their own.
        []() -> std::optional<QStringList> {
            QStringList keyIds;
            for (const QString &account : {QelAppAttest::keyIdAccount(), SalesAttest::keyIdAccount()}) {
                const std::optional<QList<SecureStore::Item>> items = SecureStore::find(QString(), account, true);
                if (!items)
                    return std::nullopt;
                for (const SecureStore::Item &item : *items)
                    keyIds.append(item.value);
            }
            return keyIds;
        },
    };
}

std::unique_ptr<AppAttestService> tpmAttestService(
    TpmAppAttestService::KeyStore store, TpmAppAttestService::Options options)
{
    return std::make_unique<DeferredTpmAttestService>(std::move(store), options);
}

AppAttestService &platformAttestService()
{
    // Made on first use; it touches no TPM until the first handshake asks whether one answers.
    static const std::unique_ptr<AppAttestService> service
        = tpmAttestService(tpmKeyStore(tpmKeyService), TpmAppAttestService::Options {});
    return *service;
}
