#include "src/base/app_controllers.h"

#include "src/base/registry.h"

namespace orvina {

const AppControllers& composedControllers() { return Registry::instance().find<AppControllers>(); }

}  // namespace orvina
