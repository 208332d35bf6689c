#include "LocalFixtures.h"
#include "SqliteTestConnection.h"
#include "uLocalSearchSql.h"
#include "uPartGrid.h"

#include <QTemporaryDir>
#include <QTest>

// Benchmarks of one 1,000-row page of the Quarn search on a 1,200-part fixture. Not timed
// tests: they report figures and check only that the page arrived.
class BenchLocalSearch : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SqliteTestConnection> m_db;

    static TLocalSearchInput input()
    {
        TLocalSearchInput in;
        in.company = "C1";
        in.mapping.FieldConfigValuePartName = "PartName";
        in.mapping.FieldConfigValueStockAmount = "Amount";
        return in;
    }

private slots:
    void initTestCase()
    {
        const QString error = MakeLocalFixtures(m_dir.path(), 1200);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_db = std::make_unique<SqliteTestConnection>(m_dir.filePath("quarn.db"));
        m_db->Open();
    }

    // Both statements built and run through the fixture connection (sqlglot included), the
    // grid model filled.
    void statementsAndModelFill()
    {
        TPartGridModel model;
        qint64 total = 0;
        QBENCHMARK {
            const QString data = LocalDataStatement(TLocalProduct::Quarn, input(), 1000, 1);
            const QString count = LocalCountStatement(TLocalProduct::Quarn, input());
            model.setRows(PartRowsFromDb(m_db->Query(data)));
            total = m_db->Query(count).value(0, "Total").toLongLong();
        }
        QCOMPARE(model.partRowCount(), 1000);
        QCOMPARE(total, 1200);
    }

    // Only the program's own part: statements built, rows converted, model filled.
    void modelFillOnly()
    {
        const TDbRows rows = m_db->Query(LocalDataStatement(TLocalProduct::Quarn, input(), 1000, 1));
        TPartGridModel model;
        QBENCHMARK {
            LocalDataStatement(TLocalProduct::Quarn, input(), 1000, 1);
            LocalCountStatement(TLocalProduct::Quarn, input());
            model.setRows(PartRowsFromDb(rows));
        }
        QCOMPARE(model.partRowCount(), 1000);
    }
};

QTEST_GUILESS_MAIN(BenchLocalSearch)
#include "tst_local_search_bench.moc"
