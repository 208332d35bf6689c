#pragma once

#include "uDbConnection.h"

#include <QProcess>
#include <QSqlDatabase>

#include <memory>

class SqliteTranspiler;

// A test-only connection: a SQLite fixture file behind the same interface as the SQL Server
// one. Each statement is T-SQL as the program writes it; it is rewritten for SQLite by
// sqlglot (Debian's python3-sqlglot, run with the system interpreter) before it runs.
class SqliteTestConnection : public TDbConnection
{
public:
    explicit SqliteTestConnection(QString databaseFile);
    ~SqliteTestConnection() override;

    void Open() override;
    void Close() override;
    bool Connected() const override;
    TDbRows Query(const QString &sql) override;
    int Execute(const QString &sql) override;

    // The last statement as the program sent it and as SQLite ran it.
    QString lastStatement() const { return m_lastStatement; }
    QString lastTranspiled() const { return m_lastTranspiled; }
    QStringList statements() const { return m_statements; }

    // Installs a connection factory that hands out connections to `databaseFile`.
    static void UseFor(const QString &databaseFile);
    // Installs a factory whose first connection goes to `databaseFile` and every later one to
    // SQL Server through the real ODBC driver: a timed-publication thread passes its trial
    // connect here and then meets the server that its settings name.
    static void UseForTrialOnly(const QString &databaseFile);

    // T-SQL rewritten for SQLite; throws ActionError when sqlglot cannot read it.
    static QString Transpile(const QString &tsql);

private:
    // Records the statement and translates it; throws when not connected.
    void prepare(const QString &sql);
    QString m_file;
    QString m_name;
    QString m_lastStatement;
    QString m_lastTranspiled;
    QStringList m_statements;
    // for a connection used outside the main thread
    std::unique_ptr<SqliteTranspiler> m_threadTranspiler;
};
