#pragma once

#include <QString>

#include <exception>

namespace quorvel {

// The one Chinese sentence a screen shows for a failure: a failure of the HTTP layer by
// its kind, status and the service's own message; anything else by its description
// (a UserError's sentence as it is).
QString friendlyError(const std::exception &error);
QString friendlyError(std::exception_ptr error);

} // namespace quorvel
