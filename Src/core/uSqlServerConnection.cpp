/*
 * Opens and runs SQL Server connections through Qt's ODBC driver and builds the ODBC connection
 * string they use. OdbcConnectionString and OdbcParamsRefusal share checkedConnectionString, which
 * checks each login value the dealer entered, assembles the string and measures it against the
 * driver manager's buffer. SqlServerConnection::Open builds that string, applies the process-wide
 * login timeout and hands the open to AddAndOpenDatabase, which may run it on a worker thread
 * while the UI thread waits. Query and Execute go through run, which refuses a closed connection
 * and raises ActionError on any driver error.
 */
#include "uSqlServerConnection.h"

#include "uDbConnection.h"
#include "uErrors.h"
#include "uSynchronousWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A function-local static holds the timeout shared by SqlServerLoginTimeoutSeconds and its setter.
// It starts at the default until something sets it.
int &loginTimeout()
{
    static int seconds = DefaultSqlServerLoginTimeoutSeconds;
    return seconds;
}

// Searches /usr/lib, /usr/local/lib and /usr/lib64, in that order. Within each root it tries
// odbc/libtdsodbc.so, then libtdsodbc.so, then odbc/libtdsodbc.so inside every subdirectory in
// name order, and takes the first file that exists.
QString findFreeTdsLibrary()
{
    const QStringList roots = {QStringLiteral("/usr/lib"), QStringLiteral("/usr/local/lib"),
                               QStringLiteral("/usr/lib64")};
    for (const QString &root : roots) {
        const QStringList candidates = {root + QStringLiteral("/odbc/libtdsodbc.so"),
                                        root + QStringLiteral("/libtdsodbc.so")};
        for (const QString &c : candidates)
            if (QFileInfo::exists(c))
                return c;
        const QStringList arches = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &arch : arches) {
            const QString c = root + QLatin1Char('/') + arch + QStringLiteral("/odbc/libtdsodbc.so");
            if (QFileInfo::exists(c))
                return c;
        }
    }
    // When no file is found, the bare library name is used as the driver.
    return QStringLiteral("libtdsodbc.so");
}

QString dbError(const QSqlError &e)
{
    QString text = e.text().trimmed();
    // Falls back to a fixed text, so an ActionError never carries an empty message.
    return text.isEmpty() ? QStringLiteral("SQL Server error") : text;
}

class SqlServerConnection : public TDbConnection
{
public:
    // Each instance registers under its own UUID-based connection name, so several connections
    // never share one Qt connection entry.
    SqlServerConnection() : m_name(QStringLiteral("mssql-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}
    ~SqlServerConnection() override { Close(); }

    void Open() override
    {
        // Closing first lets Open be called again on an open connection: the old entry is removed
        // before a new one is added under the same name.
        Close();
        // The string is built before anything is registered, so a refused value throws here
        // without leaving a connection entry behind.
        const QString connectionString = OdbcConnectionString(Params, SqlServerOdbcDriver());
        const int timeout = SqlServerLoginTimeoutSeconds();
        const QString error =
            AddAndOpenDatabase(QStringLiteral("QODBC"), m_name, [&connectionString, timeout](QSqlDatabase &db) {
                db.setDatabaseName(connectionString);
                db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeout));
                // High precision makes numeric columns arrive as exact text rather than as
                // doubles.
                db.setNumericalPrecisionPolicy(QSql::HighPrecision);
            });
        if (error.isEmpty()) {
            m_open = true;
            return;
        }
        m_lastError = error;
        throw ActionError(m_lastError);
    }

