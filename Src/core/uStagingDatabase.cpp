#include "uStagingDatabase.h"

#include "uErrors.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace
{

struct TextColumn {
    const char *name;
    int width;
};

// The text columns of PartsInfo in table order, then the one text column that is never stored.
constexpr TextColumn textColumns[] = {
    {"PartNo", 100},   {"PartName", 200},          {"PartNum", 100}, {"PartUniversalNum", 600},
    {"ModeName", 400}, {"PartUniversalMode", 600}, {"Brand", 200},   {"Area", 50},
    {"Make", 4},       {"Standard", 20},           {"OENo", 1000},   {"PartSpec", 100},
    {"Unit", 10},      {"VynSyncStateDesc", 100}};
constexpr int storedTextColumns = 13;

const char *const decimalColumns[] = {"StockAmount", "SalePrice1", "SalePrice2",
                                      "SalePrice3",  "SalePrice4", "SalePrice5"};

QString insertSql()
{
    QStringList columns{QStringLiteral("RowNo")};
    for (int i = 0; i < storedTextColumns; ++i)
        columns << QString::fromLatin1(textColumns[i].name);
    for (const char *c : decimalColumns)
        columns << QString::fromLatin1(c);
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO PartsInfo (%1) VALUES (%2)")
        .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// The first `width` characters; a character outside the basic plane counts once.
QString cutToWidth(const QString &text, int width)
{
    if (text.size() <= width)
        return text;
    int units = 0;
    for (int chars = 0; chars < width && units < text.size(); ++chars)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return text.left(units);
}

QString driverText(const QSqlError &e)
{
    const QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("数据库错误") : t;
}

} // namespace

TStagingDatabase::TStagingDatabase(const QString &connectionName) : m_name(connectionName) {}

TStagingDatabase::~TStagingDatabase()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    Close();
    QSqlDatabase::removeDatabase(m_name);
}

QString TStagingDatabase::FileName()
{
    return QStringLiteral("Data.db");
}

QString TStagingDatabase::TableTestSql()
{
    return QStringLiteral("SELECT 1 from sqlite_master where type='table' and name='PartsInfo'");
}

QString TStagingDatabase::CreateTableSql()
{
    return QStringLiteral(
        "CREATE TABLE [PartsInfo]( [RowNo] BIGINT, [PartNo] VARCHAR(100), [PartName] VARCHAR(200), [PartNum] "
        "VARCHAR(100), [PartUniversalNum] VARCHAR(600), [ModeName] VARCHAR(400), [PartUniversalMode] VARCHAR(600), "
        "[Brand] VARCHAR(200), [Area] VARCHAR(50),[Make] VARCHAR(4), [Standard] VARCHAR(20), [OENo] VARCHAR(1000), "
        "[PartSpec] VARCHAR(100), [Unit] VARCHAR(10), [StockAmount] NUMERIC(24, 6) DEFAULT 0, [SalePrice1] "
        "NUMERIC(24, 6) DEFAULT 0, [SalePrice2] NUMERIC(24, 6) DEFAULT 0, [SalePrice3] NUMERIC(24, 6) DEFAULT 0, "
        "[SalePrice4] NUMERIC(24, 6) DEFAULT 0, [SalePrice5] NUMERIC(24, 6) DEFAULT 0,[VynSyncState] Integer, "
        "[VynSyncStateDesc] VARCHAR(100));");
}

QString TStagingDatabase::GridQuerySql()
{
    return QStringLiteral(
        "SELECT RowNo, PartNo, PartName, PartNum, PartUniversalNum, ModeName, PartUniversalMode, Brand, Area, Make, "
        "Standard, OENo, PartSpec, Unit, StockAmount, SalePrice1, SalePrice2, SalePrice3, SalePrice4, "
        "SalePrice5,VynSyncState,VynSyncStateDesc FROM PartsInfo where 1=0");
}

