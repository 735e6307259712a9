#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// Records of the sales host, decoded strictly: a required key that is missing
// or of the wrong type, or an optional key of the wrong type, fails the record.
// Optional keys may be absent or null. Unknown keys are ignored.

struct SalesDealItem
{
    QString id;
    QString name;
    QString stage;
    std::optional<QString> customerName; // "customer_name"
    std::optional<QString> ownerName; // "owner_name"
    std::optional<double> estValue; // "est_value"
    std::optional<QString> currency;
    std::optional<qint64> idleDays; // "idle_days"

    static std::optional<SalesDealItem> fromJson(const QJsonValue &value);
    bool operator==(const SalesDealItem &) const = default;
};

struct SalesApprovalItem
{
    QString id;
    QString status;
    std::optional<QString> dealNameValue; // "deal_name" as sent
    std::optional<QString> customerName; // "customer_name"
    std::optional<QString> requestedByName; // "requested_by_name"
    std::optional<QString> createdAt; // "created_at"

    // "deal_name" when present and not empty, otherwise "(No deal)".
    QString dealName() const;

    static std::optional<SalesApprovalItem> fromJson(const QJsonValue &value);
    bool operator==(const SalesApprovalItem &) const = default;
};

struct SalesInvoiceItem
{
    QString id;
    std::optional<QString> dealName; // "deal_name"
    std::optional<QString> customerName; // "customer_name"
    std::optional<QString> status;
    std::optional<qint64> daysOverdue; // "days_overdue"

    static std::optional<SalesInvoiceItem> fromJson(const QJsonValue &value);
    bool operator==(const SalesInvoiceItem &) const = default;
};

// The finance workspace answer.
struct SalesFinanceData
{
    std::optional<QList<SalesInvoiceItem>> queue;
    std::optional<QList<SalesInvoiceItem>> invoices; // decoded, not shown
    std::optional<QList<SalesInvoiceItem>> overdue;

    static std::optional<SalesFinanceData> fromJson(const QJsonValue &value);
    static std::optional<SalesFinanceData> fromBody(const QByteArray &body);
};

// A list answer: {"items": [...]} (absent or null "items" is an empty list),
// or else a bare JSON list. Nothing when neither form decodes.
std::optional<QList<SalesDealItem>> decodeSalesDeals(const QByteArray &body);
std::optional<QList<SalesApprovalItem>> decodeSalesApprovals(const QByteArray &body);

Q_DECLARE_METATYPE(SalesDealItem)
Q_DECLARE_METATYPE(SalesApprovalItem)
Q_DECLARE_METATYPE(SalesInvoiceItem)
