#include "HostedFixture.h"
#include "uPartGrid.h"
#include "uSearchTargetDataForNetQuarn.h"

#include <QApplication>
#include <QTest>

// Benchmark of one 500-row hosted page from the reply's arrival to the rows staged in
// "Data.db" and the grid painted. Not a timed test: it reports the figure and checks only
// that the page arrived.
class BenchNetQuarn : public QObject
{
    Q_OBJECT
private slots:
    void pageOf500()
    {
        HostedFixture fx;
        TFrmSearchTargetDataForNetQuarn window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // one real reply of the stand-in, 500 rows
        TNetPartsPageRequest request;
        request.CompNo = "C01";
        request.Limit = 500;
        QByteArray body;
        QString error;
        QVERIFY(PostMultipartForm(NetQuarn::AccountUrl(GlobalLoginUrl, NetQuarn::PagePath, GlobalQuarnNo),
                                  request.Form(), body, error));

        int rounds = 0;
        QBENCHMARK
        {
            window.ShowPageReply(body, 500, 1);
            window.grid()->viewport()->repaint();
            ++rounds;
        }
        QCOMPARE(window.gridModel()->partRowCount(), 500);
        QCOMPARE(fx.stagedCount(), 500 * rounds);
    }
};

QTEST_MAIN(BenchNetQuarn)
#include "tst_net_quarn_bench.moc"
