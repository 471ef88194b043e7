#pragma once

namespace orvina::platform {

// Turns core dumps of this process off for good (PR_SET_DUMPABLE 0): called
// as soon as the process holds a sign-in token, so no core file, whatever
// the core limit, holds one. The crash reporter works in-process and is not
// affected. Safe to call again and from any thread.
void keepSecretsOutOfCoreDumps();

}  // namespace orvina::platform
