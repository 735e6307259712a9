#include "SecretClipboard.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace SecretClipboard {

namespace {

QByteArray fingerprint(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

void copy(const QString &secret, std::chrono::milliseconds keepFor)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto *data = new QMimeData;
    data->setText(secret);
    // The hint KDE's and other clipboard managers honour: not kept in their history.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);

    // Only a fingerprint waits for the minute, not the secret itself.
    QTimer::singleShot(keepFor, clipboard, [clipboard, copied = fingerprint(secret)] {
        if (fingerprint(clipboard->text()) == copied)
            clipboard->clear();
    });
}

} // namespace SecretClipboard
