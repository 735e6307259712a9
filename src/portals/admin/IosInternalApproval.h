#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One pending access request: a person asking for a role on one portal host.
struct IosInternalApproval
{
    QString id; // approve and reject find the request by it
    QString email;
    QString domain; // host name, no scheme
    QString role;
    QString requestedAt; // display text, never parsed

    // Every key required, each a JSON string; other keys are ignored.
    static std::optional<IosInternalApproval> fromJson(const QJsonObject &object);

    friend bool operator==(const IosInternalApproval &, const IosInternalApproval &) = default;
};
