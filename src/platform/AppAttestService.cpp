/*
 * Supplies the platform attestation service as one function-local instance whose support check
 * reports false and whose key, attestation and assertion tasks all finish with empty results.
 */
#include "AppAttestService.h"

namespace {

class UnsupportedAppAttestService final : public AppAttestService
{
public:
    bool isSupported() const override { return false; }
    QCoro::Task<std::optional<QString>> generateKey() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QByteArray>> attestKey(QString, QByteArray) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QByteArray>> generateAssertion(QString, QByteArray) override { co_return std::nullopt; }
};

} // namespace

AppAttestService &AppAttestService::platform()
{
    // Built on the first call and shared by every caller for the rest of the process.
    static UnsupportedAppAttestService service;
    return service;
}
