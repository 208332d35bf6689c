#include "OdbcMarker.h"
#include "TestSupport.h"
#include "uDbConnection.h"
#include "uErrors.h"
#include "uSqlServerConnection.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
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

#include <sys/resource.h>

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

    // A test that ends early leaves it waiting for a client: one that hangs up at once ends it.
    ~LoginRecorder() override
    {
        if (isRunning()) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            socket.waitForConnected(5000);
            socket.abort();
        }
        wait();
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
    void longestValueByNarrowedBytesIsNamed();
    void fileDsnLookAlikesAreRefused_data();
    void fileDsnLookAlikesAreRefused();
    void driverPathNamingAFileDsnIsRefused();
    void poolingOverrunsTheDriverManager_data();
    void poolingOverrunsTheDriverManager();
    void longStringsAreRefusedWhateverThePooling_data();
    void longStringsAreRefusedWhateverThePooling();
    void longestAcceptedStringReachesTheServerWhole_data();
    void longestAcceptedStringReachesTheServerWhole();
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
    // as long as they may be, one at a time: all three together narrow to more than the string holds
    QTest::newRow("128 units: login") << QString(127, QChar(u'\u4e3b')) + "}" << "pw" << "Parts";
    QTest::newRow("128 units: password") << "sa" << QStringLiteral(u"\U0001F47D").repeated(64) << "Parts";
    QTest::newRow("128 units: database") << "sa" << "pw" << QString(128, QChar(u'\u4e00'));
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
    const qsizetype room =
        MaxOdbcConnectionStringBytes - OdbcNarrowedLength(OdbcConnectionString(params, SqlServerOdbcDriver()));
    const QString server = name + QString(room - name.size() - end.size(), QChar(u'a')) + end;
    params = withValue(params, "Server", server);
    QCOMPARE(OdbcNarrowedLength(OdbcConnectionString(params, SqlServerOdbcDriver())), MaxOdbcConnectionStringBytes);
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
    // The server's address has no limit of its own, only the string's, counted in the bytes the
    // driver manager may narrow it to.
    const QStringList base = {"DriverID=MSSQL", "Pooled=False", "Server=s", "Database=d", "User_Name=u", "Password=p"};
    const qsizetype room =
        MaxOdbcConnectionStringBytes - OdbcNarrowedLength(OdbcConnectionString(base, SqlServerOdbcDriver())) + 1;
    const QString tooLong = QStringLiteral("数据库地址太长，无法传给数据库驱动！");
    QTest::newRow("Server: one byte more than the string holds") << "Server" << QString(room + 1, QChar(u'x')) << tooLong;
    QTest::newRow("Server: 1,500 letters") << "Server" << QString(1500, QChar(u'x')) << tooLong;
    QTest::newRow("Server: a surrogate pair over the edge")
        << "Server" << QString(room - 7, QChar(u'x')) + emoji << tooLong;
    QTest::newRow("Server: non-ASCII, one byte over")
        << "Server" << QString(room / 4, QChar(u'\u4e00')) + QString(room % 4 + 1, QChar(u'x')) << tooLong;
    QTest::newRow("Server: non-ASCII, far fewer units than bytes")
        << "Server" << QString(room / 3, QChar(u'\u6570')) << tooLong;
    QTest::newRow("Server: letters, as long as the string holds") << "Server" << QString(room, QChar(u'x')) << QString();
    QTest::newRow("Server: non-ASCII, as long as the string holds")
        << "Server" << QString(room / 4, QChar(u'\u4e00')) + QString(room % 4, QChar(u'x')) << QString();
    QTest::newRow("Server: a surrogate pair at the edge")
        << "Server" << QString(room - 8, QChar(u'x')) + emoji << QString();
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

// The longest value by the bytes it may narrow to is the one named, not the one of most units.
void TestSqlServerConnection::longestValueByNarrowedBytesIsNamed()
{
    const QStringList params = {"DriverID=MSSQL",
                                "Pooled=False",
                                "Server=" + QString(300, QChar(u's')),
                                "Database=" + QString(128, QChar(u'\u914d')),
                                "User_Name=" + QString(100, QChar(u'\u7ecf')),
                                "Password=pw"};
    QString refusedKey;
    QCOMPARE(OdbcParamsRefusal(params, &refusedKey), QStringLiteral("数据库名称太长，无法传给数据库驱动！"));
    QCOMPARE(refusedKey, QStringLiteral("Database"));
}

