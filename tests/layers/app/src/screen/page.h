#pragma once

#include "src/model/record.h"
#include "../base/ground.h"
