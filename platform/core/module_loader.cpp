#include "platform/core/module_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace orvina::platform {

namespace {

// The full path of the program or library this code is part of. For the
// program itself the loader knows only the name it was started by (its
// argv[0]: a bare name from PATH, or the /usr/bin link), so its real path
// comes from /proc/self/exe.
std::string ownFile(std::string* error) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!::dladdr1(reinterpret_cast<const void*>(&ownFile), &info, reinterpret_cast<void**>(&map),
                   RTLD_DL_LINKMAP) ||
        !map) {
        *error = "the place of the program's library is unknown";
        return {};
    }
    if (map->l_name && map->l_name[0]) return map->l_name;
    std::string self(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) {
        *error = "the place of the program is unknown";
        return {};
    }
    self.resize(std::size_t(n));
    return self;
}

}  // namespace

void* moduleSymbol(const char* file, const char* symbol, std::string* error) {
    std::string path = ownFile(error);
    if (path.empty()) return nullptr;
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
