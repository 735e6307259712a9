#include "LogRedaction.h"

#include <QRegularExpression>

namespace LogRedaction {

namespace {

QtMessageHandler previousHandler = nullptr;

void redactingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, redacted(message));
}

} // namespace

QString redacted(const QString &message)
{
    // Cheap for the usual message: the pattern runs only when the scheme is there.
    if (!message.contains(QLatin1String("otpauth"), Qt::CaseInsensitive))
        return message;
    // Percent-encoded or not, a link runs to the next blank or quote.
    static const QRegularExpression link(
        QStringLiteral(R"(otpauth(:|%3A)[^\s'"<>]*)"), QRegularExpression::CaseInsensitiveOption);
    QString text = message;
    text.replace(link, QStringLiteral("otpauth:(link withheld)"));
    return text;
}

void install()
{
    if (previousHandler)
        return;
    // Answers Qt's default handler when no other was installed.
    previousHandler = qInstallMessageHandler(redactingHandler);
}

} // namespace LogRedaction
