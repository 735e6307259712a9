/*
 * Builds one activity entry from JSON: all seven fields go through one JsonRecord, whose result
 * gives the entry or nothing.
 */
#include "IosWalletTx.h"

#include "platform/JsonRecord.h"

std::optional<IosWalletTx> IosWalletTx::fromJson(const QJsonObject &object)
{
    JsonRecord record(object);
    IosWalletTx tx {record.text("id"), record.text("type"), record.text("asset"), record.number("amount"),
        record.text("target"), record.text("timestamp"), record.text("status")};
    return record.result(std::move(tx));
}
