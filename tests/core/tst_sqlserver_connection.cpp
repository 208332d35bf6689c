#include "TestSupport.h"
#include "uDbConnection.h"
#include "uErrors.h"
#include "uSqlServerConnection.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QFileInfo>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

namespace {

// Plays the first steps of a SQL Server login in its own thread (the driver connects
// synchronously in the test's thread): answers the pre-login without encryption, reads the
// login packet, decodes login name, password and database, and hangs up.
class LoginRecorder : public QThread
{
public:
    QString user, password, database;
    quint16 port = 0;
    int acceptMs = 8000;

    void startListening()
    {
        start();
        m_ready.acquire();
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        m_ready.release();
        if (!server.waitForNewConnection(acceptMs))
            return;
        QTcpSocket *socket = server.nextPendingConnection();
        if (readPacket(socket).isEmpty())
            return;
        const QByteArray payload = QByteArray::fromHex("00000b0006" "01001100" "01" "ff" "0f0007d00000" "02");
        QByteArray reply = QByteArray::fromHex("0401") + bigEndian16(8 + payload.size()) + QByteArray::fromHex("00000100");
        socket->write(reply + payload);
        socket->waitForBytesWritten(2000);
        const QByteArray login = readPacket(socket);
        if (login.size() < 94)
            return;
        user = field(login, 40);
        password = decodePassword(field(login, 44, true));
        database = field(login, 68);
        socket->close();
    }

private:
    static QByteArray bigEndian16(int v) { return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v & 0xff)); }

    static QByteArray readPacket(QTcpSocket *socket)
    {
        QByteArray data;
        while (data.size() < 8 || data.size() < ((uchar(data[2]) << 8) | uchar(data[3]))) {
            if (!socket->waitForReadyRead(5000))
                return {};
            data += socket->readAll();
        }
        return data.mid(8);
    }

    static QString field(const QByteArray &login, int at, bool raw = false)
    {
        const int offset = uchar(login[at]) | (uchar(login[at + 1]) << 8);
        const int chars = uchar(login[at + 2]) | (uchar(login[at + 3]) << 8);
        const QByteArray bytes = login.mid(offset, chars * 2);
        if (raw)
            return QString::fromLatin1(bytes.toHex());
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), chars);
    }

    static QString decodePassword(const QString &hex)
    {
        QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        for (char &c : bytes) {
            const uchar b = uchar(c) ^ 0xA5;
            c = char(((b & 0x0f) << 4) | (b >> 4));
        }
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    }

    QSemaphore m_ready;
};

} // namespace

class TestSqlServerConnection : public QObject
{
    Q_OBJECT
private slots:
    void openAwayFromTheUiThread();
    void failedOpenRemovesTheName();
    void connectionString_data();
    void connectionString();
    void valueTheOlderRuleCannotCarry();
    void freeTdsDriverIsFoundByPath();
    void closedPortFailsFast();
    void silentServerFailsAfterLoginTimeout();
    void queryOnClosedConnectionThrows();
    void loginValuesReachTheServerIntact_data();
    void loginValuesReachTheServerIntact();
};

