#pragma once

#include "src/model/ordered_map.h"
#include "src/model/thread/thread.h"

namespace orvina {

// The threads handed to the screens, keyed by threadNo, in the order the
// maker added them. Never stored.
struct LocalThreads {
    InsertionOrderedMap<QString, ThreadPtr> threads;

    Json toJson() const;
};

}  // namespace orvina
