/*
 * Holds the connection factory and the query-row lookups. It also builds the ordered parameter
 * list for SQL Server connections.
 */
#include "uDbConnection.h"

#include "uPublicFunction.h"

std::unique_ptr<TDbConnection> CreateSqlServerConnection(); // uSqlServerConnection.cpp

// A function-local static is created on first use, so a replacement factory can be set before any
// global constructor runs.
static TDbConnectionFactory &factory()
{
    static TDbConnectionFactory f;
    return f;
}

int TDbRows::columnIndex(const QString &name) const
{
    // The first column whose name matches, ignoring letter case, wins when names repeat.
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TDbRows::value(int row, const QString &column) const
{
    const int c = columnIndex(column);
    // An unknown column or an out-of-range row gives a null QVariant instead of failing.
    return c < 0 || row < 0 || row >= rows.size() ? QVariant() : rows[row].value(c);
}

std::unique_ptr<TDbConnection> CreateDbConnection()
{
    // An empty factory falls back to the SQL Server connection.
    return factory() ? factory()() : CreateSqlServerConnection();
}

void SetDbConnectionFactory(TDbConnectionFactory f)
{
    factory() = std::move(f);
}

QStringList LocalDbConnectParams(int verifyType, const QString &server, const QString &database,
                                 const QString &user, const QString &password)
{
    QStringList params = {QStringLiteral("DriverID=MSSQL"), QStringLiteral("Pooled=False"),
                          QStringLiteral("Server=") + TrimText(server),
                          QStringLiteral("Database=") + TrimText(database)};
    // Any nonzero verifyType adds user and password; zero uses operating-system authentication.
    if (verifyType != 0)
        params << QStringLiteral("User_Name=") + TrimText(user) << QStringLiteral("Password=") + TrimText(password);
    else
        params << QStringLiteral("OSAuthent=Yes");
    return params;
}
