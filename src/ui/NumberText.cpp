#include "NumberText.h"

#include <charconv>
#include <system_error>

namespace NumberText {

QString fixed(double value, int decimals)
{
    // std::to_chars rounds the exact binary value as printf does and never reads the locale.
    // The largest double has 309 digits before the point.
    char buffer[400];
    const std::to_chars_result result
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace NumberText
