#include "IosWalletAsset.h"

#include "portals/common/JsonFields.h"

std::optional<IosWalletAsset> IosWalletAsset::fromJson(const QJsonObject &object)
{
    const auto symbol = JsonFields::text(object, "symbol");
    const auto name = JsonFields::text(object, "name");
    const auto balance = JsonFields::number(object, "balance");
    const auto usdValue = JsonFields::number(object, "usdValue");
    const auto network = JsonFields::text(object, "network");
    if (!symbol || !name || !balance || !usdValue || !network)
        return std::nullopt;
    return IosWalletAsset {*symbol, *name, *balance, *usdValue, *network};
}
