#include "OdbcMarker.h"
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
#include <QScopeGuard>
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

    // One message, which a long login spreads over several packets: up to the packet that
    // carries the end-of-message status.
    static QByteArray readPacket(QTcpSocket *socket)
    {
        QByteArray data, message;
        for (;;) {
            while (data.size() < 8 || data.size() < ((uchar(data[2]) << 8) | uchar(data[3]))) {
                if (!socket->waitForReadyRead(5000))
                    return {};
                data += socket->readAll();
            }
            const int length = (uchar(data[2]) << 8) | uchar(data[3]);
            if (length < 8)
                return {};
            message += data.mid(8, length - 8);
            const bool last = uchar(data[1]) & 0x01;
            data.remove(0, length);
            if (last)
                return message;
        }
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
    void initTestCase();
    void openAwayFromTheUiThread();
    void failedOpenRemovesTheName();
    void connectionString_data();
    void connectionString();
    void valuesTheStringCannotCarry_data();
    void valuesTheStringCannotCarry();
    void freeTdsDriverIsFoundByPath();
    void closedPortFailsFast();
    void silentServerFailsAfterLoginTimeout();
    void queryOnClosedConnectionThrows();
    void loginValuesReachTheServerIntact_data();
    void loginValuesReachTheServerIntact();
    void serverValueReachesTheDriverIntact();
    void noValueLoadsALibrary_data();
    void noValueLoadsALibrary();
    void noLookAlikeLoadsALibrary_data();
    void noLookAlikeLoadsALibrary();
    void lookAlikesReachTheServerWhole_data();
    void lookAlikesReachTheServerWhole();
    void tooLongValuesAreRefused_data();
    void tooLongValuesAreRefused();
    // last: once loaded, the library stays in the process
    void markerLibraryShowsALoad();
};

void TestSqlServerConnection::initTestCase()
{
    OdbcMarker::Arm();
}

// The connection parameters with the value of `key` replaced.
static QStringList withValue(QStringList params, const QString &key, const QString &value)
{
    for (QString &p : params)
        if (p.startsWith(key + '='))
            p = key + '=' + value;
    return params;
}

void TestSqlServerConnection::connectionString_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("freeTds");
    QTest::addColumn<QString>("expected");

    const QString drv = QStringLiteral(u"Driver={/lib/odbc/libtdsodbc.so};\u0100=;");
    const QString tail = QStringLiteral(";ClientCharset=UTF-8;TDS_Version=7.4");
    const QStringList head = {"DriverID=MSSQL", "Pooled=False"};
    QTest::newRow("sql login") << head + QStringList{"Server=10.0.0.5", "Database=Parts", "User_Name=sa", "Password=secret"}
                               << true << drv + "Server={10.0.0.5};Database={Parts};UID={sa};PWD={secret}" + tail;
    QTest::newRow("windows authentication")
        << head + QStringList{"Server=HOST\\SQLEXPRESS", "Database=Parts", "OSAuthent=Yes"} << true
        << drv + "Server={HOST\\SQLEXPRESS};Database={Parts};Trusted_Connection=Yes" + tail;
    QTest::newRow("; = { braced")
        << head + QStringList{"Server=db,1433", "Database=A;B", "User_Name=u{x", "Password=p;Trusted_Connection=Yes;{"}
        << true << drv + "Server={db,1433};Database={A;B};UID={u{x};PWD={p;Trusted_Connection=Yes;{}" + tail;
    QTest::newRow("} bare")
        << head + QStringList{"Server=db}", "Database=}x", "User_Name=u}x", "Password=a}b=c{d}"} << true
        << drv + "Server=db};Database=}x;UID=u}x;PWD=a}b=c{d}" + tail;
    QTest::newRow("empty password") << head + QStringList{"Server=s", "Database=d", "User_Name=sa", "Password="}
                                    << true << drv + "Server={s};Database={d};UID={sa};PWD={}" + tail;
    QTest::newRow("equals sign in a value")
        << head + QStringList{"Server=s", "Database=d", "User_Name=sa", "Password=a=b"} << true
        << drv + "Server={s};Database={d};UID={sa};PWD={a=b}" + tail;
    QTest::newRow("registered driver name, no FreeTDS options")
        << head + QStringList{"Server=s", "Database=d", "User_Name=sa", "Password=x}"} << false
        << QString("Driver={SQL Server};Server={s};Database={d};UID={sa};PWD=x}");
}

void TestSqlServerConnection::connectionString()
{
    QFETCH(QStringList, params);
    QFETCH(bool, freeTds);
    QFETCH(QString, expected);
    const TOdbcDriver driver{freeTds ? QStringLiteral("/lib/odbc/libtdsodbc.so") : QStringLiteral("SQL Server"), freeTds};
    QCOMPARE(OdbcParamsRefusal(params), QString());
    QCOMPARE(OdbcConnectionString(params, driver), expected);
}

