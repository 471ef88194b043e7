#include "engine/binary_messenger.h"
