/*
 * Parses one user from JSON: four strings and the "domains" list are read through a JsonRecord,
 * whose result decides whether a user comes back.
 */
#include "IosInternalUser.h"

#include "platform/JsonRecord.h"

std::optional<IosInternalUser> IosInternalUser::fromJson(const QJsonObject &object)
{
    JsonRecord record(object);
    IosInternalUser user {
        record.text("id"), record.text("name"), record.text("email"), record.text("role"), record.texts("domains")};
    return record.result(std::move(user));
}
