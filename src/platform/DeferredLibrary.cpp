#include "DeferredLibrary.h"

#include <QtGlobal>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace DeferredLibrary {

namespace {

std::string executableFolder()
{
    char path[PATH_MAX];
    if (!realpath("/proc/self/exe", path))
        return {};
    std::string folder(path);
    return folder.substr(0, folder.rfind('/') + 1);
}

bool isOwnLibrary(const std::string &fileName)
{
    return fileName.rfind("libqel-", 0) == 0 && fileName.find('/') == std::string::npos;
}

void *open(const std::string &fileName)
{
    // Never unloaded: GLib's type system and tpm2-tss keep state that outlives any caller.
    constexpr int mode = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
    if (!isOwnLibrary(fileName))
        return dlopen(fileName.c_str(), mode);
    // Beside the executable only, never a folder of the machine that built it: a module
    // missing there means its feature is unavailable.
    const std::string folder = executableFolder();
    const std::string path = folder + fileName;
    if (folder.empty() || access(path.c_str(), R_OK) != 0)
        return nullptr;
    return dlopen(path.c_str(), mode);
}

} // namespace

void *resolve(const char *fileName, const char *symbol)
{
    static std::mutex mutex;
    static std::map<std::string, void *> handles; // null: tried and missing, warned once
    const std::lock_guard lock(mutex);
    auto found = handles.find(fileName);
    if (found == handles.end()) {
        void *handle = open(fileName);
        if (!handle) {
            const char *reason = dlerror();
            qWarning("Could not load %s: %s", fileName, reason ? reason : "not found");
        }
        found = handles.emplace(fileName, handle).first;
    }
    return found->second ? dlsym(found->second, symbol) : nullptr;
}

} // namespace DeferredLibrary
