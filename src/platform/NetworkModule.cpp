#include "NetworkModule.h"

#include "DeferredLibrary.h"

const NetworkModule::Functions *NetworkModule::functions()
{
    // Thread-safe: the worker that loads it after the first frame and a first request may meet here.
    static const Functions *loaded = [] {
        auto *entry = DeferredLibrary::resolve<EntryPoint>(fileName, entryPoint);
        return entry ? entry() : nullptr;
    }();
    return loaded;
}
