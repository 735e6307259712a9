// The sales host's answers: deal and approval lists, the finance workspace, the
// Set-Cookie headers of a sign-in and the error text of a refused one.
#include "FuzzCheck.h"

#include "portals/sales/SalesRecords.h"
#include "portals/sales/SalesStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Writes the key only when the optional holds a value, so a field the host left out stays out and
// decodes back to an empty optional rather than to an empty string.
void put(QJsonObject &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

// Same rule for non-string fields; QJsonObject::insert takes a QJsonValue, so T must convert to
// one, as numbers and bools do.
template <typename T> void put(QJsonObject &object, const char *key, const std::optional<T> &value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

// Rebuilds the host's deal row from a decoded item; the key names must be the ones
// SalesDealItem::fromJson reads, or the per-row round trip in checkList fails.
QJsonObject toJson(const SalesDealItem &item)
{
    QJsonObject object {
        {QStringLiteral("id"), item.id}, {QStringLiteral("name"), item.name}, {QStringLiteral("stage"), item.stage}};
    put(object, "customer_name", item.customerName);
    put(object, "owner_name", item.ownerName);
    put(object, "est_value", item.estValue);
    put(object, "currency", item.currency);
    put(object, "idle_days", item.idleDays);
    return object;
}

QJsonObject toJson(const SalesApprovalItem &item)
{
    QJsonObject object {{QStringLiteral("id"), item.id}, {QStringLiteral("status"), item.status}};
    // The raw field is written, not dealName(), so the row comes back exactly as it was decoded;
    // the derived name is checked in checkApprovalNames.
    put(object, "deal_name", item.dealNameValue);
    put(object, "customer_name", item.customerName);
    put(object, "requested_by_name", item.requestedByName);
    put(object, "created_at", item.createdAt);
    return object;
}

QJsonObject toJson(const SalesInvoiceItem &item)
{
    QJsonObject object {{QStringLiteral("id"), item.id}};
    put(object, "deal_name", item.dealName);
    put(object, "customer_name", item.customerName);
    put(object, "status", item.status);
    put(object, "days_overdue", item.daysOverdue);
    return object;
}

// Each element goes to the toJson overload for its own type, so one template serves deals,
// approvals and invoices.
template <typename T> QJsonArray toJson(const QList<T> &items)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(toJson(item));
    return array;
}

// Lone surrogates and an opening U+FEFF do not survive JSON text; everything else must.
bool survivesText(const QByteArray &json)
{
    // Invalid UTF-8 is replaced while decoding to QString, so the re-encoded bytes differ and the
    // comparison fails; the BOM test looks anywhere in the text, not only at its start.
    return QString::fromUtf8(json).toUtf8() == json && !json.contains("\xef\xbb\xbf");
}

template <typename T> void checkList(const QByteArray &body, std::optional<QList<T>> (*decode)(const QByteArray &))
{
    const std::optional<QList<T>> items = decode(body);
    // Bodies the decoder refuses are not checked further.
    if (!items)
        return;
    for (const T &item : *items)
        FUZZ_CHECK(T::fromJson(toJson(item)) == item);
    // Both answer forms carry the same rows.
    const QByteArray bare = QJsonDocument(toJson(*items)).toJson(QJsonDocument::Compact);
    // The wrapped form uses the default indented output, so the decoder must also accept
    // whitespace between tokens.
    const QByteArray wrapped = QJsonDocument(QJsonObject {{QStringLiteral("items"), toJson(*items)}}).toJson();
    // Only when the text round trip is faithful can the re-decoded strings be expected to equal
    // the first decode.
    if (survivesText(bare)) {
        FUZZ_CHECK(decode(bare) == items);
        FUZZ_CHECK(decode(wrapped) == items);
    }
}

void checkApprovalNames(const QByteArray &body)
{
    const auto approvals = decodeSalesApprovals(body);
    if (!approvals)
        return;
    for (const SalesApprovalItem &item : *approvals) {
        // Every row needs some non-empty name, and the name the host sent whenever it is
        // non-empty.
        FUZZ_CHECK(!item.dealName().isEmpty());
        if (item.dealNameValue && !item.dealNameValue->isEmpty())
            FUZZ_CHECK(item.dealName() == *item.dealNameValue);
    }
}

void checkFinance(const QByteArray &body)
{
    const std::optional<SalesFinanceData> finance = SalesFinanceData::fromBody(body);
    if (!finance)
        return;
    // Only the sections present in the first decode are written, so a section the body lacked must
    // still be absent after fromJson.
    QJsonObject object;
    if (finance->queue)
        object.insert(QStringLiteral("queue"), toJson(*finance->queue));
    if (finance->invoices)
        object.insert(QStringLiteral("invoices"), toJson(*finance->invoices));
    if (finance->overdue)
        object.insert(QStringLiteral("overdue"), toJson(*finance->overdue));
    const std::optional<SalesFinanceData> again = SalesFinanceData::fromJson(object);
    FUZZ_CHECK(again && again->queue == finance->queue && again->invoices == finance->invoices
        && again->overdue == finance->overdue);
}

bool isHeaderText(const QByteArray &value)
{
    for (const char c : value) {
        const auto byte = uchar(c);
        // Rejects C0 control bytes other than tab, and DEL; bytes of 0x80 and above pass.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return false;
    }
    return true;
}

// The cookie is sent back as a header line: one "sid=" piece, nothing that could
// end the line or carry an attribute, and only what the host sent.
void checkCookie(const QByteArray &value)
{
    HttpResult result;
    result.hasHttpStatus = true;
    result.status = 200;
    // A successful JSON answer in which only the Set-Cookie value varies.
    result.headers = {{"Content-Type", "application/json"}, {"Set-Cookie", value}};
    const std::optional<QByteArray> cookie = SalesStore::sidCookie(result);
    // A 200 answer that has a Set-Cookie header always gives a value, which is empty when no
    // usable sid is found.
    FUZZ_CHECK(cookie.has_value());
    if (!cookie->isEmpty()) {
        FUZZ_CHECK(cookie->startsWith("sid="));
        FUZZ_CHECK(isHeaderText(*cookie));
        FUZZ_CHECK(!cookie->contains(';') && !cookie->contains('\n'));
        FUZZ_CHECK(!cookie->endsWith(' ') && !cookie->endsWith('\t'));
        // Nothing may be added: the result is a run of bytes the host sent.
        FUZZ_CHECK(value.contains(*cookie));
    }
    // A single clean "sid=" line is taken as it is, up to its first attribute.
    if (value.startsWith("sid=") && isHeaderText(value) && !value.contains(' ') && !value.contains('\t'))
        FUZZ_CHECK(*cookie == (value.contains(';') ? value.left(value.indexOf(';')) : value));

    // The header name is compared without regard to case; other headers are not read.
    result.headers = {{"SET-COOKIE", value}};
    // The same value under an upper-case header name gives the same answer.
    FUZZ_CHECK(SalesStore::sidCookie(result) == cookie);
    result.headers = {{"Set-Cookie2", value}, {"X-Set-Cookie", value}};
    FUZZ_CHECK(!SalesStore::sidCookie(result).has_value());
}

void checkErrorText(const QByteArray &body)
{
    const QString text = SalesStore::hostErrorText(body);
    // A long error is cut and one U+2026 is appended, so the text never exceeds 500 characters
    // plus that one.
    FUZZ_CHECK(text.size() <= 501);
    if (text.isEmpty())
        return;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Non-empty text only comes from a body that parses as a JSON object.
    FUZZ_CHECK(document.isObject());
    const QString sent = document.object().value(QLatin1String("error")).toString();
    if (sent.size() <= 500) {
        FUZZ_CHECK(text == sent);
    } else {
        FUZZ_CHECK(text.endsWith(QChar(0x2026)));
        // For example a 600-character error gives a prefix of it followed by the ellipsis; the
        // prefix may stop short of 500 characters.
        FUZZ_CHECK(sent.startsWith(text.chopped(1)));
        // The cut never splits a character the host sent whole.
        if (sent.isValidUtf16())
            FUZZ_CHECK(text.isValidUtf16());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every check gets the same bytes and returns early on input it does not apply to, so one
    // input exercises all of them.
    const QByteArray body = Fuzz::bytes(data, size);
    checkList(body, decodeSalesDeals);
    checkList(body, decodeSalesApprovals);
    checkApprovalNames(body);
    checkFinance(body);
    checkCookie(body);
    checkErrorText(body);
    return 0;
}