void TestSqlServerConnection::connectionString_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("freeTds");
    QTest::addColumn<bool>("doubledBraces");
    QTest::addColumn<QString>("expected");

    const QString drv = QStringLiteral("Driver={/lib/odbc/libtdsodbc.so};");
    const QString tail = QStringLiteral(";ClientCharset=UTF-8;TDS_Version=7.4");
    const QStringList head = {"DriverID=MSSQL", "Pooled=False"};
    QTest::newRow("sql login") << head + QStringList{"Server=10.0.0.5", "Database=Parts", "User_Name=sa", "Password=secret"}
                               << true << true << drv + "Server={10.0.0.5};Database={Parts};UID={sa};PWD={secret}" + tail;
    QTest::newRow("windows authentication")
        << head + QStringList{"Server=HOST\\SQLEXPRESS", "Database=Parts", "OSAuthent=Yes"} << true << true
        << drv + "Server={HOST\\SQLEXPRESS};Database={Parts};Trusted_Connection=Yes" + tail;
    QTest::newRow("; and } doubled")
        << head + QStringList{"Server=db,1433", "Database=A;B", "User_Name=u}x", "Password=p;Trusted_Connection=Yes;}x}}"}
        << true << true
        << drv + "Server={db,1433};Database={A;B};UID={u}}x};PWD={p;Trusted_Connection=Yes;}}x}}}}}" + tail;
    QTest::newRow("; and } under the older FreeTDS rule")
        << head + QStringList{"Server=db", "Database=A;B", "User_Name=u}x", "Password=p;UID=x}}"} << true << false
        << drv + "Server={db};Database={A;B};UID={u}x};PWD={p;UID=x}}}" + tail;
    QTest::newRow("empty password") << head + QStringList{"Server=s", "Database=d", "User_Name=sa", "Password="}
                                    << true << true << drv + "Server={s};Database={d};UID={sa};PWD={}" + tail;
    QTest::newRow("equals sign in a value")
        << head + QStringList{"Server=s", "Database=d", "User_Name=sa", "Password=a=b"} << true << true
        << drv + "Server={s};Database={d};UID={sa};PWD={a=b}" + tail;
    QTest::newRow("registered driver name, no FreeTDS options")
        << head + QStringList{"Server=s", "Database=d", "User_Name=sa", "Password=x}"} << false << true
        << QString("Driver={SQL Server};Server={s};Database={d};UID={sa};PWD={x}}}");
}

void TestSqlServerConnection::connectionString()
{
    QFETCH(QStringList, params);
    QFETCH(bool, freeTds);
    QFETCH(bool, doubledBraces);
    QFETCH(QString, expected);
    const TOdbcDriver driver{freeTds ? QStringLiteral("/lib/odbc/libtdsodbc.so") : QStringLiteral("SQL Server"), freeTds,
                             doubledBraces};
    QCOMPARE(OdbcConnectionString(params, driver), expected);
}

void TestSqlServerConnection::valueTheOlderRuleCannotCarry()
{
    const TOdbcDriver driver{QStringLiteral("/lib/odbc/libtdsodbc.so"), true, false};
    const QStringList params = {"DriverID=MSSQL", "Pooled=False", "Server=s", "Database=d", "User_Name=sa",
                                "Password=x};Trusted_Connection=Yes"};
    QVERIFY_THROWS_EXCEPTION(ActionError, OdbcConnectionString(params, driver));
    QVERIFY(OdbcConnectionString(params, TOdbcDriver{driver.driver, true, true}).contains("PWD={x}};Trusted"));
}

void TestSqlServerConnection::freeTdsDriverIsFoundByPath()
{
    const TOdbcDriver driver = SqlServerOdbcDriver();
    QVERIFY(driver.freeTds);
    QVERIFY2(QFileInfo(driver.driver).isAbsolute() && QFileInfo::exists(driver.driver), qPrintable(driver.driver));
    QVERIFY(driver.driver.endsWith("/odbc/libtdsodbc.so"));
}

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
    conn->Params = {"DriverID=MSSQL", "Pooled=False", QStringLiteral("Server=127.0.0.1,%1").arg(ClosedLocalPort()),
                    "Database=Parts", "User_Name=sa", "Password=x;y}"};
    QElapsedTimer clock;
    clock.start();
    const QString error = driverFailure(*conn);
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
    SetSqlServerLoginTimeoutSeconds(2);
    std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
    conn->Params = {"DriverID=MSSQL", "Pooled=False", QStringLiteral("Server=127.0.0.1,%1").arg(silent.serverPort()),
                    "Database=Parts", "User_Name=sa", "Password=x"};
    QElapsedTimer clock;
    clock.start();
    const QString error = driverFailure(*conn);
    const qint64 elapsed = clock.elapsed();
    SetSqlServerLoginTimeoutSeconds(0);
    QVERIFY2(error.contains("FreeTDS"), qPrintable(error));
    QVERIFY2(elapsed >= 1500 && elapsed < 12000, qPrintable(QString::number(elapsed)));
    QVERIFY(!conn->Connected());
    QCOMPARE(SqlServerLoginTimeoutSeconds(), DefaultSqlServerLoginTimeoutSeconds);
}

