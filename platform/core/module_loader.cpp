#include "platform/core/module_loader.h"

#include <dlfcn.h>

namespace orvina::platform {

void* moduleSymbol(const char* file, const char* symbol, std::string* error) {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<const void*>(&moduleSymbol), &info) || !info.dli_fname) {
        *error = "the place of the program's library is unknown";
        return nullptr;
    }
    std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + '/' + file;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        *error = why ? std::string(why) : path;
        return nullptr;
    }
    void* found = ::dlsym(handle, symbol);
    if (!found) *error = path + " has no " + symbol;
    return found;
}

}  // namespace orvina::platform
