#include "src/base/registry.h"

namespace orvina {

Registry& Registry::instance() {
    static Registry registry;
    return registry;
}

void Registry::clear() {
    for (auto it = _order.rbegin(); it != _order.rend(); ++it) _objects.erase(*it);
    _order.clear();
    _objects.clear();
}

}  // namespace orvina
