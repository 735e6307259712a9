#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One activity entry. Only a type of exactly "SEND" is outgoing.
struct IosWalletTx
{
    QString id;
    QString type; // "SEND" or "RECEIVE"
    QString asset;
    double amount = 0.0;
    QString target; // shortened counterparty address, display text
    QString timestamp; // display text, never parsed, not shown
    QString status; // display text

    bool isOutgoing() const { return type == QLatin1String("SEND"); }

    // Every key required: texts as JSON strings, "amount" as any JSON number.
    // Other keys are ignored.
    static std::optional<IosWalletTx> fromJson(const QJsonObject &object);

    friend bool operator==(const IosWalletTx &, const IosWalletTx &) = default;
};