    void Close() override
    {
        if (!QSqlDatabase::contains(m_name))
            return;
        {
            // The handle lives in its own block so that it is released before removeDatabase,
            // which expects no QSqlDatabase copy of the connection to remain.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
        m_open = false;
    }

    // Both the flag and the driver's own state must agree. A connection that the driver has
    // dropped reads as not connected, even though Open succeeded.
    bool Connected() const override { return m_open && QSqlDatabase::database(m_name, false).isOpen(); }

    TDbRows Query(const QString &sql) override
    {
        QSqlQuery q = run(sql);
        TDbRows rows;
        const QSqlRecord rec = q.record();
        // Column names are taken from the record before any row is fetched, so a query with no
        // rows still reports its columns.
        for (int i = 0; i < rec.count(); ++i)
            rows.columns << rec.fieldName(i);
        while (q.next()) {
            QVariantList row;
            row.reserve(rec.count());
            for (int i = 0; i < rec.count(); ++i)
                row << q.value(i);
            rows.rows << row;
        }
        // A fetch can fail partway through. The error is checked after the loop, so a partial
        // result is never returned as if it were complete.
        if (q.lastError().isValid())
            throw ActionError(dbError(q.lastError()));
        return rows;
    }

    int Execute(const QString &sql) override { return run(sql).numRowsAffected(); }

private:
    QSqlQuery run(const QString &sql)
    {
        if (!Connected())
            throw ActionError(QStringLiteral("SQL Server connection is not open"));
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        // Forward-only lets the driver stream rows without caching them; Query reads each row
        // once, in order.
        q.setForwardOnly(true);
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!q.exec(sql))
            throw ActionError(dbError(q.lastError()));
        return q;
    }

    QString m_name;
    QString m_lastError;
    bool m_open = false;
};

} // namespace

// On Windows the driver is a registered name and not FreeTDS. Elsewhere the library search runs
// once, and its result is cached in a static for every later call.
TOdbcDriver SqlServerOdbcDriver()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("SQL Server"), false};
#else
    static const TOdbcDriver driver{findFreeTdsLibrary(), true};
    return driver;
#endif
}

std::optional<QString> OdbcValue(const QString &value)
{
    // Brace quoting covers ';' and a leading '{': "a;b" becomes "{a;b}". A value with '}' can only
    // go bare: "a}b" stays as it is, while "a}b;c" or "{a}" yields nothing, because neither form
    // is read whole.
    if (!value.contains(QLatin1Char('}')))
        return QLatin1Char('{') + value + QLatin1Char('}');
    if (!value.contains(QLatin1Char(';')) && !value.startsWith(QLatin1Char('{')))
        return value;
    return std::nullopt;
}

qsizetype OdbcNarrowedLength(QStringView text)
{
    qsizetype bytes = 0;
    for (const QChar c : text)
        bytes += c.unicode() < 0x80 ? 1 : 4;
    return bytes;
}