// A "}" that would have to stand inside braces: the driver manager would end the value there.
void TestSqlServerConnection::valuesTheStringCannotCarry_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");
    QTest::newRow("server: } and ;") << "Server" << "127.0.0.1} ;Driver={/tmp/x.so" << "数据库地址";
    QTest::newRow("database: }; ") << "Database" << "d};Driver={/tmp/x.so}" << "数据库名称";
    QTest::newRow("login: { first, } later") << "User_Name" << "{u}Driver=/tmp/x.so" << "数据库用户";
    QTest::newRow("password: } and ;") << "Password" << "p}x;Driver={/tmp/x.so}" << "数据库密码";
    QTest::newRow("password: braced whole") << "Password" << "{p}" << "数据库密码";
}

void TestSqlServerConnection::valuesTheStringCannotCarry()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, field);
    const QStringList params = withValue(
        {"DriverID=MSSQL", "Pooled=False", "Server=s", "Database=d", "User_Name=sa", "Password=pw"}, key, value);
    QString refusedKey;
    const QString refusal = OdbcParamsRefusal(params, &refusedKey);
    QCOMPARE(refusal, field + "含有字符“}”时，不能同时含有字符“;”，也不能以字符“{”开头！");
    QCOMPARE(refusedKey, key);
    QVERIFY(!OdbcValue(value));
    try {
        OdbcConnectionString(params, SqlServerOdbcDriver());
        QFAIL("no refusal");
    } catch (const ActionError &e) {
        QCOMPARE(e.message(), refusal);
    }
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
                    "Database=Parts", "User_Name=sa", "Password=x;y={"};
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
    QTest::newRow("; = { in every value") << "u;i=d{" << "p;w=d{UID=x;" << "Db;x={y";
    QTest::newRow("} without ;") << "sa}" << "}p=w{d}}" << "x}y";
    QTest::newRow("non-ASCII") << "经销商" << "密码;={" << "配件库";
    // as long as they may be
    QTest::newRow("128 units each") << QString(127, QChar(u'\u4e3b')) + "}" << QStringLiteral(u"\U0001F47D").repeated(64)
                                    << QString(128, QChar(u'\u4e00'));
}

void TestSqlServerConnection::loginValuesReachTheServerIntact()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    LoginRecorder server;
    server.startListening();
    SetSqlServerLoginTimeoutSeconds(3);
    std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
    conn->Params = {"DriverID=MSSQL", "Pooled=False", QStringLiteral("Server=127.0.0.1,%1").arg(server.port),
                    "Database=" + database, "User_Name=" + user, "Password=" + password};
    const QString error = driverFailure(*conn);
    SetSqlServerLoginTimeoutSeconds(0);
    QVERIFY(!error.isEmpty());
    QVERIFY(server.wait(10000));
    QCOMPARE(server.user, user);
    QCOMPARE(server.password, password);
    QCOMPARE(server.database, database);
}

// A server address is not sent in the login; the driver's own log names it when it cannot be
// found. (FreeTDS opens its log once in a process: no other test here asks for it.)
void TestSqlServerConnection::serverValueReachesTheDriverIntact()
{
    QTemporaryDir dir;
    const QString dump = dir.filePath("freetds.log");
    qputenv("TDSDUMP", QFile::encodeName(dump));
    const auto noDump = qScopeGuard([] { qunsetenv("TDSDUMP"); });
    // as long as the string can be handed over
    QStringList params = {"DriverID=MSSQL", "Pooled=False", "Server=", "Database=d", "User_Name=sa", "Password=pw"};
    const QString name = QStringLiteral("no-such-host;Database=x={y");
    const QString end = QStringLiteral(".invalid");
    const qsizetype room = MaxOdbcConnectionStringLength - OdbcConnectionString(params, SqlServerOdbcDriver()).size();
    const QString server = name + QString(room - name.size() - end.size(), QChar(u'a')) + end;
    params = withValue(params, "Server", server);
    QCOMPARE(OdbcConnectionString(params, SqlServerOdbcDriver()).size(), MaxOdbcConnectionStringLength);
    std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
    conn->Params = params;
    QVERIFY(!driverFailure(*conn).isEmpty());
    QFile log(dump);
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(dump));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains("Server " + server.toUtf8() + " not found"), text.right(2000).constData());
}

// Each login value in turn names the marker library as the driver, in every way a brace could
// end a value early: the driver manager never loads it, whether the value is refused before
// the connect or carried whole to the driver.
void TestSqlServerConnection::noValueLoadsALibrary_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QStringList forms = {"}Driver=%1", "} ;Driver={%1", "}};Driver={%1}", "}Driver={%1}", ";Driver={%1}",
                               "}DSN=x;Driver=%1"};
    for (const char *key : {"Server", "Database", "User_Name", "Password"})
        for (const QString &form : forms)
            QTest::addRow("%s %s", key, qPrintable(form.arg("lib"))) << key << form.arg(OdbcMarker::Library());
    QTest::newRow("Password {...}") << "Password" << "{x}Driver=" + OdbcMarker::Library();
}

