#pragma once

namespace orvina::host {

class HostServices;

// Opens a fresh prompt menu at the pointer position the selection bar was
// last placed from: the menu shown before is put away and replaced. While
// signed out the new menu is made but neither placed nor shown. Otherwise it
// goes beside the pointer, the main window's frame is moved there (unshown),
// and the menu comes to the front and takes the keyboard.
void openPromptMenuPanel(HostServices& host);

// Escape in the menu: hides the menu when it is shown (the selection bar
// then has the keys again), else the selection bar.
void closePromptMenuOrBar(HostServices& host);

}  // namespace orvina::host