namespace {

// Qt's ODBC driver puts "FILEDSN=" in front of a connection string that holds this, compared as
// it compares (so "ſ", which folds to "s", counts too).
bool namesAFileDsn(const QString &text)
{
    return text.contains(QLatin1String(".dsn"), Qt::CaseInsensitive);
}

struct TLoginField
{
    QLatin1String key;
    const char16_t *name;
    // UTF-16 units that reach the server whole; 0: only the string's own length limits it.
    qsizetype maxLength;
};

// In the order the connection dialog checks its entries. SQL Server names and passwords hold
// at most 128 characters, and FreeTDS cuts a longer one to that without a word.
constexpr TLoginField LoginFields[] = {{QLatin1String("Server"), u"数据库地址", 0},
                                       {QLatin1String("Database"), u"数据库名称", 128},
                                       {QLatin1String("User_Name"), u"数据库用户", 128},
                                       {QLatin1String("Password"), u"数据库密码", 128}};

// A parameter's key is the text before its first '=', compared ignoring case, so "server=db=1"
// gives "db=1". A parameter with no '=' matches by its whole text and gives an empty value. Only
// the first match counts, and `found` tells an absent key from an empty value.
QString paramValue(const QStringList &params, QLatin1String key, bool *found = nullptr)
{
    for (const QString &param : params) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if ((eq < 0 ? param : param.left(eq)).compare(key, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return eq < 0 ? QString() : param.mid(eq + 1);
        }
    }
    if (found)
        *found = false;
    return QString();
}

// The connection string, or the box that refuses the value it cannot carry (see
// OdbcParamsRefusal); `key` gets the refused value's key.
struct TCheckedString
{
    QString text;
    QString refusal;
};

// Works in two passes. First each login field that is present is checked on its own, in
// LoginFields order, and the first bad one is refused. Then the string is assembled; if it narrows
// to more than MaxOdbcConnectionStringBytes, the longest value carried in it is refused instead.
TCheckedString checkedConnectionString(const QStringList &params, const TOdbcDriver &driver, QString *key)
{
    const auto refuse = [key](const TLoginField &field, const QString &text) {
        if (key)
            *key = field.key;
        return TCheckedString{QString(), QString::fromUtf16(field.name) + text};
    };
    for (const TLoginField &field : LoginFields) {
        bool found = false;
        const QString value = paramValue(params, field.key, &found);
        // An absent field is not checked here and later adds no keyword.
        if (!found)
            continue;
        if (!OdbcValue(value))
            return refuse(field, QStringLiteral("含有字符“}”时，不能同时含有字符“;”，也不能以字符“{”开头！"));
        if (namesAFileDsn(value))
            return refuse(field, QStringLiteral("不能含有“.dsn”（不分大小写）！"));
        if (field.maxLength > 0 && value.size() > field.maxLength)
            return refuse(field, QStringLiteral("不能超过%1个字符！").arg(field.maxLength));
    }

    const auto carried = [](const QString &value) {
        const std::optional<QString> v = OdbcValue(value);
        if (!v || namesAFileDsn(value))
            throw ActionError(QStringLiteral("The ODBC driver's name cannot stand in a connection string."));
        return *v;
    };
    QStringList parts;
    parts << QStringLiteral("Driver=") + carried(driver.driver);
    if (driver.freeTds) {
        // unixODBC reads the keywords from a copy that keeps only the low byte of each UTF-16
        // unit, so 兽 (U+517D) reads as "}" and 主 (U+4E3B) as ";" there, while FreeTDS is handed
        // the real characters. A keyword whose name is U+0100 reads as a NUL in that copy, which
        // ends the driver manager's reading right after the driver: no value of the dealer's is
        // ever read by it. FreeTDS passes over a keyword it does not know.
        parts << QStringLiteral(u"\u0100=");
    }
    bool hasServer = false, hasDatabase = false, hasUser = false, hasPassword = false;
    const QString server = paramValue(params, QLatin1String("Server"), &hasServer);
    const QString database = paramValue(params, QLatin1String("Database"), &hasDatabase);
    const QString user = paramValue(params, QLatin1String("User_Name"), &hasUser);
    const QString password = paramValue(params, QLatin1String("Password"), &hasPassword);
    if (hasServer)
        parts << QStringLiteral("Server=") + carried(server);
    if (hasDatabase)
        parts << QStringLiteral("Database=") + carried(database);
    const bool osAuthent =
        paramValue(params, QLatin1String("OSAuthent")).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
    // Windows authentication replaces user and password, so those two are then neither written nor
    // counted when the string is too long. When only one of them is present, both keywords are
    // still written, the absent one as empty braces.
    if (osAuthent)
        parts << QStringLiteral("Trusted_Connection=Yes");
    else if (hasUser || hasPassword)
        parts << QStringLiteral("UID=") + carried(user) << QStringLiteral("PWD=") + carried(password);
    // Only the FreeTDS string names the client character set and the protocol version.
    if (driver.freeTds)
        parts << QStringLiteral("ClientCharset=UTF-8") << QStringLiteral("TDS_Version=7.4");
    const QString text = parts.join(QLatin1Char(';'));
    // Example: a string of 900 ASCII characters and 40 Chinese ones narrows to at most 900 + 160 =
    // 1060 bytes. That is over the 1023 limit, so a value is refused.
    if (OdbcNarrowedLength(text) <= MaxOdbcConnectionStringBytes)
        return {text, QString()};

    // The longest value is the one to shorten.
    const std::pair<const QString *, bool> values[] = {
        {&server, hasServer}, {&database, hasDatabase}, {&user, hasUser && !osAuthent}, {&password, hasPassword && !osAuthent}};
    // values[] follows the order of LoginFields, so the index found here picks the matching field
    // and message. On equal lengths the earlier field wins, because only a strictly longer value
    // replaces it.
    int longest = -1;
    qsizetype longestBytes = 0;
    for (int i = 0; i < 4; ++i) {
        if (!values[i].second)
            continue;
        const qsizetype bytes = OdbcNarrowedLength(*values[i].first);
        if (longest < 0 || bytes > longestBytes) {
            longest = i;
            longestBytes = bytes;
        }
    }
    // No value counted here means none of the four is carried in the string, and it is returned
    // without a refusal.
    if (longest < 0)
        return {text, QString()};
    return refuse(LoginFields[longest], QStringLiteral("太长，无法传给数据库驱动！"));
}

} // namespace