void TestSqlServerConnection::noValueLoadsALibrary()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString server = QStringLiteral("127.0.0.1,%1").arg(ClosedLocalPort());
    const QStringList params =
        withValue({"DriverID=MSSQL", "Pooled=False", "Server=" + server, "Database=d", "User_Name=sa", "Password=pw"},
                  key, (key == "Server" ? server : QStringLiteral("x")) + value);
    SetSqlServerLoginTimeoutSeconds(2);
    std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
    conn->Params = params;
    const QString error = driverFailure(*conn);
    SetSqlServerLoginTimeoutSeconds(0);
    QVERIFY(!error.isEmpty());
    QVERIFY2(!OdbcMarker::Loaded(), qPrintable(error));
    QVERIFY2(!error.contains(OdbcMarker::Library()), qPrintable(error));
}

// Characters whose low byte is one of "}", ";", "=" or "{": the driver manager reads keywords
// from a copy of the string that keeps only that byte of each UTF-16 unit.
static QList<QChar> lookAlikes(char ascii)
{
    QList<QChar> chars;
    for (int high : {0x01, 0x02, 0x03, 0x04, 0x0f, 0x20, 0x30, 0x4e, 0x51, 0x5b, 0x62, 0x6c, 0x7f, 0x8c, 0x9f, 0xa0,
                     0xac, 0xc7, 0xe0, 0xf9, 0xff})
        chars << QChar(char16_t(high << 8 | uchar(ascii)));
    return chars;
}

// A value for each kind of look-alike that, read from the narrowed copy, ends its own value and
// names `lib` as the driver: a brace that closes, a ";" that ends a bare value, an "=" after
// "Driver", a "{" that opens a bare value. `c` stands for the look-alike.
static QString hostileForm(char ascii, const QString &c, const QString &lib)
{
    switch (ascii) {
    case '}':
        return c + ";Driver=" + lib + ";";
    case ';':
        return "x}" + c + "Driver=" + lib;
    case '=':
        return QStringLiteral(u"x\u517d;Driver") + c + lib + ";";
    default:
        return c + "x}Driver=" + lib;
    }
}

// Surrogate pairs and units whose low byte is 0 (which ends the narrowed copy) in the same forms.
static QList<std::pair<QString, QString>> otherHostileValues(const QString &lib)
{
    const QString alien = QStringLiteral(u"\U0001F47D"); // D83D DC7D: "=}"
    const QString bear = QStringLiteral(u"\U0001F43B");  // D83D DC3B: "=;"
    const QString tiger = QStringLiteral(u"\U0001F42F"); // D83D DC2F: "=/"
    const QString one = QStringLiteral(u"\u4e00");       // low byte 0
    return {{"surrogate closes the brace", alien + ";Driver=" + lib + ";"},
            {"surrogate ends a bare value", "x}" + bear + "Driver=" + lib},
            {"surrogate gives = and the path", QStringLiteral(u"x\u517d;Driver") + tiger + lib.mid(1) + ";"},
            {"low byte 0 before the look-alike", one + QStringLiteral(u"\u517d;Driver=") + lib + ";"},
            {"low byte 0 after the look-alike", QStringLiteral(u"\u517d;Driver=") + lib + ";" + one},
            {"low byte 0 between", QStringLiteral(u"\u517d") + one + ";Driver=" + lib + ";"}};
}

void TestSqlServerConnection::noLookAlikeLoadsALibrary_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QString lib = OdbcMarker::Library();
    for (const char *key : {"Server", "Database", "User_Name", "Password"}) {
        for (char ascii : {'}', ';', '=', '{'})
            for (const QChar c : lookAlikes(ascii))
                QTest::addRow("%s %c U+%04X", key, ascii, c.unicode()) << key << hostileForm(ascii, c, lib);
        for (const auto &[name, value] : otherHostileValues(lib))
            QTest::addRow("%s %s", key, qPrintable(name)) << key << value;
    }
}

// Each value stands whole in its field, so that a look-alike of "{" can open it; an address
// like that is not found.
void TestSqlServerConnection::noLookAlikeLoadsALibrary()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString server = QStringLiteral("127.0.0.1,%1").arg(ClosedLocalPort());
    SetSqlServerLoginTimeoutSeconds(2);
    std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
    conn->Params = withValue(
        {"DriverID=MSSQL", "Pooled=False", "Server=" + server, "Database=d", "User_Name=sa", "Password=pw"}, key, value);
    const QString error = driverFailure(*conn);
    SetSqlServerLoginTimeoutSeconds(0);
    QVERIFY(!error.isEmpty());
    QVERIFY2(!OdbcMarker::Loaded(), qPrintable(error));
}

