#include "AutoSyncEndpoint.h"
#include "LocalFixtures.h"
#include "PlatformStandIn.h"
#include "SqliteTestConnection.h"
#include "TestSupport.h"
#include "uAutoSyncPass.h"
#include "uPublicFunction.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

// A benchmark, not a timed test: one Quarn pass over 100,000 published parts, uploading to
// the stand-in, beside a bare loop that runs only the same count and page statements on the
// same file. It reports both figures, their ratio, the split of the pass and the growth of
// the peak memory; it checks only that every part arrived.
class BenchAutoSync : public QObject
{
    Q_OBJECT

    static constexpr int Parts = 100000;
    QTemporaryDir m_dir;
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
    // Nanoseconds taken by the bare loop's timed statements; it stays 0 if bareLoop did not run,
    // and pass then prints a ratio of 0.
    qint64 m_bareNs = 0;

    // Reads the VmHWM line of /proc/self/status, the peak resident size in kB. For example "VmHWM:
    // 81234 kB" gives 81234: mid(6) drops the tag, and the first space-separated word is parsed.
    // Returns -1 when the file cannot be opened or has no such line.
    static qint64 peakKb()
    {
        QFile f("/proc/self/status");
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return -1;
    }

    // Warehouse W1 and company C1, with platform and circle prices read from SalePrice1 and
    // SalePrice2 at rates 1.2 and 1.1.
    static TAutoSyncSettings settings()
    {
        TAutoSyncSettings s;
        s.ShopNo = "S0001";
        s.UserName = "demo";
        s.StockNo = "W1";
        s.CompNo = "C1";
        s.PlatPriceField = "SalePrice1";
        s.SyncPlatPriceRate = 1.2;
        s.CirclePriceField = "SalePrice2";
        s.SyncCirclePriceRate = 1.1;
        return s;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(MakeLocalFixtures(m_dir.path(), Parts).isEmpty());
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(m_dir.filePath("quarn.db"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Rid % 2 is 0 or 1, so every part lands in state 1 or 2 and all 100,000 are counted
            // and paged by the pass.
            QVERIFY(q.exec("update PartsInfo set VynSyncState = 1 + Rid % 2"));
            // the keys a parts database has on its stock and price tables
            QVERIFY(q.exec("create index PartsStockKey on PartsStock (PartNo, StockNo)"));
            QVERIFY(q.exec("create index PartsInfoExpandPriceKey on PartsInfoExpandPrice (PartNo, CompNo)"));
        }
        // The QSqlDatabase handle lived only in the block above, so nothing still uses the
        // connection when it is removed.
        QSqlDatabase::removeDatabase(name);
        m_standIn = StartStandIn();
        QVERIFY(m_standIn);
        // the stand-in keeps no page, so the peak memory is the pass's own
        auto *endpoint = StandIn::AutoSyncEndpoint::of(m_standIn.get());
        StandIn::HttpServer *http = &m_standIn->http();
        connect(endpoint, &StandIn::AutoSyncEndpoint::uploadReceived, endpoint, [endpoint, http] {
            const StandIn::AutoSyncUpload up = endpoint->uploads().last();
            m_received += up.items.size();
            endpoint->clear();
            http->clearReceived();
        });
    }

    void bareLoop()
    {
        SqliteTestConnection db(m_dir.filePath("quarn.db"));
        db.Open();
        const TAutoSyncSettings s = settings();
        const TAutoSyncStatements st = AutoSyncStatements(TLocalProduct::Quarn, s.FieldConfig, s.StockNo, s.CompNo);
        db.Query(st.Count); // the transpiler started and the file read once, as for the pass
        QElapsedTimer clock;
        clock.start();
        // Only the count and the page statements fall inside the timing; their rows are counted,
        // not turned into items.
        const qint64 total = db.Query(st.Count).value(0, "total").toLongLong();
        qint64 rows = 0;
        for (qint64 page = 1; page <= AutoSyncPageCount(total); ++page)
            rows += db.Query(AutoSyncPageStatement(st.List, total, page)).rows.size();
        m_bareNs = clock.nsecsElapsed();
        qInfo("bare loop: %.2f s for %lld rows", m_bareNs / 1e9, rows);
        // All 100,000 rows must come back across the pages, so the bare time covers the same rows
        // as the pass.
        QCOMPARE(rows, Parts);
    }

    void pass()
    {
        SqliteTestConnection db(m_dir.filePath("quarn.db"));
        db.Open();
        const TAutoSyncSettings s = settings();
        db.Query(AutoSyncStatements(TLocalProduct::Quarn, s.FieldConfig, s.StockNo, s.CompNo).Count);
        const QString url = PlatformBaseUrl() + AutoSyncPartStockPath;
        TAutoSyncTimes times;
        TAutoSyncHooks hooks;
        hooks.StopRequested = [] { return false; };
        hooks.Times = &times;
        hooks.Upload = [&url](const TPartUploadRequest &r) {
            const TMultipartForm form = r.Form();
            QByteArray response;
            QString error;
            // A failed post fails the test with the transport error text; the stop callback given
            // to the post always answers no.
            QVERIFY2(PostRequestBody(url, form.contentType(), form.body(), response, error, [] { return false; }),
                     qPrintable(error));
        };
        // The peak is read both before and after, so the printed pair shows how far the pass
        // raised the high-water mark above what the fixture build and the bare loop had already
        // reached.
        const qint64 peakBefore = peakKb();
        m_received = 0;
        QElapsedTimer clock;
        clock.start();
        RunAutoSyncPass(TLocalProduct::Quarn, db, s, hooks);
        const qint64 passNs = clock.nsecsElapsed();
        const qint64 peakAfter = peakKb();
        qInfo("pass: %.2f s; bare loop: %.2f s; ratio %.3f", passNs / 1e9, m_bareNs / 1e9,
              m_bareNs ? double(passNs) / double(m_bareNs) : 0.0);
        qInfo("split: statements %.2f s, items and body %.2f s, uploads %.2f s (%lld uploads)", times.StatementNs / 1e9,
              times.ItemNs / 1e9, times.UploadNs / 1e9, times.Uploads);
        qInfo("peak memory: %lld kB before the pass, %lld kB after", peakBefore, peakAfter);
        QCOMPARE(times.Items, qint64(Parts));
        QCOMPARE(times.Uploads, qint64(Parts / AutoSyncPageSize));
        QCOMPARE(m_received, qint64(Parts));
    }

private:
    // Static so that the upload lambda in initTestCase can add to it without capturing the test
    // object.
    static inline qint64 m_received = 0;
};

QTEST_GUILESS_MAIN(BenchAutoSync)
#include "tst_auto_sync_bench.moc"