// Qt's ODBC driver would hand a string that holds ".dsn" over as the name of a file DSN, and
// the driver manager would fail without reaching FreeTDS: such a value is refused before any
// connect, in any letter case. Near misses go to FreeTDS, which meets the closed port.
void TestSqlServerConnection::fileDsnLookAlikesAreRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal");
    const struct
    {
        const char *key, *field;
    } fields[] = {{"Server", "数据库地址"},
                  {"Database", "数据库名称"},
                  {"User_Name", "数据库用户"},
                  {"Password", "数据库密码"}};
    for (const auto &f : fields) {
        const QString refusal = QString::fromUtf8(f.field) + "不能含有“.dsn”（不分大小写）！";
        QTest::addRow("%s: x.dsn", f.key) << f.key << "x.dsn" << refusal;
        QTest::addRow("%s: X.DSN", f.key) << f.key << "X.DSN" << refusal;
        QTest::addRow("%s: inside, mixed case", f.key) << f.key << "a.DsN.b" << refusal;
        QTest::addRow("%s: long s", f.key) << f.key << QStringLiteral(u"x.d\u017Fn") << refusal;
        QTest::addRow("%s: dsn without the dot", f.key) << f.key << "xdsn" << QString();
        QTest::addRow("%s: .ds n", f.key) << f.key << ".ds n" << QString();
    }
}

void TestSqlServerConnection::fileDsnLookAlikesAreRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    const QString server = QStringLiteral("127.0.0.1,%1").arg(ClosedLocalPort());
    const QStringList params =
        withValue({"DriverID=MSSQL", "Pooled=False", "Server=" + server, "Database=d", "User_Name=sa", "Password=pw"},
                  key, key == "Server" ? server + value : value);
    QString refusedKey;
    QCOMPARE(OdbcParamsRefusal(params, &refusedKey), refusal);
    if (!refusal.isEmpty())
        QCOMPARE(refusedKey, key);
    SetSqlServerLoginTimeoutSeconds(2);
    std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
    conn->Params = params;
    const QString error = driverFailure(*conn);
    SetSqlServerLoginTimeoutSeconds(0);
    if (refusal.isEmpty())
        QVERIFY2(error.contains("FreeTDS"), qPrintable(error));
    else
        QCOMPARE(error, refusal);
}

// The same for the driver's own path, which the program finds and the dealer does not type.
void TestSqlServerConnection::driverPathNamingAFileDsnIsRefused()
{
    const QStringList params = {"DriverID=MSSQL", "Pooled=False", "Server=s", "Database=d", "User_Name=sa", "Password=pw"};
    QVERIFY_THROWS_EXCEPTION(ActionError, OdbcConnectionString(params, TOdbcDriver{"/opt/odbc.DSN/libtdsodbc.so", true}));
    QCOMPARE(OdbcConnectionString(params, TOdbcDriver{"/opt/odbc.ds/libtdsodbc.so", true}).left(36),
             QStringLiteral("Driver={/opt/odbc.ds/libtdsodbc.so};"));
}

namespace {

// This executable run as a program of its own (see main): unixODBC reads where its
// odbcinst.ini lies once in a process, so each pooling setting gets a process of its own.
constexpr char ChildFlag[] = "--odbc-child";

struct TChildRun
{
    bool lived = false;
    QString output;
    QString errors;
};

// Runs the child with `lines` on its input, in a UTF-8 locale and with an odbcinst.ini of its
// own that switches connection pooling on or off and registers FreeTDS.
TChildRun runChild(const char *mode, bool pooling, const QStringList &lines)
{
    TChildRun run;
    QTemporaryDir dir;
    QFile ini(dir.filePath("odbcinst.ini"));
    if (!ini.open(QIODevice::WriteOnly)) {
        run.errors = ini.errorString();
        return run;
    }
    ini.write(QStringLiteral("[ODBC]\nPooling=%1\n\n[FreeTDS]\nDriver=%2\n")
                  .arg(pooling ? "Yes" : "No", SqlServerOdbcDriver().driver)
                  .toUtf8());
    ini.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ODBCSYSINI", dir.path());
    env.remove("ODBCINSTINI");
    env.remove("TDSDUMP");
    env.insert("LC_ALL", "C.UTF-8");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {ChildFlag, mode});
    child.write(lines.join('\n').toUtf8());
    child.closeWriteChannel();
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        run.errors = QStringLiteral("hung");
        return run;
    }
    run.lived = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    run.output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    run.errors = QString::fromUtf8(child.readAllStandardError()).right(2000);
    return run;
}

// The child's side: "connect" opens the SQL Server connection with the parameters read, one a
// line; "raw" hands the line read to Qt's ODBC driver as it stands. Prints the error.
int childMain(int argc, char *argv[])
{
    const rlimit noCore{0, 0}; // an overrun is expected of "raw"
    setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
    QString error;
    if (qstrcmp(argv[2], "raw") == 0) {
        const QString name = QStringLiteral("raw");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
            db.setDatabaseName(lines.first());
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=2"));
            if (!db.open())
                error = db.lastError().text();
        }
        QSqlDatabase::removeDatabase(name);
    } else {
        SetSqlServerLoginTimeoutSeconds(3);
        std::unique_ptr<TDbConnection> conn = CreateSqlServerConnection();
        conn->Params = lines;
        error = driverFailure(*conn);
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 2;
    out.write(error.toUtf8() + '\n');
    return 0;
}

} // namespace