void TestSqlServerConnection::queryOnClosedConnectionThrows()
{
    std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
    QVERIFY_THROWS_EXCEPTION(ActionError, conn->Query(QStringLiteral("SELECT 1")));
    QVERIFY_THROWS_EXCEPTION(ActionError, conn->Execute(QStringLiteral("UPDATE t SET a = 1")));
}

void TestSqlServerConnection::loginValuesReachTheServerIntact_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::newRow("plain") << "sa" << "secret" << "Parts";
    QTest::newRow("; and } in the password") << "sa" << "p;w}d;UID=x" << "Parts";
    QTest::newRow("braces everywhere") << "u}{;" << "}}" << "Db;}";
    QTest::newRow("closing brace last") << "sa}" << "ab}" << "x";
    QTest::newRow("}; in the password") << "sa" << "a};Trusted_Connection=Yes;b" << "x";
    QTest::newRow("non-ASCII") << "经销商" << "密码;}" << "配件库";
}

void TestSqlServerConnection::loginValuesReachTheServerIntact()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    // The older FreeTDS rule cannot carry "};": the connect must fail before anything is sent.
    const bool refused = !SqlServerOdbcDriver().doubledBraces && password.contains("};");
    LoginRecorder server;
    server.acceptMs = refused ? 1000 : 8000;
    server.startListening();
    SetSqlServerLoginTimeoutSeconds(3);
    std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
    conn->Params = {"DriverID=MSSQL", "Pooled=False", QStringLiteral("Server=127.0.0.1,%1").arg(server.port),
                    "Database=" + database, "User_Name=" + user, "Password=" + password};
    const QString error = driverFailure(*conn);
    SetSqlServerLoginTimeoutSeconds(0);
    QVERIFY(!error.isEmpty());
    QVERIFY(server.wait(10000));
    if (refused) {
        QVERIFY(server.user.isEmpty() && server.password.isEmpty());
        return;
    }
    QCOMPARE(server.user, user);
    QCOMPARE(server.password, password);
    QCOMPARE(server.database, database);
}

// The driver's open runs on a worker while the UI thread's loop turns; the connection then
// belongs to the UI thread (shown here with SQLite, whose driver takes the same road).
void TestSqlServerConnection::openAwayFromTheUiThread()
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("away");
    int ticks = 0;
    QTimer life;
    life.setInterval(20);
    connect(&life, &QTimer::timeout, this, [&] { ++ticks; });
    life.start();
    QThread *openedIn = nullptr;
    const QString error = AddAndOpenDatabase(QStringLiteral("QSQLITE"), name, [&](QSqlDatabase &db) {
        openedIn = QThread::currentThread();
        db.setDatabaseName(dir.filePath(QStringLiteral("a.db")));
        QThread::msleep(400); // a slow login
    });
    life.stop();
    QCOMPARE(error, QString());
    QVERIFY(openedIn && openedIn != QThread::currentThread());
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QVERIFY(db.isValid() && db.isOpen());
        QCOMPARE(db.driver()->thread(), QThread::currentThread());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("create table t(x int)")));
        QVERIFY(q.exec(QStringLiteral("insert into t values (7)")));
        QVERIFY(q.exec(QStringLiteral("select x from t")) && q.next());
        QCOMPARE(q.value(0).toInt(), 7);
    }
    QSqlDatabase::removeDatabase(name);
}

void TestSqlServerConnection::failedOpenRemovesTheName()
{
    const QString name = QStringLiteral("fails");
    const QString error = AddAndOpenDatabase(QStringLiteral("QSQLITE"), name, [](QSqlDatabase &db) {
        db.setDatabaseName(QStringLiteral("/nonexistent-folder/x/y.db"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    });
    QVERIFY(!error.isEmpty());
    QVERIFY(!QSqlDatabase::contains(name));
}

QTEST_GUILESS_MAIN(TestSqlServerConnection)
#include "tst_sqlserver_connection.moc"
