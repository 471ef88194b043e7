#include "platform/core/core_dumps.h"

#include <sys/prctl.h>

#include <atomic>

#include "platform/core/console.h"

namespace orvina::platform {

void keepSecretsOutOfCoreDumps() {
    static std::atomic_bool done{false};
    if (done.exchange(true)) return;
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        Console::print(QStringLiteral("Core dumps could not be switched off; a core file may hold sign-in tokens."));
}

}  // namespace orvina::platform
