/*
 * Tests the SQLite staging store that TStagingDatabase opens as Data.db in the process's current
 * directory. Each test switches the current directory to a temporary folder with CurrentDir, opens
 * one or more instances, and inserts TPartRow values built by part(). It then checks the file
 * through connections of its own (storedRows, scalar) or through the header's change counter, so
 * no check depends on the class under test. The tests cover creating the table, Unix file modes,
 * reopening, transactions per list and per TInsert, keeping rows before a failure, FitRow widths
 * and IsDecimalText.
 */
#include "TestSupport.h"
#include "uErrors.h"
#include "uStagingDatabase.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#include <QtEndian>

namespace
{

// Runs with the process's current directory set to a folder, and puts it back.
class CurrentDir
{
public:
    // The old path is captured before the switch so the destructor can restore it. Tests declare
    // their QTemporaryDir before the CurrentDir, so the directory is restored before the temporary
    // folder is deleted.
    explicit CurrentDir(const QString &path) : m_old(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentDir() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

// Reads a staging file through a connection of the test's own.
QList<QStringList> storedRows(const QString &file)
{
    QList<QStringList> out;
    {
        // The connection name is fixed, so this helper cannot run while another "reader"
        // connection is open. The inner block destroys db and q before removeDatabase drops the
        // name.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reader");
        db.setDatabaseName(file);
        if (!db.open())
            return out;
        QSqlQuery q(db);
        q.exec("SELECT * FROM PartsInfo");
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                // Each cell carries its variant type name and its text, so a comparison also
                // catches a value stored as a different type, not only a different text. NULL
                // becomes "<null>".
                cells << (v.isNull() ? QStringLiteral("<null>")
                                     : QString::fromLatin1(v.typeName()) + ":" + v.toString());
            }
            out << cells;
        }
    }
    QSqlDatabase::removeDatabase("reader");
    return out;
}

// Returns the first column of the first row as text, "<null>" for SQL NULL, and an empty string
// when the query fails or yields no row.
QString scalar(const QString &file, const QString &sql)
{
    QString out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "scalar");
        db.setDatabaseName(file);
        // The open result is not checked. A failed open shows up only as an empty result.
        db.open();
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            out = q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString();
    }
    QSqlDatabase::removeDatabase("scalar");
    return out;
}

// Make is five characters, so stored rows show it cut to the four-character Make width. The sync
// state and its caption are set so a test can show they are not written to the file.
TPartRow part(const QString &rowNo, const QString &partNo, const QString &stock, const QString &price1)
{
    TPartRow r;
    r.RowNo = rowNo;
    r.PartNo = partNo;
    r.PartName = QStringLiteral("刹车片");
    r.Make = QStringLiteral("原厂正品件");
    r.StockAmount = stock;
    r.SalePrice1 = price1;
    r.SalePrice2 = QStringLiteral("0");
    r.VynSyncState = 2;
    r.VynSyncStateDesc = QStringLiteral("已上架");
    return r;
}

// SQLite counts the transactions that changed a file in its header; -1 without one.
int fileChangeCounter(const QString &file)
{
    // The SQLite file header stores its change counter as a big-endian 32-bit integer at bytes 24
    // to 27. A missing or shorter file yields fewer than 28 bytes and gives -1.
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray header = f.read(28);
    return header.size() < 28 ? -1 : qFromBigEndian<qint32>(header.constData() + 24);
}

} // namespace

