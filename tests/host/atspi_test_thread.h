#pragma once

#include "os/atspi_thread.h"

namespace orvina::test {

// The test program's AT-SPI thread, handed to what it makes: one per
// process, as the program has one (the library is set up once per process,
// on the first thread's context). It stops when the test program ends.
inline host::AtspiThread& atspiThread() {
    static host::AtspiThread thread;
    return thread;
}

}  // namespace orvina::test
