#pragma once

namespace orvina::platform {

// Hands the heap's free pages back to the system, so memory the process
// freed (a long answer's layouts, say) leaves its resident size; a no-op
// where the C library has no such call. Takes a few milliseconds on a large
// heap: call it after a large release, not routinely.
void returnFreedMemory();

}  // namespace orvina::platform
