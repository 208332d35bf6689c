/*
 * Qt Test cases for the timed-publication dialog TFrmPublishConfig. Each case builds a dialog
 * inside a TestProgramFolder, fills it with FillPublishConfig from the source lists made below,
 * then clicks panels, radios or buttons. It checks the period shown, the IntervalPeriodIndex
 * stored in the config, the values the dialog hands on, and the messages recorded by Msg.
 * Msg::SetNextAnswer must be called before OK is clicked, because OK asks a confirmation question.
 * GlobalTimerThread is shared between cases and is reset after each one.
 */
#include "TestSupport.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uPublicStruct.h"
#include "uPublishConfig.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>

// The timed-publication dialog: period choice, its checks on OK and the values it hands on.
class TestPublishConfig : public QObject
{
    Q_OBJECT

    static TPublishSourceLists lists(bool withPrices = true)
    {
        // Items and values are parallel lists: index 0 of the stock list has an empty value, and
        // settingsOnOk expects that to become an empty StockNo. The price value with a quote must
        // reach CompNo unchanged.
        TPublishSourceLists l;
        l.StockAmountFromItems = {"全部仓库总数量", "总公司:一号库"};
        l.StockAmountFromValues = {"", "W1"};
        l.StockAmountFromItemIndex = 1;
        l.FlagExistsPriceItems = withPrices;
        // Without prices the price lists stay empty; settingsOnOk expects the price combo and its
        // label hidden and CompNo empty.
        if (withPrices) {
            l.PriceFromItems = {"总公司", "分公司"};
            l.PriceFromValues = {"C1", "C'2"};
            l.PriceFromItemIndex = 1;
        }
        return l;
    }

    // Tags are 1-based, so radio i reads as tag i + 1; a correct dialog yields exactly one tag.
    static QList<int> checkedTags(const TFrmPublishConfig &d)
    {
        QList<int> tags;
        for (int i = 0; i < d.IntervalRadios.size(); ++i)
            if (d.IntervalRadios[i]->isChecked())
                tags << i + 1;
        return tags;
    }

    // Scans panel tags 1 to 12; the chosen period's panel should be the only red one.
    static QList<int> redPanels(const TFrmPublishConfig &d)
    {
        QList<int> tags;
        for (int i = 1; i <= 12; ++i)
            if (d.PanelBorderColor(i) == QColor(Qt::red))
                tags << i;
        return tags;
    }

private slots:
    // secondStartRefused points this at a QThread on its own stack, so it must be cleared before
    // that thread is gone or later cases would be refused.
    void cleanup() { GlobalTimerThread = nullptr; }

    // A click on a panel outside its radio button chooses that panel's period.
    void panelClick()
    {
        TestProgramFolder folder;
        TFrmPublishConfig d;
        FillPublishConfig(d, lists());
        d.show();
        // The clicks below need a shown, exposed window to land on.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // With no stored key the default period is tag 2.
        QCOMPARE(checkedTags(d), QList<int>{2});
        auto *panel = d.findChild<TIntervalPanel *>("rzPanelFiveHour");
        QVERIFY(panel);
        // Point (2, 2) must fall outside the radio button so the click lands on the panel itself.
        QVERIFY(!panel->findChild<QRadioButton *>()->geometry().contains(QPoint(2, 2)));
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(checkedTags(d), QList<int>{7});
        QCOMPARE(redPanels(d), QList<int>{7});
        QCOMPARE(d.IntervalPeriodIndex, 7);
        // The panel that loses the choice goes back to the palette's button colour.
        QCOMPARE(d.PanelBorderColor(2), d.palette().color(QPalette::Button));

        // A click on the radio itself updates the index and the red border in the same way.
        QTest::mouseClick(d.findChild<QRadioButton *>("rzRdBtnTenHour"), Qt::LeftButton);
        QCOMPARE(checkedTags(d), QList<int>{12});
        QCOMPARE(redPanels(d), QList<int>{12});
        QCOMPARE(d.IntervalPeriodIndex, 12);
    }

