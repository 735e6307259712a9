#include "SecureStore.h"

// Placeholder until the Secret Service backend lands: behaves as an empty store.

SecureStore::SecureStore(QString service)
    : m_service(std::move(service))
{
}

std::optional<QString> SecureStore::read(const QString &) const
{
    return std::nullopt;
}

void SecureStore::write(const QString &, const QString &) const
{
}

QCoro::Task<std::optional<QString>> SecureStore::readAsync(const QString &account) const
{
    co_return read(account);
}

QCoro::Task<> SecureStore::writeAsync(const QString &account, const QString &value) const
{
    write(account, value);
    co_return;
}
