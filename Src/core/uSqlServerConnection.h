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

// With connection pooling switched on in its odbcinst.ini, unixODBC copies the string as it
// narrows it from UTF-16, with the terminating NUL that Qt's ODBC driver hands over, into a
// buffer of 1,024 bytes before any driver is loaded: a longer string overruns it, and the
// program is aborted or goes on with memory overwritten.
constexpr qsizetype MaxOdbcConnectionStringBytes = 1023;

// The most bytes the driver manager can make of `text` when it narrows it: one for an ASCII
// unit, four for any other. It narrows into the locale's character set with room for four
// bytes a unit and falls back to one byte a unit when a character does not convert or fit.
qsizetype OdbcNarrowedLength(QStringView text);

// How `value` stands after "keyword=": brace-quoted when it holds no "}", else bare when it holds
// no ";" and does not begin with "{"; empty when neither form is read whole. The driver manager
// reads the string before the driver does, and unixODBC ends a braced value at its first "}"
// whatever follows, so "}}" cannot stand for "}" there.
std::optional<QString> OdbcValue(const QString &value);

// The box that refuses the first value of the connection parameters that OdbcValue cannot
// carry, that holds ".dsn" in any letter case (Qt's ODBC driver then hands the whole string
// over as the name of a file DSN, and the driver manager never reaches FreeTDS) or that is
// longer than SQL Server takes (a database name, login or password over 128 UTF-16 units),
// else the longest one (by OdbcNarrowedLength) when the string would narrow to more than
// MaxOdbcConnectionStringBytes, naming its field ("数据库地址..."); empty when all can be
// carried. `key` gets the parameter's key ("Server", "Database", "User_Name" or "Password").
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
