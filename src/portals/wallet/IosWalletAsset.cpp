/*
 * Builds one holding from a JSON object: all five fields go through one JsonRecord, whose result
 * gives the holding or nothing.
 */
#include "IosWalletAsset.h"

#include "platform/JsonRecord.h"

std::optional<IosWalletAsset> IosWalletAsset::fromJson(const QJsonObject &object)
{
    JsonRecord record(object);
    IosWalletAsset asset {record.text("symbol"), record.text("name"), record.number("balance"),
        record.number("usdValue"), record.text("network")};
    return record.result(std::move(asset));
}
