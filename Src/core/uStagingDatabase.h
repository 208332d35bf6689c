#pragma once

#include "uPublicStruct.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The local staging file "Data.db" of the hosted and workbook windows, with its table
// PartsInfo. Each window owns one of these under a connection name of its own. Rows are only
// ever inserted: nothing here updates, deletes or reads a stored row back, and the two state
// columns of a row stay NULL in the file (the windows keep the states in their grids' rows).
// Database errors throw ActionError with the driver's text.
class TStagingDatabase
{
public:
    explicit TStagingDatabase(const QString &connectionName);
    ~TStagingDatabase(); // closes the connection and removes it from QtSql
    TStagingDatabase(const TStagingDatabase &) = delete;
    TStagingDatabase &operator=(const TStagingDatabase &) = delete;

    // "Data.db", relative: the file lives in the process's current directory at Open().
    static QString FileName();
    static QString TableTestSql();   // "SELECT 1 from sqlite_master where ..."
    static QString CreateTableSql(); // the CREATE TABLE [PartsInfo] statement
    static QString GridQuerySql();   // "SELECT RowNo, ... FROM PartsInfo where 1=0"

    // Opens the file (created when missing, UTF-8 text) and creates the table when the table
    // test finds none. Opening an open database closes it first, so it also reopens.
    void Open();
    void Close();
    bool Connected() const;
    QString connectionName() const { return m_name; }
    // The absolute path of the open file; empty when closed.
    QString filePath() const;

    // Runs the grid query on the connection; true when it ran (it returns no row).
    bool OpenGrid();

    // Inserts the rows in order in one transaction, every column but the two state columns;
    // texts as TPartRow holds them (never NULL), stock and prices as numbers with empty text
    // stored as NULL. Returns how many rows went in. When a row fails (a stock or price that
    // is no number, a database error), the rows before it are committed and kept, `error`
    // gets the reason and the rest is not inserted; `error` is emptied on success.
    int InsertRows(const QList<TPartRow> &rows, QString &error);

    // The same insert a batch at a time, so that rows go in while they are still at hand:
    // one transaction, begun by the first row and ended by Commit, or rolled back when the
    // insert ends without it.
    class TInsert
    {
    public:
        explicit TInsert(TStagingDatabase &db) : m_db(db) {}
        ~TInsert();
        TInsert(const TInsert &) = delete;
        TInsert &operator=(const TInsert &) = delete;

        // Inserts `count` rows in order; false once a row has failed, which ends the insert.
        bool Insert(const TPartRow *rows, qsizetype count);
        // Commits; the number of rows stored, 0 when the commit failed.
        int Commit();
        // Why a row or the commit failed; empty while none did.
        const QString &error() const { return m_error; }

    private:
        bool begin();
        TStagingDatabase &m_db;
        sqlite3 *m_handle = nullptr;
        sqlite3_stmt *m_stmt = nullptr;
        bool m_open = false;
        int m_inserted = 0;
        QString m_error;
        std::vector<char> m_buffer;
    };

    // The width of a text column of the table (0 for other columns), and a row with every
    // text cut to its column's width: what the grid shows and what the file stores.
    static int FieldWidth(const QString &column);
    static void FitRow(TPartRow &row);
    // The first `width` characters of a text, a character outside the basic plane counted once;
    // FittedText shares the text itself when it fits.
    static QStringView Fitted(QStringView text, int width);
    static QString FittedText(const QString &text, int width);

    // Whether `text` is a number that a stock or price column takes (plain decimal with '.',
    // optional sign and exponent); empty text is no number.
    static bool IsDecimalText(const QString &text);

private:
    QSqlDatabase database() const;
    QString m_name;
};
