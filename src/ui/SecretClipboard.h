#pragma once

#include <QString>

#include <chrono>

// Puts a secret on the clipboard for a short while. Clipboard managers are asked
// not to keep it, and it is taken off again after `keepFor` unless something else
// was copied meanwhile.
namespace SecretClipboard {

constexpr std::chrono::milliseconds defaultKeepFor = std::chrono::minutes(1);

void copy(const QString &secret, std::chrono::milliseconds keepFor = defaultKeepFor);

} // namespace SecretClipboard
