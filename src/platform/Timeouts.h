#pragma once

#include <chrono>

// How long each kind of wait may last, in one place. A wait that runs out is a failure
// of its kind (a transport failure, no keyring item, an unsupported TPM), never a hang.
namespace Timeouts {

using namespace std::chrono_literals;

// An HTTP request with no answer after this long ends as a transport failure: every
// estate request and the attestation handshake's.
inline constexpr std::chrono::milliseconds request = 60s;
// The OpenID provider's discovery document and its token exchange.
inline constexpr std::chrono::milliseconds openIdRequest = 30s;
// A whole account sign-in: the user's time in the browser included.
inline constexpr std::chrono::milliseconds accountSignIn = 5min;
// The browser still reads the loopback page after the listener has had its answer.
inline constexpr std::chrono::milliseconds redirectListenerGrace = 10s;

// One Secret Service call; a hung service then reads as no item.
inline constexpr std::chrono::milliseconds keyringCall = 1500ms;
// After a keyring call ran into its deadline, the service counts as unavailable this long.
inline constexpr std::chrono::milliseconds keyringUnavailablePause = 60s;

// Whether a TPM answers at all.
inline constexpr std::chrono::milliseconds tpmProbe = 1s;
// One TPM operation (key, attestation, assertion), and the first load of the TPM module.
inline constexpr std::chrono::milliseconds tpmOperation = 10s;

} // namespace Timeouts
