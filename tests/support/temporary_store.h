#pragma once

#include <QTemporaryDir>

#include "src/services/store/adapters/chat_adapters.h"
#include "vorn/vorn_impl.h"

namespace orvina::test {

// Opens the process's store once, in a temporary directory of its own, with
// the chat records' adapters registered. Every test of the program shares it;
// fixtures empty the boxes they use.
inline void useTemporaryStore() {
    static QTemporaryDir dir;
    static const bool ready = [] {
        registerChatAdapters(vorn::Vorn());
        vorn::Vorn().init(dir.path());
        return true;
    }();
    (void)ready;
}

}  // namespace orvina::test
