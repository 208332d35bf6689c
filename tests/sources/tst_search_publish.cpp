/*
 * Runs one publish end to end for each of the four product search windows, as a data-driven Qt
 * test. Each row opens its product's SQLite fixture through the data module's shared connection,
 * searches, ticks two rows not yet in state 2, and triggers the batch sync, with the sync config
 * dialog answered automatically. The StandIn upload endpoints are set to refuse one of the two
 * part numbers. The test then checks what was sent, the single summary message, and that only the
 * accepted row reached state 2, both in the grid model and in the fixture table. Environment, poll
 * interval, sign-in values and the connection factory are put back at the end.
 */
#include "LocalFixtures.h"
#include "PlatformStandIn.h"
#include "SqliteTestConnection.h"
#include "TestSupport.h"
#include "UploadEndpoints.h"
#include "uDataModule.h"
#include "uDataSyncConfig.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uPublicFunction.h"
#include "uSearchTargetDataForBossedOther.h"
#include "uSearchTargetDataForBossedWD.h"
#include "uSearchTargetDataForQuarn.h"
#include "uSearchTargetDataForSiHui.h"
#include "uUpLoadProgress.h"

#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// The whole road in each product's window: search the fixture, tick rows, publish them to
// the stand-in, follow the processing, and see the accepted rows' new state in the grid and
// in the fixture database.
class TestSearchPublish : public QObject
{
    Q_OBJECT

    struct Product
    {
        int id;
        QString table;
        QString key;
    };

private slots:
    // Each row gives the product index that picks the window in the switch below, and the part
    // table and key column that the final database check queries; both Bossed products share one
    // table.
    void publishFromEachProduct_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::newRow("Quarn") << 0 << "partsinfo" << "PartNo";
        QTest::newRow("BossedWD") << 1 << "Kucshp_info" << "Peij_No";
        QTest::newRow("BossedOther") << 2 << "Kucshp_info" << "Peij_No";
        QTest::newRow("SiHui") << 3 << "tbInfoPart" << "PartCode";
    }

    void publishFromEachProduct()
    {
        QFETCH(int, product);
        QFETCH(QString, table);
        QFETCH(QString, key);

        TestProgramFolder folder;
        // The fixture databases live in a temporary directory that is removed with it when the
        // test returns.
        QTemporaryDir fixtures;
        MakeLocalFixtures(fixtures.path());
        StandIn::PlatformStandIn standIn;
        // The server must be listening before its base URL is read into the environment on the
        // next line.
        QVERIFY(standIn.listen());
        qputenv("VYN_PLATFORM_URL", standIn.baseUrl().toUtf8());
        // A short poll interval keeps the progress polling from slowing the test; the default is
        // restored at the end.
        TFrmUpLoadProgress::SetUploadPollInterval(20);
        // This operator name is what receivedOperator must report below.
        GlobalUserName = QStringLiteral("demo");
        GlobalShopNo = QStringLiteral("S0001");

        // Chosen before TDataModule1 is built, so the module's shared connection opens this
        // product's fixture file.
        SqliteTestConnection::UseFor(QDir(fixtures.path()).filePath(FixtureFileOf(product)));
        TDataModule1 module;
        module.fDConnectionCommon->Open();
        std::unique_ptr<TFrmBaseSearchTargetData> window;
        switch (product) {
        case 0: window = std::make_unique<TFrmSearchTargetDataForQuarn>(nullptr); break;
        case 1: window = std::make_unique<TFrmSearchTargetDataForBossedWD>(nullptr); break;
        case 2: window = std::make_unique<TFrmSearchTargetDataForBossedOther>(nullptr); break;
        default: window = std::make_unique<TFrmSearchTargetDataForSiHui>(nullptr); break;
        }
        window->show();
        window->findChild<QAction *>("actStartSearch")->trigger();
        TPartGridModel *model = window->gridModel();
        QVERIFY(model->partRowCount() >= 4);

        // two rows not listed yet, so that a change to "listed" shows
        QList<int> fresh;
        // Starts at row 1 so that row 0 stays unticked and can show later that an unselected row
        // keeps its state; stops as soon as two rows are found.
        for (int i = 1; i < model->partRowCount() && fresh.size() < 2; ++i)
            if (model->row(i).VynSyncState != 2)
                fresh << i;
        QCOMPARE(fresh.size(), 2);
        const int first = fresh[0], second = fresh[1];
        // tick the lower row first: the upload still goes in grid order
        model->setChecked(second, true);
        model->setChecked(first, true);
        // Part numbers and states are read before publishing, since the comparisons afterwards
        // check them against the changed grid.
        const QString accepted = model->row(first).PartNo;
        const QString refused = model->row(second).PartNo;
        const int untouchedState = model->row(0).VynSyncState;
        const int refusedState = model->row(second).VynSyncState;

        auto *upload = StandIn::UploadEndpoints::of(&standIn);
        // The answer for key K1 lists the refused part number; K1 must then turn up as the only
        // removed key.
        upload->answerInBackground("K1", {refused}, 1);
        // Registered before the trigger because the dialog is modal: when it appears, the handler
        // picks the sync-and-shelf option and presses OK.
        whenModal<TFrmDataSyncConfig>([](TFrmDataSyncConfig *) { return true; },
                                      [](TFrmDataSyncConfig *d) {
                                          d->rzRdBtnSyncAndShelfToUp->setChecked(true);
                                          d->rzBmpBtnOk->click();
                                      });
        // The checks right after this expect the upload, its processing and the summary message to
        // be finished by the time trigger returns.
        window->findChild<QAction *>("actBatchSync")->trigger();

        QCOMPARE(upload->receivedOperator(), QString("demo"));
        QCOMPARE(upload->receivedItems().size(), 2);
        QCOMPARE(upload->receivedItems()[0].value("partno"), accepted);
        QCOMPARE(upload->receivedItems()[1].value("partno"), refused);
        QCOMPARE(upload->removedKeys(), QStringList{"K1"});
        QCOMPARE(Msg::ShownMessages().size(), 1); // the summary
        // The summary counts the one refused row as a failure.
        QVERIFY(Msg::ShownTexts().first().contains(QStringLiteral("失败：1条")));

        QCOMPARE(model->row(first).VynSyncState, 2);
        QCOMPARE(model->row(first).VynSyncStateDesc, QStringLiteral("已上架"));
        // The refused row keeps the state it had before the publish.
        QCOMPARE(model->row(second).VynSyncState, refusedState);
        QCOMPARE(model->row(0).VynSyncState, untouchedState);

        // Reads the stored state straight from the fixture table; a part number with no row gives
        // -1, which fails both comparisons below.
        auto state = [&](const QString &partNo) {
            const TDbRows rows = module.fDConnectionCommon->Query(
                QStringLiteral("select VynSyncState from %1 where %2 = '%3'").arg(table, key, partNo));
            return rows.rows.isEmpty() ? -1 : rows.rows.first().value(0).toInt();
        };
        QCOMPARE(state(accepted), 2);
        QCOMPARE(state(refused), refusedState);

        // The window goes first, then the factory, poll interval and sign-in values are reset so
        // that later tests in the run start from defaults.
        window.reset();
        SetDbConnectionFactory({});
        TFrmUpLoadProgress::SetUploadPollInterval(TFrmUpLoadProgress::DefaultUploadPollInterval);
        ClearSignInValues();
    }
};

QTEST_MAIN(TestSearchPublish)
#include "tst_search_publish.moc"
