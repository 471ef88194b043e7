#include "src/utils/app_controllers.h"

#include "src/utils/registry.h"

namespace orvina {

const AppControllers& composedControllers() { return Registry::instance().find<AppControllers>(); }

}  // namespace orvina
