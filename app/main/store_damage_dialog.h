#pragma once

namespace vorn {
class VornImpl;
}

namespace orvina {

// Makes the engine's damage reports reach the user (the store's notice is
// shown in the kit's confirmation dialog over the application's window), and
// its failed writes the windows' save notice, the writes kept meanwhile.
void installStoreDamageNotice(vorn::VornImpl& engine);

}  // namespace orvina
