#include "TestSupport.h"
#include "Workbooks.h"
#include "uBaseSearchExcelData.h"
#include "uMessageBox.h"
#include "uPartGrid.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <freexl.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>

namespace
{

// The peak of the resident memory during `work`, above what was resident before it: freed
// memory goes back to the system first, and the kernel's peak is reset.
template <class Work> qint64 peakKiB(Work work)
{
    auto status = [](const char *key) {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
        return qint64(-1);
    };
    malloc_trim(0);
    const qint64 before = status("VmRSS:");
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return -1;
    reset.close();
    work();
    return status("VmHWM:") - before;
}

} // namespace

// A full .xls sheet (65,535 part rows under the nineteen captions) loaded by the Excel window
// into its grid and "Data.db", against a bare loop that reads the same file with libfreexl and
// inserts the same cells into a fresh SQLite file in one transaction. It prints the time and
// the peak memory of both and their ratios. The window's load takes at most 1.2 times the
// loop's time, checked in an optimised build (unoptimised, our code is measured against an
// optimised library), and at most twice its peak memory, checked in every build but one with
// AddressSanitizer (which pads and keeps blocks).
class BenchExcelLoad : public QObject
{
    Q_OBJECT

    static constexpr int Rows = 65535;
    static constexpr int Runs = 5;
    // A loaded machine gets more turns before the time is judged.
    static constexpr int MaxRuns = 15;
    static constexpr double TimeBound = 1.2;
    static constexpr double MemoryBound = 2.0;
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
    static constexpr bool TimeChecked = true;
#else
    static constexpr bool TimeChecked = false;
#endif
#ifndef __SANITIZE_ADDRESS__
    static constexpr bool MemoryChecked = true;
#else
    static constexpr bool MemoryChecked = false;
#endif
    static constexpr int DealerSeed = 1;
    QTemporaryDir m_dir;
    QString m_books[2];
    QString m_oldDir;

