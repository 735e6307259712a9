#pragma once

#include <QString>

// Keeps key URIs out of the log. Qt's own warnings quote a link they failed to
// open in full, and an otpauth link carries the authenticator's secret.
namespace LogRedaction {

// `message` with every otpauth link cut down to its scheme.
QString redacted(const QString &message);

// Routes every later qDebug/qWarning/... message through redacted() before the
// handler that was in place (Qt's own, or a test's) writes it.
void install();

} // namespace LogRedaction
