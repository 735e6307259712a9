/*
 * Decodes answers of the sales host into the record structs. Each fromJson wraps the value in a
 * JsonRecord, reads required keys with text and optional ones with the optional readers, and lets
 * result yield the struct only when every read succeeded. Deals and approvals arrive as list
 * answers through decodeListAnswer; the finance answer arrives as one object through fromBody.
 */
#include "SalesRecords.h"

#include "platform/JsonRecord.h"

#include <QJsonDocument>

namespace {

// A list answer: {"items": [...]} with absent or null "items" an empty list, or a bare list.
template <typename T> std::optional<QList<T>> decodeListAnswer(const QByteArray &body)
{
    // A body that is not valid JSON fails the whole answer before any record is read.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isArray())
        return JsonRecord::decodeArray<T>(document.array());
    if (!document.isObject())
        return std::nullopt;
    // An object answer: {} or {"items": null} decodes to an empty list, and {"items": [...]} to
    // its records.
    JsonRecord answer(document.object());
    std::optional<QList<T>> items = answer.optionalList<T>("items");
    // value_or turns an absent list into an empty one, while result still fails the answer when
    // the "items" read failed.
    return answer.result(items.value_or(QList<T>()));
}

} // namespace

std::optional<SalesDealItem> SalesDealItem::fromJson(const QJsonValue &value)
{
    JsonRecord record(value);
    // Aggregate initialisation: the reads must stay in the struct's member order. id, name and
    // stage are required, the rest optional.
    SalesDealItem item {record.text("id"), record.text("name"), record.text("stage"),
        record.optionalText("customer_name"), record.optionalText("owner_name"), record.optionalNumber("est_value"),
        record.optionalText("currency"), record.optionalInteger("idle_days")};
    return record.result(std::move(item));
}

QString SalesApprovalItem::dealName() const
{
    // An empty name counts as absent, so both an empty and a missing "deal_name" give the
    // placeholder text.
    if (dealNameValue && !dealNameValue->isEmpty())
        return *dealNameValue;
    return QStringLiteral("(No deal)");
}

std::optional<SalesApprovalItem> SalesApprovalItem::fromJson(const QJsonValue &value)
{
    JsonRecord record(value);
    SalesApprovalItem item {record.text("id"), record.text("status"), record.optionalText("deal_name"),
        record.optionalText("customer_name"), record.optionalText("requested_by_name"),
        record.optionalText("created_at")};
    return record.result(std::move(item));
}

std::optional<SalesInvoiceItem> SalesInvoiceItem::fromJson(const QJsonValue &value)
{
    JsonRecord record(value);
    SalesInvoiceItem item {record.text("id"), record.optionalText("deal_name"), record.optionalText("customer_name"),
        record.optionalText("status"), record.optionalInteger("days_overdue")};
    return record.result(std::move(item));
}

std::optional<SalesFinanceData> SalesFinanceData::fromJson(const QJsonValue &value)
{
    JsonRecord record(value);
    // Each of the three lists may be absent or null independently; their element records are
    // decoded as invoices.
    SalesFinanceData data {record.optionalList<SalesInvoiceItem>("queue"),
        record.optionalList<SalesInvoiceItem>("invoices"), record.optionalList<SalesInvoiceItem>("overdue")};
    return record.result(std::move(data));
}

std::optional<SalesFinanceData> SalesFinanceData::fromBody(const QByteArray &body)
{
    // Anything that JsonRecord::parse does not give as an object yields nothing, before any field
    // is read.
    JsonRecord answer = JsonRecord::parse(body);
    if (!answer.isObject())
        return std::nullopt;
    return fromJson(answer.object());
}

std::optional<QList<SalesDealItem>> decodeSalesDeals(const QByteArray &body)
{
    return decodeListAnswer<SalesDealItem>(body);
}

std::optional<QList<SalesApprovalItem>> decodeSalesApprovals(const QByteArray &body)
{
    return decodeListAnswer<SalesApprovalItem>(body);
}
