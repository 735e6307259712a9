#pragma once

#include <QtGlobal>

// How many body bytes each kind of answer may bring, in one place. A longer
// answer is cut off, aborted and treated as unreadable, so a host that streams
// without end costs at most its endpoint's figure. Table: docs/answer-limits.md.
namespace AnswerLimits {

inline constexpr qint64 KiB = 1024;
inline constexpr qint64 MiB = 1024 * KiB;

// Lists a host fills: the tool list, deals, approvals, invoices.
// Ten thousand rows of a few hundred bytes each fit with room to spare.
inline constexpr qint64 list = 8 * MiB;
// The docs catalogue: a hundred thousand entries of about 120 bytes still fit.
inline constexpr qint64 docsCatalogue = 16 * MiB;
// The console's execute result, shown as text.
inline constexpr qint64 executeResult = 4 * MiB;
// Attestation challenge, attest and assert answers: a few short fields.
inline constexpr qint64 attestation = 64 * KiB;
// One vault health endpoint: only the first characters of its line are shown.
inline constexpr qint64 vaultHealth = 256 * KiB;
// Everything else (the sales password sign-in answer): a small JSON object.
inline constexpr qint64 small = 64 * KiB;

// What QtNetwork may hold for a reply beyond what the client has taken. Without it
// the network thread reads ahead without bound while the window is busy.
inline constexpr qint64 readBuffer = 64 * KiB;
// The most address space reserved up front for one body, whatever its limit; a body
// that grows past it grows as it arrives.
inline constexpr qint64 largestReserve = 64 * MiB;

// Answers of the OpenID provider: discovery documents of large providers run to a few
// kilobytes, token answers to one or two.
inline constexpr qint64 openIdDiscovery = 256 * KiB;
inline constexpr qint64 openIdToken = 64 * KiB;

// An application package manifest is a few hundred bytes; a larger file is not read.
inline constexpr qint64 manifest = 64 * KiB;

} // namespace AnswerLimits
