#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

// Rows of one statement. DECIMAL columns arrive as their exact text, NULL as a null QVariant.
struct TDbRows
{
    QStringList columns;
    QList<QVariantList> rows;

    int columnIndex(const QString &name) const; // letter case ignored; -1 when absent
    QVariant value(int row, const QString &column) const;
};

// A connection to a source database. The production kind is SQL Server over ODBC; tests use
// SQLite files behind the same interface. Every failure throws ActionError with the driver's
// own text.
class TDbConnection
{
public:
    virtual ~TDbConnection() = default;

    // Ordered connection parameters: "DriverID=MSSQL", "Pooled=False", "Server=...",
    // "Database=...", then "User_Name=..."/"Password=..." or "OSAuthent=Yes".
    QStringList Params;

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    virtual TDbRows Query(const QString &sql) = 0;
    virtual int Execute(const QString &sql) = 0; // rows affected
};

// Creates the connections of the data module and of timed publication. Tests replace it.
using TDbConnectionFactory = std::function<std::unique_ptr<TDbConnection>()>;
std::unique_ptr<TDbConnection> CreateDbConnection();
void SetDbConnectionFactory(TDbConnectionFactory factory); // empty = the SQL Server one

// The connection parameters of the data module, in order, from the dialog's entries
// (trimmed): "DriverID=MSSQL", "Pooled=False", "Server=", "Database=", then "User_Name=" and
// "Password=" for SQL Server authentication (verifyType not 0) or "OSAuthent=Yes".
QStringList LocalDbConnectParams(int verifyType, const QString &server, const QString &database,
                                 const QString &user, const QString &password);