    // freexl + sqlite3 and nothing else: every cell of the used columns, as read.
    static qint64 bareLoop(const QString &book, const QString &dbFile, int &rows)
    {
        QElapsedTimer t;
        t.start();
        const void *h = nullptr;
        if (freexl_open(QFile::encodeName(book).constData(), &h) != FREEXL_OK)
            return -1;
        unsigned int rowCount = 0;
        unsigned short colCount = 0;
        freexl_select_active_worksheet(h, 0);
        freexl_worksheet_dimensions(h, &rowCount, &colCount);
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(dbFile).constData(), &db);
        sqlite3_exec(db, TStagingDatabase::CreateTableSql().toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO PartsInfo (RowNo, PartNo, PartName, PartNum, PartUniversalNum, OENo, ModeName, "
                           "PartUniversalMode, Brand, Area, Make, PartSpec, Standard, Unit, StockAmount, SalePrice1, "
                           "SalePrice2, SalePrice3, SalePrice4, SalePrice5) VALUES "
                           "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &insert, nullptr);
        rows = 0;
        for (unsigned int r = 1; r < rowCount; ++r) {
            sqlite3_bind_int64(insert, 1, r);
            for (unsigned short c = 0; c < 19 && c < colCount; ++c) {
                FreeXL_CellValue v;
                freexl_get_cell_value(h, r, c, &v);
                switch (v.type) {
                case FREEXL_CELL_INT:
                    sqlite3_bind_int(insert, c + 2, v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    sqlite3_bind_double(insert, c + 2, v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    sqlite3_bind_text(insert, c + 2, v.value.text_value, -1, SQLITE_TRANSIENT);
                    break;
                default:
                    sqlite3_bind_null(insert, c + 2);
                    break;
                }
            }
            if (sqlite3_step(insert) == SQLITE_DONE)
                ++rows;
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        freexl_close(h);
        return t.elapsed();
    }

private slots:
    void initTestCase()
    {
        m_books[0] = m_dir.filePath("repeating.xls");
        QString error = MakePartsWorkbook(m_books[0], Rows);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_books[1] = m_dir.filePath("dealer.xls");
        error = MakeDealerWorkbook(m_books[1], Rows, DealerSeed);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_oldDir = QDir::currentPath();
    }

    void cleanupTestCase()
    {
        QDir::setCurrent(m_oldDir);
    }

    // The generated sheet repeats its numbers and most of its texts; the dealer's list repeats
    // neither its codes nor its stock and prices.
    void windowAgainstBareLoop_data()
    {
        QTest::addColumn<int>("book");
        QTest::newRow("repeating") << 0;
        QTest::newRow("dealer") << 1;
    }

    // Window and bare loop take turns, so that both meet the same load of a shared machine;
    // the best run of each counts, and the highest peak of each.
    void windowAgainstBareLoop()
    {
        QFETCH(int, book);
        const QString path = m_books[book];
        TestProgramFolder folder;
        qint64 bestBare = -1, bestWindow = -1, peakBare = 0, peakWindow = 0;
        std::unique_ptr<TFrmBaseSearchExcelData> last;
        auto timeRatio = [&] { return double(bestWindow) / double(qMax<qint64>(1, bestBare)); };
        int run = 0;
        for (; run < Runs || (TimeChecked && run < MaxRuns && timeRatio() > TimeBound); ++run) {
            int rows = 0;
            qint64 bare = 0;
            peakBare =
                qMax(peakBare, peakKiB([&] {
                         bare = bareLoop(path, m_dir.filePath(QStringLiteral("bare%1-%2.db").arg(book).arg(run)), rows);
                     }));
            QCOMPARE(rows, Rows);
            bestBare = bestBare < 0 ? bare : std::min(bestBare, bare);

            const QString cwd = m_dir.filePath(QStringLiteral("win%1-%2").arg(book).arg(run));
            QDir().mkpath(cwd);
            QDir::setCurrent(cwd);
            auto w = std::make_unique<TFrmBaseSearchExcelData>();
            w->resize(1280, 800);
            w->show();
            QCoreApplication::processEvents();
            Msg::SetNextFileName(path);
            qint64 ms = 0;
            peakWindow = qMax(peakWindow, peakKiB([&] {
                                  QElapsedTimer t;
                                  t.start();
                                  w->findChild<QAction *>("actUpLoadExcel")->trigger();
                                  QCoreApplication::processEvents(); // the grid lays out its rows
                                  ms = t.elapsed();
                              }));
            QVERIFY2(Msg::ShownMessages().isEmpty(), qPrintable(Msg::ShownTexts().join('\n')));
            QCOMPARE(w->gridModel()->partRowCount(), Rows);
            QCOMPARE(w->gridModel()->rows().last().RowNo, QString::number(Rows));
            bestWindow = bestWindow < 0 ? ms : std::min(bestWindow, ms);
            last = std::move(w);
        }
        const double memoryRatio = double(peakWindow) / double(qMax<qint64>(1, peakBare));
        qInfo("bare loop (libfreexl + sqlite3, one transaction), best of %d: %lld ms, peak %.1f MiB", run, bestBare,
              peakBare / 1024.0);
        qInfo("window load (grid and Data.db), best of %d: %lld ms, peak %.1f MiB", run, bestWindow,
              peakWindow / 1024.0);
        qInfo("ratio window / bare loop: time %.2f (bound %.1f%s), peak memory %.2f (bound %.1f%s)", timeRatio(),
              TimeBound, TimeChecked ? "" : ", not checked in this build", memoryRatio, MemoryBound,
              MemoryChecked ? "" : ", not checked in this build");
        if (TimeChecked)
            QVERIFY2(timeRatio() <= TimeBound,
                     qPrintable(QStringLiteral("time %1 times the bare loop's").arg(timeRatio())));
        if (MemoryChecked)
            QVERIFY2(memoryRatio <= MemoryBound,
                     qPrintable(QStringLiteral("peak memory %1 times the bare loop's").arg(memoryRatio)));

        // Scrolling: pages down through the whole grid, every step painted.
        TPartGrid *grid = last->grid();
        QScrollBar *bar = grid->verticalScrollBar();
        const int steps = 200;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < steps; ++i) {
            bar->setValue(bar->maximum() * i / (steps - 1));
            grid->viewport()->repaint();
        }
        qInfo("scrolling %d rows: %.2f ms per painted step", Rows, double(t.elapsed()) / steps);
        QVERIFY(grid->rowAt(grid->viewport()->height() - 1) >= Rows - 100);
        last.reset();
        QDir::setCurrent(m_oldDir);
    }
};

QTEST_MAIN(BenchExcelLoad)
#include "tst_excel_load_bench.moc"
