#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Time-based one-time passwords for an authenticator application: RFC 6238 over
// RFC 4226 with HMAC-SHA-1, a 30-second step from the Unix epoch and six digits.
// Secrets are RFC 4648 Base32 without padding. Every operation is a pure function.
namespace Totp {

// A new shared secret: 20 bytes from the kernel's random source as 32 Base32 characters.
// Aborts the process if the source fails rather than hand out a guessable secret.
QString newSecret();

// The enrolment URI an authenticator understands. Nothing is escaped: the caller
// decides whether the result is a usable URL.
QString otpauth(const QString &issuer, const QString &account, const QString &secret);

// The same URI in the key-URI form authenticator apps scan: the issuer and the account
// percent-encoded wherever they occur (a blank as %20, "+" as %2B, "@" as %40, ":" as %3A),
// so that any label and address survive a QR code.
QString otpauthKeyUri(const QString &issuer, const QString &account, const QString &secret);

// The six-digit code for a moment given in milliseconds since the epoch.
QString current(const QString &secret, double atMs);

// True when the typed input matches the code of the previous, current or next step.
// Only characters that are numbers are kept; anything but six of them fails at once.
bool verify(const QString &secret, const QString &input, const QDateTime &now);

// RFC 4648 Base32, most significant bits first, no "=" padding.
QString base32(const QByteArray &bytes);
// Lenient Base32: upper-cases the text, skips every character outside the alphabet
// and drops leftover bits. Never fails.
QByteArray base32Decode(const QString &text);

// The text in groups of n user-perceived characters (grapheme clusters); the last
// group holds the remainder. Empty for an empty text or n < 1.
QStringList chunked(const QString &text, int n);

} // namespace Totp
