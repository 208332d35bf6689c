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
    return {QStringLiteral("SQL Server"), false};
#else
    static const TOdbcDriver driver{findFreeTdsLibrary(), true};
    return driver;
#endif
}

std::optional<QString> OdbcValue(const QString &value)
{
    if (!value.contains(QLatin1Char('}')))
        return QLatin1Char('{') + value + QLatin1Char('}');
    if (!value.contains(QLatin1Char(';')) && !value.startsWith(QLatin1Char('{')))
        return value;
    return std::nullopt;
}

namespace {

struct TLoginField
{
    QLatin1String key;
    const char16_t *name;
};

// In the order the connection dialog checks its entries.
constexpr TLoginField LoginFields[] = {{QLatin1String("Server"), u"数据库地址"},
                                       {QLatin1String("Database"), u"数据库名称"},
                                       {QLatin1String("User_Name"), u"数据库用户"},
                                       {QLatin1String("Password"), u"数据库密码"}};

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

} // namespace

QString OdbcParamsRefusal(const QStringList &params, QString *key)
{
    for (const TLoginField &field : LoginFields) {
        bool found = false;
        const QString value = paramValue(params, field.key, &found);
        if (!found || OdbcValue(value))
            continue;
        if (key)
            *key = field.key;
        return QString::fromUtf16(field.name) + QStringLiteral("含有字符“}”时，不能同时含有字符“;”，也不能以字符“{”开头！");
    }
    return QString();
}

QString OdbcConnectionString(const QStringList &params, const TOdbcDriver &driver)
{
    const QString refusal = OdbcParamsRefusal(params);
    if (!refusal.isEmpty())
        throw ActionError(refusal);
    const auto carried = [](const QString &value) {
        const std::optional<QString> v = OdbcValue(value);
        if (!v)
            throw ActionError(QStringLiteral("The ODBC driver's name cannot stand in a connection string."));
        return *v;
    };
    QStringList parts;
    parts << QStringLiteral("Driver=") + carried(driver.driver);
    bool hasServer = false, hasDatabase = false, hasUser = false, hasPassword = false;
    const QString server = paramValue(params, QLatin1String("Server"), &hasServer);
    const QString database = paramValue(params, QLatin1String("Database"), &hasDatabase);
    const QString user = paramValue(params, QLatin1String("User_Name"), &hasUser);
    const QString password = paramValue(params, QLatin1String("Password"), &hasPassword);
    if (hasServer)
        parts << QStringLiteral("Server=") + carried(server);
    if (hasDatabase)
        parts << QStringLiteral("Database=") + carried(database);
    if (paramValue(params, QLatin1String("OSAuthent")).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0)
        parts << QStringLiteral("Trusted_Connection=Yes");
    else if (hasUser || hasPassword)
        parts << QStringLiteral("UID=") + carried(user) << QStringLiteral("PWD=") + carried(password);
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