void TestSqlServerConnection::lookAlikesReachTheServerWhole_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    const QString lib = OdbcMarker::Library();
    QTest::newRow("Chinese") << QStringLiteral(u"经销商一号") << QStringLiteral(u"兽医主丽一二") << QStringLiteral(u"配件库");
    QTest::newRow("Ž and Latin") << QStringLiteral(u"Žofia") << QStringLiteral(u"pŽ;Driver=x;") << QStringLiteral(u"ŻŽŻ}x");
    QTest::newRow("emoji") << QStringLiteral(u"\U0001F47D\U0001F43B") << QStringLiteral(u"\U0001F600\U0001F37B;x")
                           << QStringLiteral(u"\U0001F42F}");
    for (char ascii : {'}', ';', '=', '{'}) {
        const QList<QChar> chars = lookAlikes(ascii);
        QTest::addRow("look-alikes of %c", ascii)
            << hostileForm(ascii, chars.first(), lib) << hostileForm(ascii, chars.at(7), lib)
            << hostileForm(ascii, chars.last(), lib);
    }
    for (const auto &[name, value] : otherHostileValues(lib))
        QTest::addRow("%s", qPrintable(name)) << value << value << value;
}

// What the driver manager would have read apart reaches the server as the dealer typed it.
void TestSqlServerConnection::lookAlikesReachTheServerWhole()
{
    loginValuesReachTheServerIntact();
    QVERIFY(!OdbcMarker::Loaded());
}

void TestSqlServerConnection::tooLongValuesAreRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal");
    const QString emoji = QStringLiteral(u"\U0001F600");
    const struct
    {
        const char *key, *field;
    } capped[] = {{"Database", "数据库名称"}, {"User_Name", "数据库用户"}, {"Password", "数据库密码"}};
    for (const auto &f : capped) {
        const QString refusal = QString::fromUtf8(f.field) + "不能超过128个字符！";
        QTest::addRow("%s: 129 letters", f.key) << f.key << QString(129, QChar(u'x')) << refusal;
        QTest::addRow("%s: 64 emoji and a letter", f.key) << f.key << emoji.repeated(64) + "x" << refusal;
        QTest::addRow("%s: 128 letters", f.key) << f.key << QString(128, QChar(u'\u4e3b')) << QString();
        QTest::addRow("%s: 64 emoji", f.key) << f.key << emoji.repeated(64) << QString();
    }
    // The server's address has no limit of its own, only the string's.
    const QStringList base = {"DriverID=MSSQL", "Pooled=False", "Server=s", "Database=d", "User_Name=u", "Password=p"};
    const qsizetype room = MaxOdbcConnectionStringLength - OdbcConnectionString(base, SqlServerOdbcDriver()).size() + 1;
    const QString tooLong = QStringLiteral("数据库地址太长，无法传给数据库驱动！");
    QTest::newRow("Server: one unit more than the string holds") << "Server" << QString(room + 1, QChar(u'x')) << tooLong;
    QTest::newRow("Server: a surrogate pair over the edge")
        << "Server" << QString(room - 1, QChar(u'x')) + emoji << tooLong;
    QTest::newRow("Server: as long as the string holds") << "Server" << QString(room, QChar(u'\u4e00')) << QString();
}

// SQL Server takes no longer name, login or password, and FreeTDS cuts them without a word; a
// longer string the driver manager refuses. Such a value is refused by the box, before any
// connect.
void TestSqlServerConnection::tooLongValuesAreRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    const QStringList params =
        withValue({"DriverID=MSSQL", "Pooled=False", "Server=s", "Database=d", "User_Name=u", "Password=p"}, key, value);
    QString refusedKey;
    QCOMPARE(OdbcParamsRefusal(params, &refusedKey), refusal);
    if (refusal.isEmpty()) {
        QCOMPARE(OdbcConnectionString(params, SqlServerOdbcDriver()).contains(value), true);
        return;
    }
    QCOMPARE(refusedKey, key);
    try {
        OdbcConnectionString(params, SqlServerOdbcDriver());
        QFAIL("no refusal");
    } catch (const ActionError &e) {
        QCOMPARE(e.message(), refusal);
    }
}

// The library does leave its marker when a connection string names it as the driver.
void TestSqlServerConnection::markerLibraryShowsALoad()
{
    QVERIFY(!OdbcMarker::Loaded());
    const QString name = QStringLiteral("marker");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        db.setDatabaseName("Driver={" + OdbcMarker::Library() + "};Server={s}");
        QVERIFY(!db.open());
    }
    QSqlDatabase::removeDatabase(name);
    QVERIFY(OdbcMarker::Loaded());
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
