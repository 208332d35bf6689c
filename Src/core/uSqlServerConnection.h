#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSqlDatabase;
class TDbConnection;

// The ODBC driver that reaches SQL Server: FreeTDS by the path of its library on Linux and
// other Unix systems, the vendor's driver on Windows.
struct TOdbcDriver
{
    QString driver;       // a library path or a registered driver name
    // FreeTDS through unixODBC: adds the client character set and protocol version, and keeps
    // the driver manager from reading the dealer's values (see OdbcConnectionString)
    bool freeTds = false;
};

// On Unix FreeTDS, found by path.
TOdbcDriver SqlServerOdbcDriver();

// The ODBC connection string for the ordered connection parameters of the data module
// ("DriverID=MSSQL", "Pooled=False", "Server=...", "Database=...", then "User_Name=..." and
// "Password=..." or "OSAuthent=Yes"). No value the dealer typed can end early or add a
// keyword, neither for the driver nor for the driver manager that reads the string first;
// throws ActionError with OdbcParamsRefusal's text for a value that cannot be carried.
QString OdbcConnectionString(const QStringList &params, const TOdbcDriver &driver);

// Qt's ODBC driver hands the string over with a terminating NUL and the length as a signed
// 16-bit count of UTF-16 units; the driver manager refuses a longer one.
constexpr qsizetype MaxOdbcConnectionStringLength = 32766;

// How `value` stands after "keyword=": brace-quoted when it holds no "}", else bare when it holds
// no ";" and does not begin with "{"; empty when neither form is read whole. The driver manager
// reads the string before the driver does, and unixODBC ends a braced value at its first "}"
// whatever follows, so "}}" cannot stand for "}" there.
std::optional<QString> OdbcValue(const QString &value);

// The box that refuses the first value of the connection parameters that OdbcValue cannot
// carry or that is longer than SQL Server takes (a database name, login or password over 128
// UTF-16 units), else the longest one when the string would be too long to be handed over,
// naming its field ("数据库地址..."); empty when all can be carried. `key` gets the parameter's key
// ("Server", "Database", "User_Name" or "Password").
QString OdbcParamsRefusal(const QStringList &params, QString *key = nullptr,
                          const TOdbcDriver &driver = SqlServerOdbcDriver());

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
