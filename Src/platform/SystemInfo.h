/*
 * Declares the local machine's name and the current user's login name.
 */
#pragma once

#include <QString>

namespace Platform {
QString ComputerName();
QString UserName();
} // namespace Platform
