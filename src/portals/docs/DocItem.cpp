/*
 * Decodes one catalogue entry; JsonRecord yields it only when every required field was read as a
 * string.
 */
#include "DocItem.h"

#include "platform/JsonRecord.h"

std::optional<DocItem> DocItem::fromJson(const QJsonValue &value)
{
    JsonRecord record(value);
    DocItem item {record.text("id"), record.text("title"), record.text("category"), record.optionalText("summary")};
    return record.result(std::move(item));
}
