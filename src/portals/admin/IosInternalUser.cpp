#include "IosInternalUser.h"

#include "portals/common/JsonFields.h"

std::optional<IosInternalUser> IosInternalUser::fromJson(const QJsonObject &object)
{
    const auto id = JsonFields::text(object, "id");
    const auto name = JsonFields::text(object, "name");
    const auto email = JsonFields::text(object, "email");
    const auto role = JsonFields::text(object, "role");
    const auto domains = JsonFields::texts(object, "domains");
    if (!id || !name || !email || !role || !domains)
        return std::nullopt;
    return IosInternalUser {*id, *name, *email, *role, *domains};
}
