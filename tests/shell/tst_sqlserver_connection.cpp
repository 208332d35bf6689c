/*
 * Checks the SQL Server connection layer. OdbcConnectionString turns the parameter list and a
 * TOdbcDriver into an ODBC connection string, and SqlServerOdbcDriver must find the FreeTDS driver
 * by absolute path. A connection from CreateSqlServerConnection must fail quickly on a closed
 * port, and within the login timeout on a server that never answers, with a message naming
 * FreeTDS. Failures arrive as ActionError, which driverFailure turns into its message text.
 */
#include "uDbConnection.h"
#include "uErrors.h"
#include "uSqlServerConnection.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

class TestSqlServerConnection : public QObject
{
    Q_OBJECT
private slots:
    void connectionString_data();
    void connectionString();
    void freeTdsDriverIsFoundByPath();
    void closedPortFailsFast();
    void silentServerFailsAfterLoginTimeout();
    void queryOnClosedConnectionThrows();
};

void TestSqlServerConnection::connectionString_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("freeTds");
    QTest::addColumn<QString>("expected");

    const QString drv = QStringLiteral("Driver={/lib/odbc/libtdsodbc.so};");
    const QString tail = QStringLiteral(";ClientCharset=UTF-8;TDS_Version=7.4");
    // DriverID and Pooled never reach the string. With FreeTDS the driver is named by path, every
    // value is wrapped in braces, and the charset and TDS version options follow.
    QTest::newRow("sql login")
        << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=10.0.0.5", "Database=Parts", "User_Name=sa",
                       "Password=secret"}
        << true << drv + "Server={10.0.0.5};Database={Parts};UID={sa};PWD={secret}" + tail;
    // OSAuthent=Yes replaces UID and PWD with Trusted_Connection=Yes, and the backslash in the
    // instance name is kept as it is.
    QTest::newRow("windows authentication")
        << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=HOST\\SQLEXPRESS", "Database=Parts", "OSAuthent=Yes"}
        << true << drv + "Server={HOST\\SQLEXPRESS};Database={Parts};Trusted_Connection=Yes" + tail;
    // Inside braces only } is doubled: u}x becomes {u}}x}. The password's ;Trusted_Connection=Yes;
    // stays inside PWD instead of becoming an option.
    QTest::newRow("password with ; and }")
        << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=db,1433", "Database=A;B", "User_Name=u}x",
                       "Password=p;Trusted_Connection=Yes;}x}}"}
        << true
        << drv + "Server={db,1433};Database={A;B};UID={u}}x};PWD={p;Trusted_Connection=Yes;}}x}}}}}" + tail;
    QTest::newRow("empty password")
        << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=s", "Database=d", "User_Name=sa", "Password="}
        << true << drv + "Server={s};Database={d};UID={sa};PWD={}" + tail;
    QTest::newRow("equals sign in a value")
        << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=s", "Database=d", "User_Name=sa", "Password=a=b"}
        << true << drv + "Server={s};Database={d};UID={sa};PWD={a=b}" + tail;
    // A registered driver name goes in braces as it is, and the FreeTDS options are left off.
    QTest::newRow("registered driver name, no FreeTDS options")
        << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=s", "Database=d", "User_Name=sa", "Password=x"}
        << false << QString("Driver={SQL Server};Server={s};Database={d};UID={sa};PWD={x}");
}

void TestSqlServerConnection::connectionString()
{
    QFETCH(QStringList, params);
    QFETCH(bool, freeTds);
    QFETCH(QString, expected);
    const TOdbcDriver driver{freeTds ? QStringLiteral("/lib/odbc/libtdsodbc.so") : QStringLiteral("SQL Server"), freeTds};
    QCOMPARE(OdbcConnectionString(params, driver), expected);
}

void TestSqlServerConnection::freeTdsDriverIsFoundByPath()
{
    const TOdbcDriver driver = SqlServerOdbcDriver();
    QVERIFY(driver.freeTds);
    QVERIFY2(QFileInfo(driver.driver).isAbsolute() && QFileInfo::exists(driver.driver), qPrintable(driver.driver));
    QVERIFY(driver.driver.endsWith("/odbc/libtdsodbc.so"));
}

// Binds a free loopback port and closes it again, so nothing listens there when the driver
// connects. If binding fails, it falls back to port 1.
static quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Returns the ActionError message from Open, or an empty string when Open succeeds. Other
// exception types pass through.
static QString driverFailure(TDbConnection &conn)
{
    try {
        conn.Open();
    } catch (const ActionError &e) {
        return e.message();
    }
    return QString();
}

void TestSqlServerConnection::closedPortFailsFast()
{
    std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
    conn->Params = {"DriverID=MSSQL", "Pooled=False", QStringLiteral("Server=127.0.0.1,%1").arg(closedPort()),
                    "Database=Parts", "User_Name=sa", "Password=x;y}"};
    QElapsedTimer clock;
    clock.start();
    const QString error = driverFailure(*conn);
    // Under 5000 ms: a refused connection must fail without waiting out the login timeout.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains("FreeTDS"), qPrintable(error));
    QVERIFY(!conn->Connected());
}

void TestSqlServerConnection::silentServerFailsAfterLoginTimeout()
{
    // The kernel completes the TCP handshake for a listening socket even though nothing
    // ever reads or answers: the driver must give up after the login time-out.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // The 2-second login timeout bounds the wait. At least 1500 ms shows the driver really waited,
    // and under 12000 ms shows it gave up.
    SetSqlServerLoginTimeoutSeconds(2);
    std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
    conn->Params = {"DriverID=MSSQL", "Pooled=False", QStringLiteral("Server=127.0.0.1,%1").arg(silent.serverPort()),
                    "Database=Parts", "User_Name=sa", "Password=x"};
    QElapsedTimer clock;
    clock.start();
    const QString error = driverFailure(*conn);
    const qint64 elapsed = clock.elapsed();
    // Setting 0 brings back the default, as the last check confirms. This happens before the
    // checks, so a failing check cannot leave the 2-second value behind.
    SetSqlServerLoginTimeoutSeconds(0);
    QVERIFY2(error.contains("FreeTDS"), qPrintable(error));
    QVERIFY2(elapsed >= 1500 && elapsed < 12000, qPrintable(QString::number(elapsed)));
    QVERIFY(!conn->Connected());
    QCOMPARE(SqlServerLoginTimeoutSeconds(), DefaultSqlServerLoginTimeoutSeconds);
}

void TestSqlServerConnection::queryOnClosedConnectionThrows()
{
    std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
    // A connection that was never opened must throw ActionError from both Query and Execute.
    QVERIFY_THROWS_EXCEPTION(ActionError, conn->Query(QStringLiteral("SELECT 1")));
    QVERIFY_THROWS_EXCEPTION(ActionError, conn->Execute(QStringLiteral("UPDATE t SET a = 1")));
}

QTEST_GUILESS_MAIN(TestSqlServerConnection)
#include "tst_sqlserver_connection.moc"
