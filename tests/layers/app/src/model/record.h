#pragma once

#include "src/screen/page.h"
#include "src/base/ground.h"
#include "platform/core/clock.h"
