#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One holding of the custody account; its symbol is its identity.
struct IosWalletAsset
{
    QString symbol;
    QString name;
    double balance = 0.0; // units of the asset
    double usdValue = 0.0; // US dollars
    QString network; // kept, not shown

    QString id() const { return symbol; }

    // Every key required: texts as JSON strings, the two amounts as any JSON
    // number. Other keys are ignored.
    static std::optional<IosWalletAsset> fromJson(const QJsonObject &object);

    friend bool operator==(const IosWalletAsset &, const IosWalletAsset &) = default;
};
