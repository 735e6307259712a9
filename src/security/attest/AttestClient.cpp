#include "AttestClient.h"

#include "platform/AppAttestService.h"
#include "platform/HttpClient.h"

// Placeholder until the handshake lands: only the unsupported path.

AttestClient::AttestClient(Config config, AppAttestService *service, HttpClient *http)
    : m_config(std::move(config))
    , m_store(m_config.service)
    , m_service(service ? service : &AppAttestService::platform())
    , m_http(http ? http : &HttpClient::shared())
{
}

QCoro::Task<bool> AttestClient::refresh()
{
    if (!m_service->isSupported())
        co_return false;
    co_return false;
}

QString AttestClient::ticket() const
{
    return m_store.read(m_config.ticketAccount).value_or(QString());
}

QCoro::Task<QString> AttestClient::ticketAsync() const
{
    co_return (co_await m_store.readAsync(m_config.ticketAccount)).value_or(QString());
}

void AttestClient::setTicket(const QString &ticket)
{
    m_store.write(m_config.ticketAccount, ticket);
}

void AttestClient::clearTicket()
{
    setTicket(QString());
}

void AttestClient::applyAttestationHeaders(HttpRequest &request) const
{
    const QString stored = ticket();
    if (!stored.isEmpty())
        request.setHeader(m_config.headerName.toUtf8(), stored.toUtf8());
}

QCoro::Task<> AttestClient::applyAttestationHeadersAsync(HttpRequest &request) const
{
    const QString stored = co_await ticketAsync();
    if (!stored.isEmpty())
        request.setHeader(m_config.headerName.toUtf8(), stored.toUtf8());
}
