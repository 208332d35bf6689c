#pragma once

#include <QString>

// Start with the user's session: on Windows the value "VynShareTool" under the per-user Run
// key, elsewhere an XDG autostart entry. Every error is ignored.
void SetAutoRun(bool enable);

namespace Platform {
// The same for any program path, so tests need not depend on the running executable.
void SetAutoRunEntry(bool enable, const QString &programPath);
// The command that starts the program with the session, empty when there is none.
QString AutoRunEntry();
} // namespace Platform
