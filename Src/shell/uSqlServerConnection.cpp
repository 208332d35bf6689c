#include "uDbConnection.h"
#include "uErrors.h"

// Placeholder until the ODBC connection lands: every open fails with a clear message.
namespace {
class SqlServerConnection : public TDbConnection
{
public:
    void Open() override { throw ActionError(QStringLiteral("SQL Server connection not available")); }
    void Close() override {}
    bool Connected() const override { return false; }
    TDbRows Query(const QString &) override { throw ActionError(QStringLiteral("not connected")); }
    int Execute(const QString &) override { throw ActionError(QStringLiteral("not connected")); }
};
} // namespace

std::unique_ptr<TDbConnection> CreateSqlServerConnection()
{
    return std::make_unique<SqlServerConnection>();
}
