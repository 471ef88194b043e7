#include "platform/core/memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace orvina::platform {

void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace orvina::platform
