#pragma once

// Parts of the application that pull in large system libraries (libsecret with GIO,
// tpm2-tss with libcrypto, QtNetwork with Kerberos, libproxy and brotli, libqrencode)
// are not linked into the executable but
// loaded on first use: at start-up the dynamic loader resolves every symbol of every
// linked library before `main`, whether the first screen needs it or not.
namespace DeferredLibrary {

// `symbol` in the library `fileName`, loaded on the first call and kept for the life of
// the process. Our own libraries (libqel-*.so) are taken from the executable's folder
// only (the package and the build tree both put them there); any other name is found
// the system's way. Null when the library or the symbol is missing;
// thread-safe.
void *resolve(const char *fileName, const char *symbol);

template <typename Function> Function *resolve(const char *fileName, const char *symbol)
{
    return reinterpret_cast<Function *>(resolve(fileName, symbol));
}

} // namespace DeferredLibrary