// The odbcinst.ini of the children is the one unixODBC reads: with pooling on, a string that
// narrows to 1,500 bytes, handed to Qt's ODBC driver unchecked, aborts the process before any
// driver loads; with pooling off it reaches FreeTDS.
void TestSqlServerConnection::poolingOverrunsTheDriverManager_data()
{
    QTest::addColumn<bool>("pooling");
    QTest::addColumn<QString>("padding");
    QTest::newRow("pooling on, letters") << true << QString(1500, QChar(u'x'));
    QTest::newRow("pooling on, non-ASCII") << true << QString(500, QChar(u'\u6570'));
    QTest::newRow("pooling off, letters") << false << QString(1500, QChar(u'x'));
    QTest::newRow("pooling off, non-ASCII") << false << QString(500, QChar(u'\u6570'));
}

void TestSqlServerConnection::poolingOverrunsTheDriverManager()
{
    QFETCH(bool, pooling);
    QFETCH(QString, padding);
    const QString raw = QStringLiteral(u"Driver={%1};\u0100=;Server={%2};Database={d};UID={u};PWD={p}")
                            .arg(SqlServerOdbcDriver().driver, padding);
    const TChildRun run = runChild("raw", pooling, {raw});
    if (pooling) {
        QVERIFY2(!run.lived, qPrintable(run.output));
        QVERIFY2(run.errors.contains("buffer overflow detected"), qPrintable(run.errors));
    } else {
        QVERIFY2(run.lived, qPrintable(run.errors));
        QVERIFY2(run.output.contains("FreeTDS"), qPrintable(run.output));
    }
}

// Such a string is refused before the driver manager sees it, whether pooling is on or off,
// and the program goes on.
void TestSqlServerConnection::longStringsAreRefusedWhateverThePooling_data()
{
    QTest::addColumn<bool>("pooling");
    QTest::addColumn<QString>("server");
    for (bool pooling : {true, false}) {
        const char *name = pooling ? "pooling on" : "pooling off";
        QTest::addRow("%s, address of 1,500 letters", name) << pooling << QString(1500, QChar(u'x'));
        QTest::addRow("%s, address of 500 Chinese characters", name) << pooling << QString(500, QChar(u'\u6570'));
    }
}

void TestSqlServerConnection::longStringsAreRefusedWhateverThePooling()
{
    QFETCH(bool, pooling);
    QFETCH(QString, server);
    const TChildRun run =
        runChild("connect", pooling,
                 {"DriverID=MSSQL", "Pooled=False", "Server=" + server, "Database=d", "User_Name=sa", "Password=pw"});
    QVERIFY2(run.lived, qPrintable(run.errors));
    QCOMPARE(run.output, QStringLiteral("数据库地址太长，无法传给数据库驱动！"));
}

// The longest string the box lets through: the address "127.0.0.1,<port>" is padded with
// zeros before the port, which FreeTDS reads as a number, up to the last byte allowed.
void TestSqlServerConnection::longestAcceptedStringReachesTheServerWhole_data()
{
    QTest::addColumn<bool>("pooling");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    for (bool pooling : {true, false}) {
        const char *name = pooling ? "pooling on" : "pooling off";
        QTest::addRow("%s, letters", name) << pooling << "sa" << "secret;x={y" << "Parts";
        QTest::addRow("%s, non-ASCII", name)
            << pooling << QString(60, QChar(u'\u7ecf')) << QStringLiteral(u"密码;={") << QString(128, QChar(u'\u914d'));
    }
}

void TestSqlServerConnection::longestAcceptedStringReachesTheServerWhole()
{
    QFETCH(bool, pooling);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    LoginRecorder server;
    server.acceptMs = 30000; // the child starts first
    server.startListening();
    const QString port = QString::number(server.port);
    QStringList params = {"DriverID=MSSQL",       "Pooled=False",      "Server=127.0.0.1," + port,
                          "Database=" + database, "User_Name=" + user, "Password=" + password};
    const qsizetype room =
        MaxOdbcConnectionStringBytes - OdbcNarrowedLength(OdbcConnectionString(params, SqlServerOdbcDriver()));
    QVERIFY(room > 0);
    params = withValue(params, "Server", "127.0.0.1," + QString(room, QChar(u'0')) + port);
    QCOMPARE(OdbcNarrowedLength(OdbcConnectionString(params, SqlServerOdbcDriver())), MaxOdbcConnectionStringBytes);
    const QString oneMore =
        OdbcParamsRefusal(withValue(params, "Server", "127.0.0.1," + QString(room + 1, QChar(u'0')) + port));
    QVERIFY2(oneMore.endsWith(QStringLiteral("太长，无法传给数据库驱动！")), qPrintable(oneMore));

    const TChildRun run = runChild("connect", pooling, params);
    QVERIFY2(run.lived, qPrintable(run.errors));
    QVERIFY2(run.output.contains("FreeTDS"), qPrintable(run.output));
    QVERIFY(server.wait(40000));
    QCOMPARE(server.user, user);
    QCOMPARE(server.password, password);
    QCOMPARE(server.database, database);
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

int main(int argc, char *argv[])
{
    if (argc > 2 && qstrcmp(argv[1], ChildFlag) == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestSqlServerConnection test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sqlserver_connection.moc"