QSqlDatabase TStagingDatabase::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void TStagingDatabase::Open()
{
    Close();
    QSqlDatabase db =
        QSqlDatabase::contains(m_name) ? database() : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    if (!db.isValid())
        throw ActionError(QStringLiteral("SQLite驱动不可用"));
    // The SQLite driver creates a missing file and keeps its text in UTF-8.
    db.setConnectOptions();
    db.setDatabaseName(FileName());
    if (!db.open())
        throw ActionError(driverText(db.lastError()));

    QSqlQuery test(db);
    if (!test.exec(TableTestSql()))
        throw ActionError(driverText(test.lastError()));
    const bool hasTable = test.next();
    test.finish();
    if (!hasTable) {
        QSqlQuery create(db);
        if (!create.exec(CreateTableSql()))
            throw ActionError(driverText(create.lastError()));
    }
}

void TStagingDatabase::Close()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    QSqlDatabase db = database();
    if (db.isOpen())
        db.close();
}

bool TStagingDatabase::Connected() const
{
    return QSqlDatabase::contains(m_name) && database().isOpen();
}

QString TStagingDatabase::filePath() const
{
    if (!Connected())
        return {};
    QSqlQuery q(database());
    if (q.exec(QStringLiteral("PRAGMA database_list")) && q.next())
        return q.value(2).toString();
    return {};
}

bool TStagingDatabase::OpenGrid()
{
    if (!Connected())
        return false;
    QSqlQuery q(database());
    return q.exec(GridQuerySql());
}

int TStagingDatabase::FieldWidth(const QString &column)
{
    for (const TextColumn &c : textColumns)
        if (column.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return c.width;
    return 0;
}

void TStagingDatabase::FitRow(TPartRow &row)
{
    for (const TextColumn &c : textColumns) {
        const QString name = QString::fromLatin1(c.name);
        const QString text = row.value(name);
        if (text.size() > c.width)
            row.setValue(name, cutToWidth(text, c.width));
    }
}

bool TStagingDatabase::IsDecimalText(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return number.match(text).hasMatch();
}

int TStagingDatabase::InsertRows(const QList<TPartRow> &rows, QString &error)
{
    error.clear();
    if (rows.isEmpty())
        return 0;
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        error = QStringLiteral("数据库未连接");
        return 0;
    }
    if (!db.transaction()) {
        error = driverText(db.lastError());
        return 0;
    }
    int inserted = 0;
    {
        QSqlQuery insert(db);
        if (!insert.prepare(insertSql())) {
            error = driverText(insert.lastError());
        } else {
            const QString emptyText = QStringLiteral("");
            for (const TPartRow &source : rows) {
                TPartRow row = source;
                FitRow(row);
                int i = 0;
                if (row.RowNo.isEmpty()) {
                    insert.bindValue(i++, QVariant());
                } else {
                    bool ok = false;
                    const qlonglong rowNo = row.RowNo.toLongLong(&ok);
                    if (!ok) {
                        error = QStringLiteral("行号不是整数：%1").arg(row.RowNo);
                        break;
                    }
                    insert.bindValue(i++, rowNo);
                }
                // A null QString would be stored as NULL; a text column always holds text.
                for (int t = 0; t < storedTextColumns; ++t) {
                    const QString text = row.value(QString::fromLatin1(textColumns[t].name));
                    insert.bindValue(i++, text.isNull() ? emptyText : text);
                }
                for (const char *c : decimalColumns) {
                    const QString text = row.value(QString::fromLatin1(c)).trimmed();
                    if (text.isEmpty()) {
                        insert.bindValue(i++, QVariant());
                    } else if (IsDecimalText(text)) {
                        insert.bindValue(i++, text);
                    } else {
                        error = QStringLiteral("%1 不是数字：%2").arg(QString::fromLatin1(c), text);
                        break;
                    }
                }
                if (!error.isEmpty())
                    break;
                if (!insert.exec()) {
                    error = driverText(insert.lastError());
                    break;
                }
                ++inserted;
            }
        }
    }
    if (!db.commit()) {
        if (error.isEmpty())
            error = driverText(db.lastError());
        db.rollback();
        return 0;
    }
    return inserted;
}
