#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken invariant stops the run like a crash, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition);                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace Fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input read as raw UTF-16 code units, lone surrogates included: text that
// no UTF-8 decoder would produce.
inline QString utf16(const QByteArray &bytes)
{
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

// Whether text written as JSON reads back the same: lone surrogates cannot be
// written, and Qt's reader sometimes drops a U+FEFF that opens a string.
inline bool survivesJsonText(const QString &text)
{
    return text.isValidUtf16() && !text.contains(QChar(0xfeff));
}

} // namespace Fuzz