// Only the refusal text is used; the assembled string is dropped.
QString OdbcParamsRefusal(const QStringList &params, QString *key, const TOdbcDriver &driver)
{
    return checkedConnectionString(params, driver, key).refusal;
}

QString OdbcConnectionString(const QStringList &params, const TOdbcDriver &driver)
{
    const TCheckedString checked = checkedConnectionString(params, driver, nullptr);
    if (!checked.refusal.isEmpty())
        throw ActionError(checked.refusal);
    return checked.text;
}

int SqlServerLoginTimeoutSeconds()
{
    return loginTimeout();
}

void SetSqlServerLoginTimeoutSeconds(int seconds)
{
    // Example: SetSqlServerLoginTimeoutSeconds(-3) makes later opens use 15 seconds.
    loginTimeout() = seconds > 0 ? seconds : DefaultSqlServerLoginTimeoutSeconds;
}

std::unique_ptr<TDbConnection> CreateSqlServerConnection()
{
    return std::make_unique<SqlServerConnection>();
}

QString AddAndOpenDatabase(const QString &driverName, const QString &name,
                           const std::function<void(QSqlDatabase &)> &setUp)
{
    // The caller's thread is captured before any work moves, so the driver object can be handed
    // back to it from the worker.
    QThread *owner = QThread::currentThread();
    // Runs where it is called or on a worker; the driver always ends up in the caller's thread.
    auto open = [&driverName, &name, &setUp, owner]() -> QString {
        QString error;
        {
            // The QSqlDatabase copy lives only inside this block, so it is released before
            // removeDatabase may run below.
            QSqlDatabase db = QSqlDatabase::addDatabase(driverName, name);
            setUp(db);
            if (!db.open())
                error = dbError(db.lastError());
            // A driver created on a worker belongs to that worker. Moving it back makes the
            // connection belong to the caller's thread, whether or not the open succeeded.
            if (db.driver() && db.driver()->thread() != owner)
                db.driver()->moveToThread(owner);
        }
        return error;
    };
    QString error;
    const QCoreApplication *app = QCoreApplication::instance();
    // Only the application's main thread hands the open to a worker. Other threads, or a program
    // with no QCoreApplication, open in place.
    if (app && owner == app->thread()) {
        QFutureWatcher<QString> watcher;
        QEventLoop loop;
        // The finished signal ends the loop. The lambda captures by reference, which holds because
        // this call waits for its result before returning.
        QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(QtConcurrent::run(open));
        // If the worker has already finished, the wait is skipped.
        if (!watcher.isFinished()) {
            TSynchronousWait wait;
            wait.Exec(loop);
        }
        error = watcher.result();
    } else {
        error = open();
    }
    // A failed open removes the entry, so a retry can add the same name again.
    if (!error.isEmpty())
        QSqlDatabase::removeDatabase(name);
    return error;
}
