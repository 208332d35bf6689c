#pragma once

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QString>

// The library of odbc_marker.cpp and the file that its loading leaves behind.
namespace OdbcMarker
{
inline QString Library()
{
    return QStringLiteral(VYN_ODBC_MARKER_LIB);
}

inline QString File()
{
    return QDir::temp().filePath(QStringLiteral("vyn-odbc-marker-%1").arg(QCoreApplication::applicationPid()));
}

// Before the first connect of the test: the library writes where this says.
inline void Arm()
{
    QFile::remove(File());
    qputenv("VYN_ODBC_MARKER", QFile::encodeName(File()));
}

inline bool Loaded()
{
    return QFile::exists(File());
}
} // namespace OdbcMarker
