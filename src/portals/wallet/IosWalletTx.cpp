#include "IosWalletTx.h"

#include "portals/common/JsonFields.h"

std::optional<IosWalletTx> IosWalletTx::fromJson(const QJsonObject &object)
{
    const auto id = JsonFields::text(object, "id");
    const auto type = JsonFields::text(object, "type");
    const auto asset = JsonFields::text(object, "asset");
    const auto amount = JsonFields::number(object, "amount");
    const auto target = JsonFields::text(object, "target");
    const auto timestamp = JsonFields::text(object, "timestamp");
    const auto status = JsonFields::text(object, "status");
    if (!id || !type || !asset || !amount || !target || !timestamp || !status)
        return std::nullopt;
    return IosWalletTx {*id, *type, *asset, *amount, *target, *timestamp, *status};
}
