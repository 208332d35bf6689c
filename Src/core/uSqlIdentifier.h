#pragma once

#include <QString>

// A name that SQL Server takes as a regular identifier, so it can stand in a statement
// without quoting: at most 128 characters; a letter (of any script), "_", "@" or "#" first;
// then letters, decimal digits, "_", "@", "#" and "$"; not a reserved word. Nothing else
// that a column name could carry (blanks, quotes, brackets, semicolons, comment marks)
// passes.
bool IsSqlRegularIdentifier(const QString &name);
