#pragma once

#include <QString>

namespace Platform {

inline const QString TargetShortDateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString TargetLongDateFormat = QStringLiteral("yyyy'年'M'月'd'日'");
inline const QString TargetTimeFormat = QStringLiteral("HH:mm:ss");

// Brings the current user's short date, long date and time formats to the three targets
// where they differ as text, and tells all top-level windows when something changed. True
// when something changed. Only Windows keeps such user formats; elsewhere nothing changes.
bool FixRegionalFormats();

} // namespace Platform
