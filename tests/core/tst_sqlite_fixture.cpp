/*
 * Checks that the fixture connection runs the program's T-SQL (N'' literals, doubled quotes, top,
 * isnull) on a SQLite file in a temporary directory. UseFor must come before CreateDbConnection,
 * and the factory is reset at the end.
 */
#include "SqliteTestConnection.h"
#include "uErrors.h"

#include <QTemporaryDir>
#include <QTest>

// The fixture connection runs the program's T-SQL on SQLite.
class TestSqliteFixture : public QObject
{
    Q_OBJECT
private slots:
    void runsTsqlOnSqlite()
    {
        QTemporaryDir dir;
        SqliteTestConnection::UseFor(dir.filePath("f.db"));
        auto db = CreateDbConnection();
        db->Open();
        db->Execute("create table Parts (PartNo varchar(20), Qty decimal(24,6))");
        QCOMPARE(db->Execute("insert into Parts (PartNo, Qty) values (N'配件''A', 12.5)"), 1);
        db->Execute("insert into Parts (PartNo, Qty) values ('B', null)");
        // '配' sorts after 'B' in code order, so descending order puts the first row on top.
        const TDbRows rows = db->Query("select top 1 PartNo, isnull(Qty, 0) as Qty from Parts order by PartNo desc");
        QCOMPARE(rows.rows.size(), 1);
        // Asking for "partno" shows that column lookup ignores letter case.
        QCOMPARE(rows.value(0, "partno").toString(), QString("配件'A"));
        QCOMPARE(rows.value(0, "Qty").toDouble(), 12.5);
        // A missing table is raised as ActionError.
        QVERIFY_THROWS_EXCEPTION(ActionError, db->Query("select * from NoSuchTable"));
        SetDbConnectionFactory({});
    }
};

QTEST_GUILESS_MAIN(TestSqliteFixture)
#include "tst_sqlite_fixture.moc"
