#pragma once

namespace orvina {

// Maps the application's font families ("SFPRO-400", "SFPRO-600",
// "JetBrainsMono") to the installed faces and adds the colour emoji face as
// their fallback. Safe to call more than once; called at start.
void registerAppFonts();

}  // namespace orvina
