#pragma once

#include <QString>

#include <exception>

namespace orvina {

// Tells the user that something they asked for did not happen: on the
// console always, and in the kit's dialog over the application's window when
// there is one. title names what was lost ("The chat was not deleted").
void tellUserOfFailure(const QString& title, const std::exception_ptr& error);

}  // namespace orvina
