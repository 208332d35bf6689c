#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QSqlDatabase;
class TDbConnection;

// The ODBC driver that reaches SQL Server: FreeTDS by the path of its library on Linux and
// other Unix systems, the vendor's driver on Windows.
struct TOdbcDriver
{
    QString driver;       // a library path or a registered driver name
    bool freeTds = false; // adds the FreeTDS client character set and protocol version
    // How the driver reads a brace-quoted value: with "}}" standing for "}" (the ODBC rule),
    // or, as older FreeTDS releases do, as everything up to the first "};", taken as it is.
    bool doubledBraces = true;
};

// On Unix FreeTDS, found by path; which brace rule it follows is asked of the driver once.
TOdbcDriver SqlServerOdbcDriver();

// The ODBC connection string for the ordered connection parameters of the data module
// ("DriverID=MSSQL", "Pooled=False", "Server=...", "Database=...", then "User_Name=..." and
// "Password=..." or "OSAuthent=Yes"). Every value the dealer typed is brace-quoted, so that
// ";" or "}" in it cannot add or change a keyword. Throws ActionError for a value that the
// driver's brace rule cannot carry ("};" under the older FreeTDS rule).
QString OdbcConnectionString(const QStringList &params, const TOdbcDriver &driver);

// "{" + value + "}", with every "}" doubled under the ODBC rule.
QString OdbcQuoted(const QString &value, bool doubledBraces = true);

// Every connect gives up after this many seconds, also when the server accepts the
// connection and never answers.
constexpr int DefaultSqlServerLoginTimeoutSeconds = 15;
int SqlServerLoginTimeoutSeconds();
void SetSqlServerLoginTimeoutSeconds(int seconds); // 0 or less = the default

std::unique_ptr<TDbConnection> CreateSqlServerConnection();

// Adds the connection `name` of `driverName`, lets `setUp` set it up and opens it. A driver's
// login blocks until it is done; called in the UI thread, the open runs on a worker thread
// while the UI thread goes on handling everything but user input (windows keep painting), and
// the connection belongs to the calling thread afterwards. Empty on success; otherwise the
// driver's error text, and the connection name is removed again.
QString AddAndOpenDatabase(const QString &driverName, const QString &name,
                           const std::function<void(QSqlDatabase &)> &setUp);