class TestStagingDatabase : public QObject
{
    Q_OBJECT
private slots:
    void createsFileAndTableWhenMissing()
    {
        QTemporaryDir dir;
        CurrentDir cd(dir.path());
        // The file must be absent first, so the test shows that Open creates it rather than
        // finding it.
        QVERIFY(!QFile::exists(dir.filePath("Data.db")));
        TStagingDatabase db("excel");
        db.Open();
        QVERIFY(db.Connected());
        QVERIFY(QFile::exists(dir.filePath("Data.db")));
#ifdef Q_OS_UNIX
        QCOMPARE(FileMode(dir.filePath("Data.db")), 0600); // the dealer's parts and prices are his alone
#endif
        // Canonical paths are compared so a symlinked temporary folder still matches the path the
        // class reports.
        QCOMPARE(QFileInfo(db.filePath()).canonicalFilePath(), QFileInfo(dir.filePath("Data.db")).canonicalFilePath());
        // SQLite keeps the statement's own text, so the table is the one asked for, byte for byte.
        QCOMPARE(scalar(dir.filePath("Data.db"), "select sql from sqlite_master where name='PartsInfo'") + ";",
                 TStagingDatabase::CreateTableSql());
        // Asked through a separate connection, so the encoding is the one stored in the file.
        QCOMPARE(scalar(dir.filePath("Data.db"), "PRAGMA encoding"), QString("UTF-8"));
        // OpenGrid succeeds only while connected; after Close it must return false.
        QVERIFY(db.OpenGrid());
        db.Close();
        QVERIFY(!db.Connected());
        QVERIFY(!db.OpenGrid());
    }

    // Two instances with different names share one Data.db in the same folder, so the second Open
    // must accept the table the first created.
    void secondWindowFindsTheTable()
    {
        QTemporaryDir dir;
        CurrentDir cd(dir.path());
        TStagingDatabase excel("excel");
        excel.Open();
        QString error;
        QCOMPARE(excel.InsertRows({part("1", "A1", "5", "10")}, error), 1);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        TStagingDatabase hosted("hosted");
        hosted.Open(); // a second CREATE TABLE would fail: the table exists
        QCOMPARE(hosted.InsertRows({part("1", "B1", "", "")}, error), 1);
        QCOMPARE(scalar(dir.filePath("Data.db"), "select count(*) from PartsInfo"), QString("2"));
        // Reopening keeps the rows.
        excel.Open();
        // Exactly one schema object after reopening shows that Open creates no second table or
        // index.
        QCOMPARE(scalar(dir.filePath("Data.db"), "select count(*) from sqlite_master"), QString("1"));
        QCOMPARE(storedRows(dir.filePath("Data.db")).size(), 2);
    }

#ifdef Q_OS_UNIX
    // A file an older version left open to other accounts is the dealer's alone once opened,
    // and keeps its rows: only the group and other bits go, so the dealer gains nothing (a
    // read-only file stays read-only); one already private keeps its mode.
    void openTightensAFileOthersCanRead_data()
    {
        // Expected mode is the old mode with the group and other bits cleared. For example, 0644
        // keeps only 06 for the owner and gives 0600, and 0444 gives 0400.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("0644") << 0644 << 0600;
        QTest::newRow("0444") << 0444 << 0400;
        QTest::newRow("0666") << 0666 << 0600;
        QTest::newRow("0640") << 0640 << 0600;
        QTest::newRow("0604") << 0604 << 0600;
        QTest::newRow("0440") << 0440 << 0400;
        QTest::newRow("0600") << 0600 << 0600;
        QTest::newRow("0400") << 0400 << 0400;
    }
    void openTightensAFileOthersCanRead()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir dir;
        CurrentDir cd(dir.path());
        const QString file = dir.filePath("Data.db");
        {
            // The inner block destroys the first instance before the chmod, so the later Open
            // meets a file nobody holds.
            TStagingDatabase old("old");
            old.Open();
            QString error;
            QCOMPARE(old.InsertRows({part("1", "A1", "5", "10")}, error), 1);
            old.Close();
        }
        // chmod returns 0 on success. The next check confirms the file really has the starting
        // mode.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(before)), 0);
        QCOMPARE(FileMode(file), before);
        TStagingDatabase db("excel");
        db.Open();
        QCOMPARE(FileMode(file), after);
        // Tightening the mode must not recreate the file. The row written before the chmod is
        // still there.
        QCOMPARE(storedRows(file).size(), 1);
    }
