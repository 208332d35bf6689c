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

int &loginTimeout()
{
    static int seconds = DefaultSqlServerLoginTimeoutSeconds;
    return seconds;
}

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
    return QStringLiteral("libtdsodbc.so");
}

// Older FreeTDS releases end a braced value at the first "};" and keep "}}" as two
// characters; newer ones follow the ODBC rule. A string that only the newer parser rejects
// at once tells them apart without touching the network: "Servername" then "Server" is an
// immediate error for the older parser, "{a}b}" a syntax error for the newer one.
bool freeTdsDoublesBraces(const QString &library)
{
    const QString name = QStringLiteral("freetds-probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        db.setDatabaseName(QStringLiteral("Driver=") + OdbcQuoted(library)
                           + QStringLiteral(";Servername={vyn-probe};Server={a}b};TDS_Version=7.4"));
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=1"));
        if (db.open())
            db.close();
        error = db.lastError().text();
    }
    QSqlDatabase::removeDatabase(name);
    return error.contains(QLatin1String("Syntax error"), Qt::CaseInsensitive);
}

QString dbError(const QSqlError &e)
{
    QString text = e.text().trimmed();
    return text.isEmpty() ? QStringLiteral("SQL Server error") : text;
}

class SqlServerConnection : public TDbConnection
{
public:
    SqlServerConnection() : m_name(QStringLiteral("mssql-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}
    ~SqlServerConnection() override { Close(); }

    void Open() override
    {
        Close();
        const QString connectionString = OdbcConnectionString(Params, SqlServerOdbcDriver());
        const int timeout = SqlServerLoginTimeoutSeconds();
        const QString error =
            AddAndOpenDatabase(QStringLiteral("QODBC"), m_name, [&connectionString, timeout](QSqlDatabase &db) {
                db.setDatabaseName(connectionString);
                db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeout));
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
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
        m_open = false;
    }

    bool Connected() const override { return m_open && QSqlDatabase::database(m_name, false).isOpen(); }

    TDbRows Query(const QString &sql) override
    {
        QSqlQuery q = run(sql);
        TDbRows rows;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            rows.columns << rec.fieldName(i);
        while (q.next()) {
            QVariantList row;
            row.reserve(rec.count());
            for (int i = 0; i < rec.count(); ++i)
                row << q.value(i);
            rows.rows << row;
        }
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

TOdbcDriver SqlServerOdbcDriver()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("SQL Server"), false, true};
#else
    static const TOdbcDriver driver = [] {
        const QString path = findFreeTdsLibrary();
        return TOdbcDriver{path, true, freeTdsDoublesBraces(path)};
    }();
    return driver;
#endif
}

QString OdbcQuoted(const QString &value, bool doubledBraces)
{
    QString quoted = value;
    if (doubledBraces)
        quoted.replace(QLatin1Char('}'), QStringLiteral("}}"));
    else if (quoted.contains(QLatin1String("};")))
        throw ActionError(QStringLiteral("The ODBC driver cannot take \"};\" inside a connection value."));
    return QLatin1Char('{') + quoted + QLatin1Char('}');
}

QString OdbcConnectionString(const QStringList &params, const TOdbcDriver &driver)
{
    const auto quoted = [&driver](const QString &value) { return OdbcQuoted(value, driver.doubledBraces); };
    QStringList parts;
    parts << QStringLiteral("Driver=") + quoted(driver.driver);
    bool trusted = false;
    QString user, password;
    bool hasLogin = false;
    for (const QString &param : params) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? param : param.left(eq);
        const QString value = eq < 0 ? QString() : param.mid(eq + 1);
        if (key.compare(QLatin1String("Server"), Qt::CaseInsensitive) == 0)
            parts << QStringLiteral("Server=") + quoted(value);
        else if (key.compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0)
            parts << QStringLiteral("Database=") + quoted(value);
        else if (key.compare(QLatin1String("User_Name"), Qt::CaseInsensitive) == 0) {
            user = value;
            hasLogin = true;
        } else if (key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0) {
            password = value;
            hasLogin = true;
        } else if (key.compare(QLatin1String("OSAuthent"), Qt::CaseInsensitive) == 0)
            trusted = value.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
    }
    if (trusted)
        parts << QStringLiteral("Trusted_Connection=Yes");
    else if (hasLogin)
        parts << QStringLiteral("UID=") + quoted(user) << QStringLiteral("PWD=") + quoted(password);
    if (driver.freeTds)
        parts << QStringLiteral("ClientCharset=UTF-8") << QStringLiteral("TDS_Version=7.4");
    return parts.join(QLatin1Char(';'));
}

int SqlServerLoginTimeoutSeconds()
{
    return loginTimeout();
}

void SetSqlServerLoginTimeoutSeconds(int seconds)
{
    loginTimeout() = seconds > 0 ? seconds : DefaultSqlServerLoginTimeoutSeconds;
}

std::unique_ptr<TDbConnection> CreateSqlServerConnection()
{
    return std::make_unique<SqlServerConnection>();
}

QString AddAndOpenDatabase(const QString &driverName, const QString &name,
                           const std::function<void(QSqlDatabase &)> &setUp)
{
    QThread *owner = QThread::currentThread();
    // Runs where it is called or on a worker; the driver always ends up in the caller's thread.
    auto open = [&driverName, &name, &setUp, owner]() -> QString {
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(driverName, name);
            setUp(db);
            if (!db.open())
                error = dbError(db.lastError());
            if (db.driver() && db.driver()->thread() != owner)
                db.driver()->moveToThread(owner);
        }
        return error;
    };
    QString error;
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && owner == app->thread()) {
        QFutureWatcher<QString> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(QtConcurrent::run(open));
        if (!watcher.isFinished()) {
            TSynchronousWait wait;
            wait.Exec(loop);
        }
        error = watcher.result();
    } else {
        error = open();
    }
    if (!error.isEmpty())
        QSqlDatabase::removeDatabase(name);
    return error;
}