    // An index that names no period reads as the default one and is never written back: a
    // period of 0 would run the passes back to back.
    void storedPeriod_data()
    {
        QTest::addColumn<QString>("stored"); // empty: no key
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<int>("period");
        // Periods are in milliseconds: tag 1 is 600000, tag 2 is 1800000, tag 7 is 18000000 and
        // tag 12 is 36000000.
        QTest::newRow("missing") << "" << QList<int>{2} << 1800000;
        QTest::newRow("index 2") << "2" << QList<int>{2} << 1800000;
        QTest::newRow("index 7") << "7" << QList<int>{7} << 18000000;
        QTest::newRow("index 12") << "12" << QList<int>{12} << 36000000;
        QTest::newRow("outside 1 to 12") << "13" << QList<int>{2} << 1800000;
        QTest::newRow("zero") << "0" << QList<int>{2} << 1800000;
        QTest::newRow("negative") << "-1" << QList<int>{2} << 1800000;
        // Any index outside 1 to 12 falls back to tag 2, whatever its size.
        QTest::newRow("largest integer") << "2147483647" << QList<int>{2} << 1800000;
        // "0x1" reads back as index 1, so the config reader accepts a hexadecimal prefix here.
        QTest::newRow("hexadecimal 1") << "0x1" << QList<int>{1} << 600000;
    }
    void storedPeriod()
    {
        QFETCH(QString, stored);
        QFETCH(QList<int>, checked);
        QFETCH(int, period);
        TestProgramFolder folder;
        // A row with an empty value writes no key, so the "missing" case really has none.
        if (!stored.isEmpty())
            QVERIFY(WriteConfigString("UserConfig", "IntervalPeriodIndex", stored));
        TFrmPublishConfig d;
        FillPublishConfig(d, lists());
        QCOMPARE(checkedTags(d), checked);
        QCOMPARE(redPanels(d), checked);
        QCOMPARE(d.IntervalPeriodIndex, checked.first());

        // Saving writes the index the dialog resolved, never the invalid stored one.
        d.rzBmpBtnSaveConfig->click();
        QCOMPARE(ReadConfigInteger("UserConfig", "IntervalPeriodIndex", 0), checked.first());
        // The raw value goes back before OK, so the check after OK shows that OK itself writes the
        // resolved index.
        QVERIFY(WriteConfigString("UserConfig", "IntervalPeriodIndex", stored));
        Msg::SetNextAnswer(true);
        d.rzBmpBtnOk->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // IntervalPeriod is set on accept from the resolved tag, not from the stored text.
        QCOMPARE(d.IntervalPeriod, period);
        QCOMPARE(ReadConfigInteger("UserConfig", "IntervalPeriodIndex", 0), checked.first());
    }

