#include "IosInternalApproval.h"

#include "portals/common/JsonFields.h"

std::optional<IosInternalApproval> IosInternalApproval::fromJson(const QJsonObject &object)
{
    const auto id = JsonFields::text(object, "id");
    const auto email = JsonFields::text(object, "email");
    const auto domain = JsonFields::text(object, "domain");
    const auto role = JsonFields::text(object, "role");
    const auto requestedAt = JsonFields::text(object, "requestedAt");
    if (!id || !email || !domain || !role || !requestedAt)
        return std::nullopt;
    return IosInternalApproval {*id, *email, *domain, *role, *requestedAt};
}
