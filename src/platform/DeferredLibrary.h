#pragma once

#include <atomic>
#include <string>

// Parts of the application that pull in large system libraries (libsecret with GIO,
// tpm2-tss with libcrypto, QtNetwork with Kerberos, libproxy and brotli, libqrencode)
// are not linked into the executable but
// loaded on first use: at start-up the dynamic loader resolves every symbol of every
// linked library before `main`, whether the first screen needs it or not.
//
// Our own modules all take one shape. A module named "x" is the library libqel-x.so, built
// from XModule.cpp, and exports one table of plain functions, `const XModule::Functions
// *qel_x_functions()`; XModule.h declares that table with `static constexpr const char
// *name = "x"`. The application reaches it through `functions<XModule::Functions>()`.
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

template <typename Functions> struct Module
{
    static std::string fileName() { return std::string("libqel-") + Functions::name + ".so"; }
    static std::string entryPoint() { return std::string("qel_") + Functions::name + "_functions"; }
    // Set once the table is loaded, so that a caller can reach a loaded module without loading it.
    static inline std::atomic<const Functions *> loaded {nullptr};
};

// The table of the module `Functions` belongs to, loading it on the first call; null when
// it cannot be loaded. Thread-safe: a second caller waits for the first one's load.
template <typename Functions> const Functions *functions()
{
    static const Functions *const table = [] {
        using Names = Module<Functions>;
        auto *entryPoint = resolve<const Functions *()>(Names::fileName().c_str(), Names::entryPoint().c_str());
        const Functions *loaded = entryPoint ? entryPoint() : nullptr;
        Names::loaded.store(loaded);
        return loaded;
    }();
    return table;
}

// The table when the module is already loaded; never loads it.
template <typename Functions> const Functions *functionsIfLoaded()
{
    return Module<Functions>::loaded.load();
}

} // namespace DeferredLibrary
