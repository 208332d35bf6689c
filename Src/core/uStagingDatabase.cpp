/*
 * Keeps the parts read from a source in a local SQLite file, Data.db, under a named Qt connection.
 * Open creates the file and the PartsInfo table when they are missing. InsertRows, through
 * TInsert, writes rows in one transaction, binding each row's values to a prepared statement
 * through SQLite's own handle. Text columns are cut to their declared width by character, not by
 * UTF-16 unit, and stock and prices must be decimal text or empty. textColumns and decimalColumns
 * tie each table column to its TPartRow member and drive the insert statement, the binding order
 * and the width lookups alike.
 */
#include "uStagingDatabase.h"

#include "uErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>

#include <sqlite3.h>

#include <vector>

namespace
{

// Pairs a table column with its declared VARCHAR width in characters and with the TPartRow member
// that holds it.
struct TextColumn {
    const char *name;
    int width;
    QString TPartRow::*member;
};

// The text columns of PartsInfo in table order, then the one text column that is never stored.
const TextColumn textColumns[] = {
    {"PartNo", 100, &TPartRow::PartNo},     {"PartName", 200, &TPartRow::PartName},
    {"PartNum", 100, &TPartRow::PartNum},   {"PartUniversalNum", 600, &TPartRow::PartUniversalNum},
    {"ModeName", 400, &TPartRow::ModeName}, {"PartUniversalMode", 600, &TPartRow::PartUniversalMode},
    {"Brand", 200, &TPartRow::Brand},       {"Area", 50, &TPartRow::Area},
    {"Make", 4, &TPartRow::Make},           {"Standard", 20, &TPartRow::Standard},
    {"OENo", 1000, &TPartRow::OENo},        {"PartSpec", 100, &TPartRow::PartSpec},
    {"Unit", 10, &TPartRow::Unit},          {"VynSyncStateDesc", 100, &TPartRow::VynSyncStateDesc}};
// The first 13 entries are written by the insert; the last, VynSyncStateDesc, takes part only in
// width fitting. insertSql and the bind loop in Insert both walk this prefix in the same order, so
// the two must stay aligned.
constexpr int storedTextColumns = 13;

struct DecimalColumn {
    const char *name;
    QString TPartRow::*member;
};

const DecimalColumn decimalColumns[] = {{"StockAmount", &TPartRow::StockAmount}, {"SalePrice1", &TPartRow::SalePrice1},
                                        {"SalePrice2", &TPartRow::SalePrice2},   {"SalePrice3", &TPartRow::SalePrice3},
                                        {"SalePrice4", &TPartRow::SalePrice4},   {"SalePrice5", &TPartRow::SalePrice5}};

// Column order fixes the parameter numbers: RowNo is 1, the 13 stored texts are 2 to 14 and the
// six decimals are 15 to 20. VynSyncState and VynSyncStateDesc are left out and stay NULL.
QString insertSql()
{
    QStringList columns{QStringLiteral("RowNo")};
    for (int i = 0; i < storedTextColumns; ++i)
        columns << QString::fromLatin1(textColumns[i].name);
    for (const DecimalColumn &c : decimalColumns)
        columns << QString::fromLatin1(c.name);
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO PartsInfo (%1) VALUES (%2)")
        .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// The text without blanks around it; most texts have none, and their ends say so.
QStringView trimmed(QStringView text)
{
    // Printable ASCII other than space counts as plain. When both ends are plain, nothing can be
    // trimmed and the view comes back without a scan; otherwise QStringView::trimmed does the full
    // work.
    auto plain = [](QChar c) { return c.unicode() > u' ' && c.unicode() < 0x80; };
    if (!text.isEmpty() && plain(text.front()) && plain(text.back()))
        return text;
    return text.trimmed();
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
    // There is nothing to release if the connection was never registered, as when Open was never
    // called.
    if (!QSqlDatabase::contains(m_name))
        return;
    Close();
    // Close keeps the registration so that Open can reuse it; only the destructor removes it.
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
    // A second Open reuses the registered connection instead of adding it again.
    QSqlDatabase db =
        QSqlDatabase::contains(m_name) ? database() : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    if (!db.isValid())
        throw ActionError(QStringLiteral("SQLite驱动不可用"));
    // A missing file is created here, readable by the dealer's account only (SQLite would
    // make it readable by every account, and gives its journal the file's own mode); SQLite
    // takes the empty file as an empty database and keeps its text in UTF-8. A file that an
    // older version left open to other accounts loses only what they had: the dealer's own
    // access stays as it was, so a file he made read-only stays read-only.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    constexpr QFileDevice::Permissions ownerBits = ownerOnly | QFileDevice::ExeOwner;
    constexpr QFileDevice::Permissions othersBits = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther | QFileDevice::ExeOther;
    // NewOnly fails when the file already exists, and only then are permissions narrowed. For
    // example, mode 0664 becomes 0600, and 0444 becomes 0400.
    if (!QFile(FileName()).open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly)) {
        const QFileDevice::Permissions now = QFile::permissions(FileName());
        if (now & othersBits)
            QFile::setPermissions(FileName(), now & ownerBits);
    }
    // Clears any options that a previous open set on the reused connection.
    db.setConnectOptions();
    db.setDatabaseName(FileName());
    if (!db.open())
        throw ActionError(driverText(db.lastError()));

    QSqlQuery test(db);
    if (!test.exec(TableTestSql()))
        throw ActionError(driverText(test.lastError()));
    // Any row means the table exists. finish releases the query before the connection runs the
    // create.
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
    // The query matches no rows by design; only whether it runs is reported, which shows whether
    // the table has the columns the grid query names.
    return q.exec(GridQuerySql());
}

// Only text columns have a width; decimal columns and unknown names give 0. The name is matched
// ignoring case.
int TStagingDatabase::FieldWidth(const QString &column)
{
    for (const TextColumn &c : textColumns)
        if (column.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return c.width;
    return 0;
}

QStringView TStagingDatabase::Fitted(QStringView text, int width)
{
    // The quick check counts UTF-16 units, which are never fewer than characters, so any text that
    // passes it fits.
    if (text.size() <= width)
        return text;
    qsizetype units = 0;
    // Counts characters, taking a surrogate pair as one. With width 2, "a" followed by an emoji
    // and then "b" keeps "a" and the emoji, which is three units. A high surrogate at the very end
    // counts as one character.
    for (int chars = 0; chars < width && units < text.size(); ++chars)
        units += (text[units].isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return text.left(units);
}

QString TStagingDatabase::FittedText(const QString &text, int width)
{
    // Returns the same QString when nothing is cut, which avoids a copy of the common short text.
    return text.size() <= width ? text : Fitted(text, width).toString();
}

void TStagingDatabase::FitRow(TPartRow &row)
{
    for (const TextColumn &c : textColumns) {
        QString &text = row.*c.member;
        // Every text column, VynSyncStateDesc included, is cut in place to its width; shorter
        // texts are left untouched.
        if (text.size() > c.width)
            text = FittedText(text, c.width);
    }
}

// Examples: "12", "-3.5", ".5", "12." and "1E+4" pass, while ".", "e5", "1e" and "1,5" fail.
// Blanks are not skipped, so callers trim first.
static bool isDecimal(QStringView text)
{
    // [+-] digits [. digits] [e [+-] digits], at least one digit before the exponent
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    auto digits = [&p, end] {
        const QChar *from = p;
        while (p != end && p->unicode() >= '0' && p->unicode() <= '9')
            ++p;
        return p != from;
    };
    if (p != end && (*p == QLatin1Char('+') || *p == QLatin1Char('-')))
        ++p;
    bool any = digits();
    if (p != end && *p == QLatin1Char('.')) {
        ++p;
        // A fraction alone is enough when the integer part had no digits, as in ".5".
        any = digits() || any;
    }
    if (!any)
        return false;
    if (p != end && (*p == QLatin1Char('e') || *p == QLatin1Char('E'))) {
        ++p;
        if (p != end && (*p == QLatin1Char('+') || *p == QLatin1Char('-')))
            ++p;
        if (!digits())
            return false;
    }
    return p == end;
}

bool TStagingDatabase::IsDecimalText(const QString &text)
{
    return isDecimal(text);
}

namespace
{

// The connection's own SQLite handle: a full sheet is tens of thousands of rows, and binding
// them through QSqlQuery costs several times what SQLite itself needs.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    // Qt's SQLite driver hands over its handle as a QVariant typed "sqlite3*"; any other driver
    // gives nullptr here.
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

QString sqliteText(sqlite3 *handle)
{
    // sqlite3_errmsg16 reports the latest error on this handle, so it is read before any further
    // call on it.
    const auto *text = static_cast<const char16_t *>(sqlite3_errmsg16(handle));
    return text ? QString::fromUtf16(text) : QStringLiteral("数据库错误");
}

} // namespace

int TStagingDatabase::InsertRows(const QList<TPartRow> &rows, QString &error)
{
    // Commit runs even after a failed row. Rows stepped before the failure are committed and
    // counted, and the failure's text still comes back in `error`; a failure before any row gives
    // 0.
    TInsert insert(*this);
    insert.Insert(rows.constData(), rows.size());
    const int stored = insert.Commit();
    error = insert.error();
    return stored;
}

TStagingDatabase::TInsert::~TInsert()
{
    // An insert left without Commit drops its prepared statement and undoes every row it wrote.
    if (m_open) {
        sqlite3_finalize(m_stmt);
        m_db.database().rollback();
    }
}

bool TStagingDatabase::TInsert::begin()
{
    QSqlDatabase db = m_db.database();
    // A closed database, or one not served by Qt's SQLite driver, yields no handle, and the insert
    // fails before any transaction starts.
    m_handle = db.isOpen() ? sqliteHandle(db) : nullptr;
    if (!m_handle) {
        m_error = QStringLiteral("数据库未连接");
        return false;
    }
    if (!db.transaction()) {
        m_error = driverText(db.lastError());
        return false;
    }
    // The transaction is marked open before the prepare, so a failed prepare still leaves Commit
    // or the destructor to close it.
    m_open = true;
    const QString sql = insertSql();
    // The byte length is the count of UTF-16 units times two.
    if (sqlite3_prepare16_v2(m_handle, sql.utf16(), int(sql.size() * 2), &m_stmt, nullptr) != SQLITE_OK) {
        m_error = sqliteText(m_handle);
        return false;
    }
    return true;
}

bool TStagingDatabase::TInsert::Insert(const TPartRow *rows, qsizetype count)
{
    // A failed insert stays failed: later batches are refused and the first error is kept.
    if (!m_error.isEmpty())
        return false;
    // An empty batch starts no transaction, so Commit then returns 0 without touching the
    // database.
    if (count <= 0)
        return true;
    if (!m_open && !begin())
        return false;
    // Each row's texts as UTF-8, the file's own encoding, kept until the row is stepped.
    QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    for (qsizetype r = 0; r < count; ++r) {
        const TPartRow &row = rows[r];
        // Each UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair (two units) takes
        // four. So three bytes per unit of every text, plus one, covers the row's whole encoded
        // output.
        qsizetype room = 1;
        for (const TextColumn &c : textColumns)
            room += 3 * (row.*c.member).size();
        for (const DecimalColumn &c : decimalColumns)
            room += 3 * (row.*c.member).size();
        // The buffer only grows. It is resized before any text of the row is bound, because
        // SQLITE_STATIC lets SQLite read the bytes in place until the row is stepped.
        if (m_buffer.size() < size_t(room))
            m_buffer.resize(size_t(room));
        char *out = m_buffer.data();
        auto bindText = [&](int index, QStringView text) {
            // codes and numbers are ASCII, which is its own UTF-8
            char *start = out;
            const char16_t *chars = text.utf16();
            qsizetype ascii = 0;
            while (ascii < text.size() && chars[ascii] < 0x80) {
                start[ascii] = char(chars[ascii]);
                ++ascii;
            }
            // A text that is not all ASCII is encoded again from its start, writing over the ASCII
            // bytes already copied. `out` then points past the row's last written byte, so the
            // next column follows it.
            out = ascii == text.size() ? start + ascii : utf8.appendToBuffer(start, text);
            sqlite3_bind_text(m_stmt, index, start, int(out - start), SQLITE_STATIC);
        };

        int i = 1;
        // An empty row number is stored as NULL. Any other text must parse as a 64-bit integer:
        // "12" stores 12, and "12a" fails the row.
        if (row.RowNo.isEmpty()) {
            sqlite3_bind_null(m_stmt, i++);
        } else {
            bool ok = false;
            const qlonglong rowNo = row.RowNo.toLongLong(&ok);
            if (!ok) {
                m_error = QStringLiteral("行号不是整数：%1").arg(row.RowNo);
                return false;
            }
            sqlite3_bind_int64(m_stmt, i++, rowNo);
        }
        // A text column always holds text, empty text included, never NULL.
        for (int t = 0; t < storedTextColumns; ++t) {
            const QString &text = row.*textColumns[t].member;
            // Text is bound cut to the column's width, so a longer value is shortened rather than
            // refused.
            bindText(i++, Fitted(text, textColumns[t].width));
        }
        for (const DecimalColumn &c : decimalColumns) {
            const QStringView text = trimmed(row.*c.member);
            // Empty or blank stock or price text is stored as NULL, not as the column default of
            // 0.
            if (text.isEmpty()) {
                sqlite3_bind_null(m_stmt, i++);
            } else if (isDecimal(text)) {
                // the column's numeric affinity stores the number
                bindText(i++, text);
            } else {
                m_error = QStringLiteral("%1 不是数字：%2").arg(QString::fromLatin1(c.name), text.toString());
                return false;
            }
        }
        const int stepped = sqlite3_step(m_stmt);
        // Reset readies the statement for the next row, and every parameter is bound anew for each
        // row.
        sqlite3_reset(m_stmt);
        if (stepped != SQLITE_DONE) {
            m_error = sqliteText(m_handle);
            return false;
        }
        // Only rows that reached SQLITE_DONE are counted.
        ++m_inserted;
    }
    return true;
}

int TStagingDatabase::TInsert::Commit()
{
    if (!m_open)
        return 0;
    // The statement is finalized and the insert marked closed first, so the destructor does
    // nothing more whatever the commit's outcome.
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_open = false;
    QSqlDatabase db = m_db.database();
    // A failed commit rolls back and reports no rows stored. An earlier row error is kept in
    // preference to the commit's own error.
    if (!db.commit()) {
        if (m_error.isEmpty())
            m_error = driverText(db.lastError());
        db.rollback();
        return 0;
    }
    return m_inserted;
}
