/*
 * Parses one access request from JSON: the five string keys are read through a JsonRecord, whose
 * result decides whether a request comes back.
 */
#include "IosInternalApproval.h"

#include "platform/JsonRecord.h"

std::optional<IosInternalApproval> IosInternalApproval::fromJson(const QJsonObject &object)
{
    JsonRecord record(object);
    IosInternalApproval approval {record.text("id"), record.text("email"), record.text("domain"), record.text("role"),
        record.text("requestedAt")};
    return record.result(std::move(approval));
}