#endif

    void anotherCurrentDirectoryGivesAnotherFile()
    {
        QTemporaryDir a, b;
        // Constructed before either directory switch, so the file location is fixed at each Open,
        // not at construction.
        TStagingDatabase db("excel");
        {
            CurrentDir cd(a.path());
            db.Open();
            QString error;
            db.InsertRows({part("1", "A1", "5", "10")}, error);
        }
        {
            CurrentDir cd(b.path());
            db.Open();
            QCOMPARE(QFileInfo(db.filePath()).canonicalFilePath(),
                     QFileInfo(b.filePath("Data.db")).canonicalFilePath());
        }
        // The first folder keeps its row and the second gets a fresh empty table, so reopening
        // moved to a new file rather than copying.
        QCOMPARE(scalar(a.filePath("Data.db"), "select count(*) from PartsInfo"), QString("1"));
        QCOMPARE(scalar(b.filePath("Data.db"), "select count(*) from PartsInfo"), QString("0"));
    }

    void openFailureIsAnError()
    {
        QTemporaryDir dir;
        // A directory named Data.db makes the open fail, which Open must report by throwing
        // ActionError.
        QVERIFY(QDir(dir.path()).mkdir("Data.db"));
        CurrentDir cd(dir.path());
        TStagingDatabase db("excel");
        QVERIFY_THROWS_EXCEPTION(ActionError, db.Open());
    }

    void foreignTableDoesNotOpenTheGrid()
    {
        QTemporaryDir dir;
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
            raw.setDatabaseName(dir.filePath("Data.db"));
            QVERIFY(raw.open());
            // A PartsInfo table with only one column. The inner scope ends the raw connection
            // before removeDatabase.
            QSqlQuery(raw).exec("CREATE TABLE PartsInfo (PartNo TEXT)");
        }
        QSqlDatabase::removeDatabase("raw");
        CurrentDir cd(dir.path());
        TStagingDatabase db("excel");
        db.Open();
        QVERIFY(!db.OpenGrid());
    }

    // One transaction for a list stores exactly what one insert per row stores.
    void batchStoresWhatRowByRowStores()
    {
        // The rows cover an apostrophe in a part number, an empty part number, a tiny stock, a
        // negative stock, an exponent price, and a default-constructed row.
        QList<TPartRow> rows = {part("1", "A1", "5", "10"), part("2", "配件'二", "", "12.5"),
                                part("3", "", "0.000001", ""), part("4", "A4", "-3", "1e3"), TPartRow{}};
        // 1200 copies of one character exceed the OENo width, and the check below expects 1000.
        rows[1].OENo = QString(1200, QChar(0x4E2D));
        // The Unit is 1 + 1 + 9 = 11 characters, but 12 UTF-16 units because the supplementary
        // character is a surrogate pair. The width of 10 keeps 个, that character and eight 件, so
        // the cut counts characters and never splits the pair.
        rows[1].Unit = QStringLiteral("个") + QString::fromUcs4(U"\U00020000") + QStringLiteral("件件件件件件件件件");
        // Leading and trailing blanks must survive, so texts are cut but not trimmed.
        rows[2].Standard = QStringLiteral("  blank around  ");

        QTemporaryDir batchDir, singleDir;
        QString error;
        {
            CurrentDir cd(batchDir.path());
            TStagingDatabase db("batch");
            db.Open();
            QCOMPARE(db.InsertRows(rows, error), rows.size());
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        {
            CurrentDir cd(singleDir.path());
            TStagingDatabase db("single");
            db.Open();
            // The same rows go in one per list in another folder. Comparing stored cells, type
            // names included, shows that both paths store identical values.
            for (const TPartRow &r : rows)
                QCOMPARE(db.InsertRows({r}, error), 1);
        }
        const QList<QStringList> batch = storedRows(batchDir.filePath("Data.db"));
        QCOMPARE(batch, storedRows(singleDir.filePath("Data.db")));
        QCOMPARE(batch.size(), rows.size());

        const QString file = batchDir.filePath("Data.db");
        // Texts cut to their column's width, counted in characters.
        QCOMPARE(scalar(file, "select Make from PartsInfo where RowNo=1"), QString("原厂正品"));
        QCOMPARE(scalar(file, "select length(OENo) from PartsInfo where RowNo=2"), QString("1000"));
        QCOMPARE(scalar(file, "select Unit from PartsInfo where RowNo=2"),
                 QStringLiteral("个") + QString::fromUcs4(U"\U00020000") + QStringLiteral("件件件件件件件件"));
        QCOMPARE(scalar(file, "select PartNo from PartsInfo where RowNo=2"), QString("配件'二"));
        QCOMPARE(scalar(file, "select Standard from PartsInfo where RowNo=3"), QString("  blank around  "));
        // Empty text stays text; an empty stock or price is NULL; numbers are numbers.
        QCOMPARE(scalar(file, "select typeof(PartNo) from PartsInfo where RowNo=3"), QString("text"));
        // Rowid 5 is the default row. Its empty name and unit are stored as text, not NULL.
        QCOMPARE(scalar(file, "select typeof(PartName) || typeof(Unit) from PartsInfo where rowid=5"),
                 QString("texttext"));
        // RowNo 2 has an empty stock, which is stored as NULL, while its price "12.5" is stored as
        // a real.
        QCOMPARE(scalar(file, "select typeof(StockAmount) from PartsInfo where RowNo=2"), QString("null"));
        QCOMPARE(scalar(file, "select typeof(SalePrice1) from PartsInfo where RowNo=2"), QString("real"));
        // RowNo 4 gives -3 + 1e3 = 997, which holds only if both values were stored as numbers.
        QCOMPARE(scalar(file, "select StockAmount + SalePrice1 from PartsInfo where RowNo=4"), QString("997"));
        QCOMPARE(scalar(file, "select typeof(RowNo) from PartsInfo where PartNo='A1'"), QString("integer"));
        // The default row's empty RowNo is stored as NULL rather than as an integer.
        QCOMPARE(scalar(file, "select typeof(RowNo) from PartsInfo where rowid=5"), QString("null"));
        // The states live in the windows' rows only.
        QCOMPARE(scalar(file, "select count(*) from PartsInfo where VynSyncState is null and VynSyncStateDesc is null"),
                 QString("5"));
    }

    // SQLite counts the transactions that changed the file in its header.
    void oneTransactionPerList()
    {
        QTemporaryDir dir;
        CurrentDir cd(dir.path());
        TStagingDatabase db("excel");
        db.Open();
        auto changeCounter = [&dir] { return fileChangeCounter(dir.filePath("Data.db")); };
        // Read after Open, so creating the table does not count toward the increments checked
        // below.
        const int before = changeCounter();
        QList<TPartRow> rows;
        for (int i = 1; i <= 50; ++i)
            rows << part(QString::number(i), QStringLiteral("A%1").arg(i), "1", "2");
        QString error;
        QCOMPARE(db.InsertRows(rows, error), 50);
        // Fifty rows in one list raise the counter by one, so the list went in as a single
        // transaction.
        QCOMPARE(changeCounter(), before + 1);
        // Three one-row lists add three more transactions, for a total of before + 4.
        for (const TPartRow &r : rows.mid(0, 3))
            db.InsertRows({r}, error);
        QCOMPARE(changeCounter(), before + 4);
    }

    // Rows inserted a batch at a time go in as one transaction, and store what one list stores;
    // an insert that ends without its commit leaves the file as it was.
    void insertInBatches()
    {
        QList<TPartRow> rows;
        for (int i = 1; i <= 20; ++i)
            rows << part(QString::number(i), QStringLiteral("A%1").arg(i), QString::number(i % 3), "2.5");
        // Row index 7 gets an oversized OENo. The batched path must cut it to 1000 just as
        // InsertRows does, or the comparison of the two files fails.
        rows[7].OENo = QString(1200, QChar(0x4E2D));
        QTemporaryDir batchesDir, listDir;
        QString error;
        {
            CurrentDir cd(listDir.path());
            TStagingDatabase db("list");
            db.Open();
            QCOMPARE(db.InsertRows(rows, error), rows.size());
        }
        CurrentDir cd(batchesDir.path());
        TStagingDatabase db("batches");
        db.Open();
        auto changeCounter = [&batchesDir] { return fileChangeCounter(batchesDir.filePath("Data.db")); };
        const int before = changeCounter();
        {
            // The batches hold 0, 7, 1 and 12 rows, 20 in all. An empty batch is accepted, and
            // Commit returns the total over every batch.
            TStagingDatabase::TInsert insert(db);
            QVERIFY(insert.Insert(rows.constData(), 0));
            QVERIFY(insert.Insert(rows.constData(), 7));
            QVERIFY(insert.Insert(rows.constData() + 7, 1));
            QVERIFY(insert.Insert(rows.constData() + 8, 12));
            QCOMPARE(insert.Commit(), rows.size());
            QVERIFY2(insert.error().isEmpty(), qPrintable(insert.error()));
        }
        // All four batches together raise the counter by one, so the commit is a single
        // transaction.
        QCOMPARE(changeCounter(), before + 1);
        QCOMPARE(storedRows(batchesDir.filePath("Data.db")), storedRows(listDir.filePath("Data.db")));

        {
            // This TInsert is destroyed without Commit. The counter and the row count show the
            // file is unchanged.
            TStagingDatabase::TInsert abandoned(db);
            QVERIFY(abandoned.Insert(rows.constData(), 5));
        }
        QCOMPARE(changeCounter(), before + 1);
        QCOMPARE(scalar(batchesDir.filePath("Data.db"), "select count(*) from PartsInfo"), QString("20"));
        // the connection takes the next insert
        QCOMPARE(db.InsertRows(rows.mid(0, 2), error), 2);
        QCOMPARE(scalar(batchesDir.filePath("Data.db"), "select count(*) from PartsInfo"), QString("22"));
    }

    // A row that cannot be stored ends a batched insert: the rows before it, in this batch and
    // the ones before, are kept by the commit, and no later batch goes in.
    void failedBatchKeepsTheRowsBefore()
    {
        QTemporaryDir dir;
        CurrentDir cd(dir.path());
        TStagingDatabase db("excel");
        db.Open();
        const QList<TPartRow> first = {part("1", "B1", "1", "1"), part("2", "B2", "2", "2")};
        // B4's stock "四" is not a decimal number, so storing it fails partway through the second
        // batch.
        const QList<TPartRow> second = {part("3", "B3", "3", "3"), part("4", "B4", "四", "4"),
                                        part("5", "B5", "5", "5")};
        const QList<TPartRow> third = {part("6", "B6", "6", "6")};
        TStagingDatabase::TInsert insert(db);
        QVERIFY(insert.Insert(first.constData(), first.size()));
        QVERIFY(!insert.Insert(second.constData(), second.size()));
        // The error names the offending column.
        QVERIFY(insert.error().contains("StockAmount"));
        // Once a batch has failed, later batches are refused.
        QVERIFY(!insert.Insert(third.constData(), third.size()));
        // Commit keeps B1 and B2 from the first batch and B3, which precedes the failure, giving
        // 3. B5 after the failed row is not stored.
        QCOMPARE(insert.Commit(), 3);
        QVERIFY(insert.error().contains("StockAmount"));
        QCOMPARE(scalar(dir.filePath("Data.db"), "select group_concat(PartNo) from PartsInfo"), QString("B1,B2,B3"));
    }

    void fitRowCutsTextsOnly_data()
    {
        // A width of 0 marks a column that FitRow leaves uncut, here the numeric stock and row
        // number.
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("width");
        QTest::newRow("quality") << "Make" << 4;
        QTest::newRow("standard") << "Standard" << 20;
        QTest::newRow("unit") << "Unit" << 10;
        QTest::newRow("area") << "Area" << 50;
        QTest::newRow("oe") << "OENo" << 1000;
        QTest::newRow("state caption") << "VynSyncStateDesc" << 100;
        QTest::newRow("stock") << "StockAmount" << 0;
        QTest::newRow("row number") << "RowNo" << 0;
    }

    void fitRowCutsTextsOnly()
    {
        QFETCH(QString, column);
        QFETCH(int, width);
        QCOMPARE(TStagingDatabase::FieldWidth(column), width);
        TPartRow row;
        const QString longText(1500, QLatin1Char('7'));
        row.setValue(column, longText);
        TStagingDatabase::FitRow(row);
        // A text column shrinks to its width. A column of width 0 keeps all 1500 characters.
        QCOMPARE(row.value(column).size(), width ? width : longText.size());
    }

    // A row that cannot be stored ends the insert; the rows before it are kept.
    void failureKeepsTheRowsBefore_data()
    {
        // Each case breaks the third row: a stock with a unit character, a comma decimal, or a row
        // number that is not an integer.
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("rowNo");
        QTest::newRow("stock is no number") << "5件"
                                            << "3";
        QTest::newRow("comma decimal") << "1,5"
                                       << "3";
        QTest::newRow("row number is no integer") << "5"
                                                  << "x";
    }

    void failureKeepsTheRowsBefore()
    {
        QFETCH(QString, stock);
        QFETCH(QString, rowNo);
        QTemporaryDir dir;
        CurrentDir cd(dir.path());
        TStagingDatabase db("excel");
        db.Open();
        QString error;
        // An earlier successful list supplies A1 and A2, so the test can show that a later failure
        // leaves committed rows alone.
        QCOMPARE(db.InsertRows({part("1", "A1", "5", "10"), part("2", "A2", "6", "")}, error), 2);
        const QList<TPartRow> rows = {part("1", "B1", "1", "1"), part("2", "B2", "2", "2"),
                                      part(rowNo, "B3", stock, "3"), part("4", "B4", "4", "4")};
        // B1 and B2 are stored, B3 fails, and B4 is never tried, so InsertRows returns 2 and sets
        // the error.
        QCOMPARE(db.InsertRows(rows, error), 2);
        QVERIFY(!error.isEmpty());
        QCOMPARE(scalar(dir.filePath("Data.db"), "select group_concat(PartNo) from PartsInfo"), QString("A1,A2,B1,B2"));
        // The connection stays usable after the failure.
        QCOMPARE(db.InsertRows({part("5", "B5", "5", "5")}, error), 1);
        // A successful call leaves the error empty even though the previous call set it.
        QVERIFY(error.isEmpty());
    }

    void decimalText_data()
    {
        // Accepted forms are an optional sign, digits with at most one point (which may come
        // first) and an optional exponent. Empty text, commas, a second point, inner blanks and a
        // lone sign are rejected, which matches the comma-decimal failure above.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::newRow("integer") << "10" << true;
        QTest::newRow("fraction") << "12.5" << true;
        QTest::newRow("negative") << "-0.25" << true;
        QTest::newRow("leading point") << ".5" << true;
        QTest::newRow("exponent") << "1.5E-7" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("word") << "abc" << false;
        QTest::newRow("comma") << "1,5" << false;
        QTest::newRow("two points") << "1.2.3" << false;
        QTest::newRow("inner blank") << "1 000" << false;
        QTest::newRow("sign only") << "-" << false;
    }

    void decimalText()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QCOMPARE(TStagingDatabase::IsDecimalText(text), number);
    }
};

// Runs the tests without a GUI application. The moc include is required because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestStagingDatabase)
#include "tst_staging_database.moc"