    // A caller's index that names no period is not written either.
    void periodIndexSetOutsideTheTable()
    {
        TestProgramFolder folder;
        TFrmPublishConfig d;
        FillPublishConfig(d, lists());
        // Set after filling, so OK sees 0 and must fall back to tag 2 and 1800000.
        d.IntervalPeriodIndex = 0;
        Msg::SetNextAnswer(true);
        d.rzBmpBtnOk->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.IntervalPeriod, 1800000);
        // The read default is 0, so reading 2 proves OK wrote the key.
        QCOMPARE(ReadConfigInteger("UserConfig", "IntervalPeriodIndex", 0), 2);
    }

    void settingsOnOk_data()
    {
        QTest::addColumn<bool>("withPrices");
        QTest::addColumn<int>("stockIndex");
        QTest::addColumn<QString>("stockNo");
        QTest::addColumn<QString>("compNo");
        // Stock index 0 is the entry with the empty value, so StockNo comes out empty.
        QTest::newRow("warehouse and company") << true << 1 << "W1"
                                               << "C'2";
        QTest::newRow("all warehouses") << true << 0 << ""
                                        << "C'2";
        QTest::newRow("no price source") << false << 1 << "W1"
                                         << "";
    }
    void settingsOnOk()
    {
        QFETCH(bool, withPrices);
        QFETCH(int, stockIndex);
        QFETCH(QString, stockNo);
        QFETCH(QString, compNo);
        TestProgramFolder folder;
        TFrmPublishConfig d;
        TPublishSourceLists l = lists(withPrices);
        l.StockAmountFromItemIndex = stockIndex;
        FillPublishConfig(d, l);
        QCOMPARE(d.rzCmbPriceFromConfig->isHidden(), !withPrices);
        QCOMPARE(d.RzLabelPriceFrom->isHidden(), !withPrices);
        // Combo index n maps to field SalePrice(n+1): index 2 gives SalePrice3 and index 4 gives
        // SalePrice5. The circle rate is left at its default, which the expected struct gives as
        // 1.0.
        d.rzCmbPlatPrice->setCurrentIndex(2);
        d.rzNumEdtPlatPriceRate->setText("1.5");
        d.rzCmbCirclePrice->setCurrentIndex(4);
        Msg::SetNextAnswer(true);
        d.rzBmpBtnOk->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // The confirmation question is the only message; no check failed.
        QCOMPARE(Msg::ShownTexts(), QStringList{"您确定要立即运行自动发布吗?"});
        TAutoPublishSettings expected;
        expected.IntervalPeriod = 1800000;
        expected.CompNo = compNo;
        expected.StockNo = stockNo;
        expected.FlagExistsPriceFromConfig = withPrices;
        expected.SyncPlatPriceRate = 1.5;
        expected.SyncCirclePriceRate = 1.0;
        expected.PlatPriceField = "SalePrice3";
        expected.CirclePriceField = "SalePrice5";
        // Compares the whole settings struct at once.
        QCOMPARE(d.Settings(), expected);
    }

    // Each check stops the click with its message and leaves the dialog open; nothing is saved.
    void checksOnOk_data()
    {
        QTest::addColumn<int>("stockIndex");
        QTest::addColumn<int>("priceIndex");
        QTest::addColumn<QString>("platRate");
        QTest::addColumn<QString>("circleRate");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("message");
        // Index -1 means nothing is chosen. "both rates 0" reports only the platform rate, so
        // checks run in order and the first failure wins. "0.00" counts as zero.
        QTest::newRow("no stock source") << -1 << 0 << "1"
                                         << "1"
                                         << "提示"
                                         << "请选择库存来源！";
        QTest::newRow("no price source") << 0 << -1 << "1"
                                         << "1"
                                         << "提示"
                                         << "请选择价格来源！";
        QTest::newRow("both rates 0") << 0 << 0 << "0"
                                      << "0"
                                      << "警告"
                                      << "平台价格倍率必须大于0！";
        QTest::newRow("circle rate 0") << 0 << 0 << "2"
                                       << "0.00"
                                       << "警告"
                                       << "圈内价格倍率必须大于0！";
    }
    void checksOnOk()
    {
        QFETCH(int, stockIndex);
        QFETCH(int, priceIndex);
        QFETCH(QString, platRate);
        QFETCH(QString, circleRate);
        QFETCH(QString, caption);
        QFETCH(QString, message);
        TestProgramFolder folder;
        TFrmPublishConfig d;
        TPublishSourceLists l = lists();
        l.StockAmountFromItemIndex = stockIndex;
        l.PriceFromItemIndex = priceIndex;
        FillPublishConfig(d, l);
        d.rzNumEdtPlatPriceRate->setText(platRate);
        d.rzNumEdtCirclePriceRate->setText(circleRate);
        Msg::SetNextAnswer(true);
        d.rzBmpBtnOk->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // The warning is the only message, so a failed check stops OK before the confirmation
        // question.
        QCOMPARE(Msg::ShownMessages().size(), 1);
        QCOMPARE(Msg::ShownMessages()[0].caption, caption);
        QCOMPARE(Msg::ShownMessages()[0].text, message);
        QCOMPARE(Msg::ShownMessages()[0].icon, Msg::Icon::Warning);
        // Empty config bytes mean no index was written.
        QVERIFY(folder.configBytes().isEmpty());
    }

    void noToTheQuestion()
    {
        TestProgramFolder folder;
        TFrmPublishConfig d;
        FillPublishConfig(d, lists());
        // Tag 3 is chosen so the test can show the choice survives the refusal.
        QTest::mouseClick(d.findChild<QRadioButton *>("rzRdBtnOneHour"), Qt::LeftButton);
        Msg::SetNextAnswer(false);
        d.rzBmpBtnOk->click();
        // Answering no leaves the dialog open with its choices. IntervalPeriod stays 0 because it
        // is set only on accept.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(Msg::ShownTexts(), QStringList{"您确定要立即运行自动发布吗?"});
        QVERIFY(folder.configBytes().isEmpty());
        QCOMPARE(checkedTags(d), QList<int>{3});
        QCOMPARE(d.rzCmbPriceFromConfig->currentIndex(), 1);
        QCOMPARE(d.IntervalPeriod, 0);
    }

    // While a timed publication runs, a second one is refused before any other check.
    void secondStartRefused()
    {
        TestProgramFolder folder;
        // The thread is never started; setting GlobalTimerThread alone is enough for the refusal.
        QThread running;
        GlobalTimerThread = &running;
        TFrmPublishConfig d;
        FillPublishConfig(d, lists());
        // A yes is queued, but the refusal comes first, so only one message is shown.
        Msg::SetNextAnswer(true);
        d.rzBmpBtnOk->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(Msg::ShownMessages().size(), 1);
        QCOMPARE(Msg::ShownMessages()[0].caption, QString("提示"));
        QCOMPARE(Msg::ShownMessages()[0].text, QString("自动发布已经开启，您不能重复开启！"));
        QCOMPARE(Msg::ShownMessages()[0].icon, Msg::Icon::Warning);
        QVERIFY(folder.configBytes().isEmpty());
    }

    void saveConfig()
    {
        TestProgramFolder folder;
        TFrmPublishConfig d;
        FillPublishConfig(d, lists());
        // The nine-hour radio is tag 11. Saving stores it and shows an information message without
        // accepting the dialog.
        QTest::mouseClick(d.findChild<QRadioButton *>("rzRdBtnNineHour"), Qt::LeftButton);
        d.rzBmpBtnSaveConfig->click();
        QCOMPARE(ReadConfigInteger("UserConfig", "IntervalPeriodIndex", 0), 11);
        QCOMPARE(Msg::ShownMessages().size(), 1);
        QCOMPARE(Msg::ShownMessages()[0].text, QString("保存成功！"));
        QCOMPARE(Msg::ShownMessages()[0].icon, Msg::Icon::Information);
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    void rateKeyFilter()
    {
        TestProgramFolder folder;
        TFrmPublishConfig d;
        // The default text is cleared first so the typed keys alone make up the text.
        d.rzNumEdtCirclePriceRate->clear();
        // Letters, "-", "," and the blank are dropped. The second "." is refused, and "5" and "6"
        // are refused once two decimals are typed: "a1-2.,3.45 6" becomes "12.34".
        QTest::keyClicks(d.rzNumEdtCirclePriceRate, "a1-2.,3.45 6");
        QCOMPARE(d.rzNumEdtCirclePriceRate->text(), QString("12.34"));
        // Backspace still edits text the filter accepted.
        QTest::keyClick(d.rzNumEdtCirclePriceRate, Qt::Key_Backspace);
        QCOMPARE(d.rzNumEdtCirclePriceRate->text(), QString("12.3"));
    }

    // The rows' hidden choices work as in the upload options: hiding a price disables its rate
    // and resets it, each row excludes only its own choices, and OK passes the hidden types.
    void hiddenChoices()
    {
        TestProgramFolder folder;
        TFrmPublishConfig d;
        FillPublishConfig(d, lists(true));
        // Hiding a price disables its rate and resets it to "1.0"; the circle row keeps its own
        // choice.
        d.rzNumEdtPlatPriceRate->setText("2.5");
        d.rzRdBtnPlatPriceHide->setChecked(true);
        QVERIFY(!d.rzRdBtnPlatPrice->isChecked());
        QVERIFY(!d.rzNumEdtPlatPriceRate->isEnabled());
        QCOMPARE(d.rzNumEdtPlatPriceRate->text(), QString("1.0"));
        QVERIFY(d.rzRdBtnCirclePrice->isChecked());
        QVERIFY(d.rzNumEdtCirclePriceRate->isEnabled());
        d.rzRdBtnPlatPrice->setChecked(true);
        QVERIFY(d.rzNumEdtPlatPriceRate->isEnabled());

        // The "0" is reset to "1.0" on hiding, so the zero-rate check no longer stops OK. A hidden
        // circle price still hands on rate 0.0 and an empty field.
        d.rzNumEdtCirclePriceRate->setText("0");
        d.rzRdBtnCirclePriceHide->setChecked(true);
        QCOMPARE(d.rzNumEdtCirclePriceRate->text(), QString("1.0"));
        // Hiding the stock leaves the price rows as they are.
        d.rzRdBtnStockAmountHide->setChecked(true);
        QVERIFY(d.rzRdBtnPlatPrice->isChecked());
        Msg::SetNextAnswer(true);
        d.rzBmpBtnOk->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.SyncPlatPriceType, ShowTypeShow);
        QCOMPARE(d.SyncCirclePriceType, ShowTypeHide);
        QCOMPARE(d.SyncCirclePriceRate, 0.0);
        QCOMPARE(d.CirclePriceField, QString());
        QCOMPARE(d.SyncStockAmountType, ShowTypeHide);
    }
};

// QTEST_MAIN creates the application object that the dialog's widgets need.
QTEST_MAIN(TestPublishConfig)
#include "tst_publish_config.moc"
