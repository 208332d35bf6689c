/*
 * Decides whether a column name can stand unquoted in a SQL Server statement.
 * IsSqlRegularIdentifier first checks the length and the class of each character. It then looks
 * the upper-cased name up in a set of reserved words that reservedWords builds once, on first use,
 * and shares between all later calls.
 */
#include "uSqlIdentifier.h"

#include <QSet>

// The set is built from the list the first time it is asked for and is then returned by reference
// for the rest of the program. Every entry is upper-case ASCII, so a lookup must upper-case the
// name first.
static const QSet<QString> &reservedWords()
{
    // clang-format off
    static const char *const list[] = {
        "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUTHORIZATION", "BACKUP", "BEGIN", "BETWEEN", "BREAK",
        "BROWSE", "BULK", "BY", "CASCADE", "CASE", "CHECK", "CHECKPOINT", "CLOSE", "CLUSTERED", "COALESCE", "COLLATE",
        "COLUMN", "COMMIT", "COMPUTE", "CONSTRAINT", "CONTAINS", "CONTAINSTABLE", "CONTINUE", "CONVERT", "CREATE",
        "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATABASE",
        "DBCC", "DEALLOCATE", "DECLARE", "DEFAULT", "DELETE", "DENY", "DESC", "DISK", "DISTINCT", "DISTRIBUTED",
        "DOUBLE", "DROP", "DUMP", "ELSE", "END", "ERRLVL", "ESCAPE", "EXCEPT", "EXEC", "EXECUTE", "EXISTS", "EXIT",
        "EXTERNAL", "FETCH", "FILE", "FILLFACTOR", "FOR", "FOREIGN", "FREETEXT", "FREETEXTTABLE", "FROM", "FULL",
        "FUNCTION", "GOTO", "GRANT", "GROUP", "HAVING", "HOLDLOCK", "IDENTITY", "IDENTITY_INSERT", "IDENTITYCOL",
        "IF", "IN", "INDEX", "INNER", "INSERT", "INTERSECT", "INTO", "IS", "JOIN", "KEY", "KILL", "LEFT", "LIKE",
        "LINENO", "LOAD", "MERGE", "NATIONAL", "NOCHECK", "NONCLUSTERED", "NOT", "NULL", "NULLIF", "OF", "OFF",
        "OFFSETS", "ON", "OPEN", "OPENDATASOURCE", "OPENQUERY", "OPENROWSET", "OPENXML", "OPTION", "OR", "ORDER",
        "OUTER", "OVER", "PERCENT", "PIVOT", "PLAN", "PRECISION", "PRIMARY", "PRINT", "PROC", "PROCEDURE", "PUBLIC",
        "RAISERROR", "READ", "READTEXT", "RECONFIGURE", "REFERENCES", "REPLICATION", "RESTORE", "RESTRICT", "RETURN",
        "REVERT", "REVOKE", "RIGHT", "ROLLBACK", "ROWCOUNT", "ROWGUIDCOL", "RULE", "SAVE", "SCHEMA", "SECURITYAUDIT",
        "SELECT", "SEMANTICKEYPHRASETABLE", "SEMANTICSIMILARITYDETAILSTABLE", "SEMANTICSIMILARITYTABLE",
        "SESSION_USER", "SET", "SETUSER", "SHUTDOWN", "SOME", "STATISTICS", "SYSTEM_USER", "TABLE", "TABLESAMPLE",
        "TEXTSIZE", "THEN", "TO", "TOP", "TRAN", "TRANSACTION", "TRIGGER", "TRUNCATE", "TRY_CONVERT", "TSEQUAL",
        "UNION", "UNIQUE", "UNPIVOT", "UPDATE", "UPDATETEXT", "USE", "USER", "VALUES", "VARYING", "VIEW", "WAITFOR",
        "WHEN", "WHERE", "WHILE", "WITH", "WRITETEXT",
    };
    // clang-format on
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *w : list)
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

bool IsSqlRegularIdentifier(const QString &name)
{
    // size() counts UTF-16 units, and the 128 limit is applied to that count; an empty name is
    // always refused.
    if (name.isEmpty() || name.size() > 128)
        return false;
    // '$' is taken anywhere but in first place: "a$b" passes, "$ab" does not.
    const auto symbol = [](QChar c, bool first) {
        return c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#') ||
               (!first && c == QLatin1Char('$'));
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool first = i == 0;
        // letters of any script; a surrogate (a character beyond the basic plane) is none
        const bool ok = c.isLetter() || symbol(c, first) || (!first && c.category() == QChar::Number_DecimalDigit);
        // Digits count only after the first character and include decimal digits of any script
        // (category Nd). So "Part1" passes, and "1Part" is refused at its first character.
        if (!ok)
            return false;
    }
    // The reserved-word test ignores letter case: "select" and "Select" both match "SELECT" and
    // are refused, while "Selected" passes.
    return !reservedWords().contains(name.toUpper());
}
