// The console's tool list and execution answers, and the execution body it sends.
#include "FuzzCheck.h"

#include "portals/console/McpStore.h"
#include "portals/console/McpToolItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Rebuilds the object form of a decoded tool from its name, description and category only. A tool
// without a category gets no category key rather than an empty one, so decoding it back must give
// an equal item.
QJsonObject toJson(const McpToolItem &item)
{
    QJsonObject object {{QStringLiteral("name"), item.name}, {QStringLiteral("description"), item.description}};
    if (item.category)
        object.insert(QStringLiteral("category"), *item.category);
    return object;
}

void checkToolList(const QByteArray &body)
{
    // A body that does not decode as a tool list has nothing to round-trip, so only accepted lists
    // are checked.
    const std::optional<QList<McpToolItem>> tools = decodeMcpToolList(body);
    if (!tools)
        return;
    QJsonArray entries;
    // Cleared as soon as any field holds a lone surrogate or a U+FEFF. Serialised text with those
    // could not read back equal, and the whole-list comparison below would then fail because of
    // Qt's writer and reader rather than the decoder.
    bool validText = true;
    for (const McpToolItem &item : *tools) {
        // Each item must survive the object round trip on its own, whatever its text, because no
        // JSON text is written at this step.
        FUZZ_CHECK(McpToolItem::fromJson(toJson(item)) == item);
        entries.append(toJson(item));
        validText = validText && Fuzz::survivesJsonText(item.name) && Fuzz::survivesJsonText(item.description)
            && Fuzz::survivesJsonText(item.category.value_or(QString()));
    }
    if (validText) {
        // Wraps the entries under a tools key before serialising, so the list decoder is given a
        // body of the shape it accepted.
        const QByteArray again = QJsonDocument(QJsonObject {{QStringLiteral("tools"), entries}}).toJson();
        FUZZ_CHECK(decodeMcpToolList(again) == tools);
    }
}

void checkResultText(const QByteArray &body)
{
    // The expected display text is worked out from the body alone. An output string wins over a
    // result string, and an object with neither shows Completed.
    const QString text = mcpResultText(body);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Only a JSON object takes this path. A top-level array or a parse error falls through to the
    // byte-for-byte rule.
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject object = document.object();
        if (object.value(QLatin1String("output")).isString())
            FUZZ_CHECK(text == object.value(QLatin1String("output")).toString());
        else if (object.value(QLatin1String("result")).isString())
            FUZZ_CHECK(text == object.value(QLatin1String("result")).toString());
        else
            FUZZ_CHECK(text == QLatin1String("Completed."));
        return;
    }
    // Any other body is shown byte for byte, or not at all.
    if (text != QLatin1String("Execution finished."))
        FUZZ_CHECK(text.toUtf8() == body);
}

// Whatever the user typed is carried unchanged, or not sent.
void checkExecutionBody(const QString &prompt)
{
    // A fixed session id lets the check confirm it is copied into the body unchanged.
    const QString sessionId = QStringLiteral("ios-0123ABCD");
    const std::optional<QByteArray> body = mcpExecutionBody(prompt, sessionId);
    // A body exists exactly when the prompt is valid UTF-16, so a lone surrogate from the raw
    // UTF-16 reading must give no body.
    FUZZ_CHECK(body.has_value() == prompt.isValidUtf16());
    if (!body)
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
    // Qt's reader sometimes drops a U+FEFF that opens a string, so the parsed
    // prompt is compared without them and the bytes sent are checked as well.
    const auto withoutBom = [](QString text) { return text.remove(QChar(0xfeff)); };
    FUZZ_CHECK(withoutBom(document.object().value(QLatin1String("prompt")).toString()) == withoutBom(prompt));
    // A control character, quote or backslash is escaped in JSON, so such a prompt's UTF-8 cannot
    // appear verbatim: the prompt a"b appears with a backslash before the quote. Only escape-free
    // prompts are searched for byte for byte.
    const bool needsEscapes = std::any_of(
        prompt.cbegin(), prompt.cend(), [](QChar c) { return c.unicode() < 0x20 || c == u'"' || c == u'\\'; });
    if (!needsEscapes)
        FUZZ_CHECK(body->contains(prompt.toUtf8()));
    FUZZ_CHECK(document.object().value(QLatin1String("sessionId")).toString() == sessionId);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = Fuzz::bytes(data, size);
    checkToolList(body);
    checkResultText(body);
    checkExecutionBody(QString::fromUtf8(body));
    // Reading the same bytes as raw UTF-16 also reaches lone surrogates, which the UTF-8 reading
    // above cannot produce.
    checkExecutionBody(Fuzz::utf16(body));
    return 0;
}
