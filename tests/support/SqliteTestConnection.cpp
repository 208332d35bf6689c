/*
 * A test connection that registers a Qt SQLite connection under a name unique to each instance.
 * Query and Execute both go through prepare, which records the T-SQL text and has a Python process
 * rewrite it for SQLite. The process exchanges one compact JSON line per request and one per
 * reply. Connections used on the main thread share one process-wide transpiler, while a connection
 * used on another thread creates its own on first use. UseFor and UseForTrialOnly install
 * factories that hand out these connections.
 */
#include "SqliteTestConnection.h"

#include "uErrors.h"
#include "uSqlServerConnection.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>

#include <atomic>

// One long-lived transpiler process per thread: starting Python per statement would cost
// more than the statements themselves, and a QProcess serves only the thread it lives in.
class SqliteTranspiler
{
public:
    QString run(const QString &tsql)
    {
        // The process is started on first use, and started again if it is found not running.
        if (m_process.state() != QProcess::Running) {
            m_process.setProgram(QStringLiteral("/usr/bin/python3"));
            m_process.setArguments({QStringLiteral(VYN_SUPPORT_DIR "/tsql_to_sqlite.py")});
            m_process.start();
            if (!m_process.waitForStarted(10000))
                throw ActionError(QStringLiteral("cannot start the T-SQL transpiler"));
        }
        // One request is a single compact JSON line; the trailing newline is what lets the script
        // read it as one message.
        const QByteArray request = QJsonDocument(QJsonObject{{"sql", tsql}}).toJson(QJsonDocument::Compact) + '\n';
        m_process.write(request);
        // Data can arrive in pieces, so the loop keeps waiting until a whole line is buffered.
        // Each wait is limited to 30 s, and a timeout throws with whatever the script wrote to
        // stderr.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000))
                throw ActionError(QStringLiteral("the T-SQL transpiler does not answer: ")
                                  + QString::fromUtf8(m_process.readAllStandardError()));
        }
        const QJsonObject reply = QJsonDocument::fromJson(m_process.readLine()).object();
        // An "error" key turns into an ActionError and wins over any "sql" value in the same
        // reply.
        if (reply.contains(QLatin1String("error")))
            throw ActionError(reply.value(QLatin1String("error")).toString());
        return reply.value(QLatin1String("sql")).toString();
    }
    ~SqliteTranspiler()
    {
        // Closing stdin gives the script its end of input; if it has not exited after 2 s, it is
        // killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

namespace {

SqliteTranspiler &transpiler()
{
    // Built on the first call and kept until the program exits; prepare only uses it from the main
    // thread.
    static SqliteTranspiler t;
    return t;
}

} // namespace

SqliteTestConnection::SqliteTestConnection(QString databaseFile)
    : m_file(std::move(databaseFile)), m_name(QUuid::createUuid().toString())
{
}

SqliteTestConnection::~SqliteTestConnection()
{
    Close();
    QSqlDatabase::removeDatabase(m_name);
}

void SqliteTestConnection::Open()
{
    // Reopening reuses the existing registration. The false argument stops database() from opening
    // the connection itself before the file name is set.
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(m_file);
    if (!db.open())
        throw ActionError(db.lastError().text());
}

void SqliteTestConnection::Close()
{
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::database(m_name, false).close();
}

bool SqliteTestConnection::Connected() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QString SqliteTestConnection::Transpile(const QString &tsql)
{
    return transpiler().run(tsql);
}

void SqliteTestConnection::prepare(const QString &sql)
{
    if (!Connected())
        throw ActionError(QStringLiteral("not connected"));
    m_lastStatement = sql;
    m_statements << sql;
    // A QProcess serves only the thread it lives in. The main thread therefore uses the shared
    // transpiler, and any other thread uses one owned by this connection.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        m_lastTranspiled = Transpile(sql);
    } else {
        if (!m_threadTranspiler)
            m_threadTranspiler = std::make_unique<SqliteTranspiler>();
        m_lastTranspiled = m_threadTranspiler->run(sql);
    }
}

TDbRows SqliteTestConnection::Query(const QString &sql)
{
    prepare(sql);
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    if (!query.exec(m_lastTranspiled))
        throw ActionError(query.lastError().text());
    TDbRows rows;
    const QSqlRecord record = query.record();
    // Column names are read from the record before stepping through rows, so an empty result still
    // reports its columns.
    for (int i = 0; i < record.count(); ++i)
        rows.columns << record.fieldName(i);
    while (query.next()) {
        QVariantList values;
        for (int i = 0; i < record.count(); ++i)
            values << query.value(i);
        rows.rows << values;
    }
    return rows;
}

int SqliteTestConnection::Execute(const QString &sql)
{
    prepare(sql);
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    int affected = 0;
    // sqlglot may split one batch into several statements
    for (const QString &statement : m_lastTranspiled.split(QStringLiteral(";\n"), Qt::SkipEmptyParts)) {
        if (!query.exec(statement))
            throw ActionError(query.lastError().text());
        // numRowsAffected can be -1 when the count is unknown, so it is clamped: statements
        // reporting 2, -1 and 3 give 5.
        affected += qMax(0, query.numRowsAffected());
    }
    return affected;
}

void SqliteTestConnection::UseFor(const QString &databaseFile)
{
    SetDbConnectionFactory([databaseFile] { return std::make_unique<SqliteTestConnection>(databaseFile); });
}

void SqliteTestConnection::UseForTrialOnly(const QString &databaseFile)
{
    // The counter is shared by every call of the installed factory. Because the increment is
    // atomic, exactly one call sees 0 and gets the SQLite file, even when threads call the factory
    // at the same time.
    auto made = std::make_shared<std::atomic<int>>(0);
    SetDbConnectionFactory([databaseFile, made]() -> std::unique_ptr<TDbConnection> {
        if ((*made)++ == 0)
            return std::make_unique<SqliteTestConnection>(databaseFile);
        return CreateSqlServerConnection();
    });
}
