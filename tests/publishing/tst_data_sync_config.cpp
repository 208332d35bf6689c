/*
 * Tests the upload options dialog TFrmDataSyncConfig and the rate key filter it shares with
 * TFrmPublishConfig. Pure functions are checked directly: RateEditAcceptsKey on text plus key, and
 * TypedCharacter on key events. Real key presses and pastes into the rate edits show how the
 * filter and the OK checks work together. Tests that need focus, Esc or the clipboard go through
 * showRateDialog, which shows and activates a window first. The others build the dialog on the
 * stack, and the TSyncOptions it returns are compared field by field.
 */
#include "TestSupport.h"
#include "uDataSyncConfig.h"
#include "uMessageBox.h"
#include "uPublishConfig.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

// The upload options dialog: its rate key filter, its checks on OK and what the caller reads.
class TestDataSyncConfig : public QObject
{
    Q_OBJECT

    // One of the two dialogs with rate edits, shown and made active: the upload options, or
    // the timed publication with a stock source, so that its OK reaches the rate checks.
    struct RateDialog {
        // Owns the dialog. rows points to the same object seen through its rate edits, and ok is
        // its OK button.
        std::unique_ptr<QDialog> dialog;
        TPriceStockRows *rows = nullptr;
        QPushButton *ok = nullptr;
    };
    // With timed set, the publish dialog gets one stock source item selected before it is shown.
    static RateDialog showRateDialog(bool timed)
    {
        RateDialog shown;
        if (timed) {
            auto *d = new TFrmPublishConfig;
            TPublishSourceLists lists;
            lists.StockAmountFromItems = {"全部仓库总数量"};
            lists.StockAmountFromValues = {""};
            lists.StockAmountFromItemIndex = 0;
            FillPublishConfig(*d, lists);
            // The unique_ptr and rows both point to d, but only the unique_ptr deletes it.
            shown = {std::unique_ptr<QDialog>(d), d, d->rzBmpBtnOk};
        } else {
            auto *d = new TFrmDataSyncConfig;
            shown = {std::unique_ptr<QDialog>(d), d, d->rzBmpBtnOk};
        }
        // The window must be active for key clicks, focus and Esc to reach it, and the callers
        // wait for that with qWaitForWindowActive.
        shown.dialog->show();
        QApplication::setActiveWindow(shown.dialog.get());
        return shown;
    }

private slots:
    void keyFilter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("accepted");
        // Character 8 is backspace, which the filter accepts in any state.
        const QString bs(QChar(8));
        QTest::newRow("digit after integer") << "12"
                                             << "3" << true;
        QTest::newRow("first point") << "12"
                                     << "." << true;
        QTest::newRow("first decimal") << "12."
                                       << "5" << true;
        QTest::newRow("second decimal") << "12.5"
                                        << "0" << true;
        // At most two digits may follow the point.
        QTest::newRow("third decimal") << "12.50"
                                       << "1" << false;
        QTest::newRow("backspace with two decimals") << "12.50" << bs << true;
        QTest::newRow("backspace on empty") << "" << bs << true;
        // A second point is refused, as is a point once two decimals exist.
        QTest::newRow("second point") << "1.5"
                                      << "." << false;
        QTest::newRow("point when two decimals") << "1.55"
                                                 << "." << false;
        QTest::newRow("letter") << "1"
                                << "a" << false;
        QTest::newRow("minus") << "1"
                               << "-" << false;
        QTest::newRow("comma") << "1"
                               << "," << false;
        QTest::newRow("blank") << "1"
                               << " " << false;
        QTest::newRow("enter") << "1"
                               << "\r" << false;
        QTest::newRow("tab") << "1"
                             << "\t" << false;
        QTest::newRow("digit on empty") << ""
                                        << "7" << true;
        QTest::newRow("point on empty") << ""
                                        << "." << true;
        // The edit starts at "1.0", which has one decimal, so a second decimal is still allowed
        // there.
        QTest::newRow("initial text takes one decimal") << "1.0"
                                                        << "0" << true;
    }
    void keyFilter()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(bool, accepted);
        // Only the first character of the key column is passed to the filter.
        QCOMPARE(RateEditAcceptsKey(text, key.front()), accepted);
    }

    // Typed keys go through the filter on the real edit, whatever the caret position.
    void typingIntoTheRateEdit()
    {
        TestProgramFolder folder;
        TFrmDataSyncConfig dialog;
        QLineEdit *edit = dialog.findChild<QLineEdit *>("rzNumEdtPlatPriceRate");
        QVERIFY(edit);
        QCOMPARE(edit->text(), QString("1.0"));
        edit->clear();
        // The trace goes: 'a' refused, '1', '-' refused, '2', '.', ',' refused, '3', the second
        // '.' refused, '4', then '5' refused as a third decimal, and the blank and '6' refused,
        // leaving "12.34".
        QTest::keyClicks(edit, "a1-2.,3.45 6");
        QCOMPARE(edit->text(), QString("12.34"));
        // The filter counts decimals in the whole text, not at the caret, so a digit in front of
        // the point is still refused.
        edit->setCursorPosition(0); // caret in front of the point: the digit is still refused
        QTest::keyClick(edit, Qt::Key_9);
        QCOMPARE(edit->text(), QString("12.34"));
        edit->end(false);
        // Backspace removes one decimal, which makes room for the 7 that follows.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QString("12.3"));
        QTest::keyClick(edit, Qt::Key_7);
        QCOMPARE(edit->text(), QString("12.37"));

        QLineEdit *circle = dialog.findChild<QLineEdit *>("rzNumEdtCirclePriceRate");
        circle->clear();
        // "0.015" loses its 5 as the third decimal.
        QTest::keyClicks(circle, "0.015");
        QCOMPARE(circle->text(), QString("0.01"));
    }

    // Only typed characters meet the filter: navigation and editing keys work as in any edit.
    void navigationAndEditingKeys_data()
    {
        QTest::addColumn<bool>("timedDialog"); // the timed-publication dialog shares the filter
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expectedText"); // "<closed>": the dialog was cancelled
        QTest::addColumn<bool>("focusLeaves");
        QTest::newRow("options: Tab") << false << int(Qt::Key_Tab) << int(Qt::NoModifier) << "12.34" << true;
        QTest::newRow("options: Shift+Tab")
            << false << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "12.34" << true;
        QTest::newRow("options: Esc cancels")
            << false << int(Qt::Key_Escape) << int(Qt::NoModifier) << "<closed>" << false;
        // With the caret at 0, Delete removes the "1".
        QTest::newRow("options: Delete") << false << int(Qt::Key_Delete) << int(Qt::NoModifier) << "2.34" << false;
        // Ctrl+A selects all, and the Backspace added in the test then clears the edit.
        QTest::newRow("options: Ctrl+A then Backspace")
            << false << int(Qt::Key_A) << int(Qt::ControlModifier) << "" << false;
        QTest::newRow("options: End then Backspace")
            << false << int(Qt::Key_End) << int(Qt::NoModifier) << "12.3" << false;
        QTest::newRow("timed: Tab") << true << int(Qt::Key_Tab) << int(Qt::NoModifier) << "12.34" << true;
        QTest::newRow("timed: Shift+Tab") << true << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "12.34" << true;
        QTest::newRow("timed: Esc cancels")
            << true << int(Qt::Key_Escape) << int(Qt::NoModifier) << "<closed>" << false;
        QTest::newRow("timed: Delete") << true << int(Qt::Key_Delete) << int(Qt::NoModifier) << "2.34" << false;
        QTest::newRow("timed: Ctrl+A then Backspace")
            << true << int(Qt::Key_A) << int(Qt::ControlModifier) << "" << false;
        QTest::newRow("timed: End then Backspace")
            << true << int(Qt::Key_End) << int(Qt::NoModifier) << "12.3" << false;
    }

    void navigationAndEditingKeys()
    {
        QFETCH(bool, timedDialog);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expectedText);
        QFETCH(bool, focusLeaves);
        TestProgramFolder folder;
        const RateDialog shown = showRateDialog(timedDialog);
        QDialog &dialog = *shown.dialog;
        QLineEdit *edit = shown.rows->rzNumEdtPlatPriceRate;
        // Waits until the window is active before setting focus, because key clicks and Esc depend
        // on it.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        edit->setText("12.34");
        edit->setFocus();
        edit->setCursorPosition(0);
        // Focus can arrive later than setFocus returns, so the test waits for it.
        QTRY_VERIFY(edit->hasFocus());

        QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Ctrl+A and End only move the selection or caret, so a Backspace follows to show the
        // effect in the text.
        if (key == Qt::Key_A || key == Qt::Key_End)
            QTest::keyClick(edit, Qt::Key_Backspace);
        // "<closed>" is a marker, not text: Esc rejects and hides the dialog, so there is no edit
        // text to compare.
        if (expectedText == "<closed>") {
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            return;
        }
        QVERIFY(dialog.isVisible());
        QCOMPARE(edit->text(), expectedText);
        QCOMPARE(!edit->hasFocus(), focusLeaves);
    }

    void typedCharacter_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        // Only printable characters and backspace count as typed. The text a key event carries is
        // not enough.
        QTest::addColumn<int>("typed"); // 0: none
        QTest::newRow("digit") << int(Qt::Key_7) << 0 << "7" << int('7');
        QTest::newRow("point") << int(Qt::Key_Period) << 0 << "." << int('.');
        QTest::newRow("letter") << int(Qt::Key_A) << 0 << "a" << int('a');
        QTest::newRow("blank") << int(Qt::Key_Space) << 0 << " " << int(' ');
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << QString(QChar(8)) << 8;
        QTest::newRow("tab") << int(Qt::Key_Tab) << 0 << QString(QChar(9)) << 0;
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << QString(QChar(0x1b)) << 0;
        // Delete carries the text 0x7f but counts as no character, so it keeps its editing role.
        QTest::newRow("delete") << int(Qt::Key_Delete) << 0 << QString(QChar(0x7f)) << 0;
        QTest::newRow("return") << int(Qt::Key_Return) << 0 << QString(QChar(13)) << 0;
        // Ctrl+V carries a control character and yields 0, so pasting is never filtered as a typed
        // key.
        QTest::newRow("ctrl+v") << int(Qt::Key_V) << int(Qt::ControlModifier) << QString(QChar(0x16)) << 0;
        // With Alt held, a digit counts as no character even though the event text is "1".
        QTest::newRow("alt+digit") << int(Qt::Key_1) << int(Qt::AltModifier) << "1" << 0;
        QTest::newRow("left") << int(Qt::Key_Left) << 0 << "" << 0;
    }

    void typedCharacter()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(int, typed);
        // The event carries the key, the modifiers and the text that a real key press would bring.
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QCOMPARE(int(TypedCharacter(&event).unicode()), typed);
    }

    void okChecks_data()
    {
        QTest::addColumn<QString>("platRate");
        QTest::addColumn<QString>("circleRate");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("both 1.0") << "1.0"
                                  << "1.0" << true << QStringList();
        // 0.01, the smallest positive rate that can be typed, passes.
        QTest::newRow("0.01 passes") << "0.01"
                                     << "0.01" << true << QStringList();
        QTest::newRow("platform 0") << "0"
                                    << "1" << false << QStringList{"平台价格倍率必须大于0！"};
        QTest::newRow("circle 0") << "1"
                                  << "0.00" << false << QStringList{"圈内价格倍率必须大于0！"};
        // Only the first failing rate is reported, and the platform rate is checked first.
        QTest::newRow("both 0: platform only") << "0"
                                               << "0" << false << QStringList{"平台价格倍率必须大于0！"};
    }
    void okChecks()
    {
        QFETCH(QString, platRate);
        QFETCH(QString, circleRate);
        QFETCH(bool, accepted);
        QFETCH(QStringList, messages);
        TestProgramFolder folder;
        TFrmDataSyncConfig dialog;
        dialog.show();
        dialog.rzNumEdtPlatPriceRate->setText(platRate);
        dialog.rzNumEdtCirclePriceRate->setText(circleRate);
        QTest::mouseClick(dialog.findChild<QPushButton *>("rzBmpBtnOk"), Qt::LeftButton);
        // An accepted dialog closes, and a refused one stays visible for correction.
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(dialog.isVisible(), !accepted);
        QCOMPARE(Msg::ShownTexts(), messages);
        // Every rate warning uses the same caption and the warning icon.
        for (const Msg::Shown &s : Msg::ShownMessages()) {
            QCOMPARE(s.caption, QString("警告"));
            QCOMPARE(s.icon, Msg::Icon::Warning);
        }
    }

    // A rate pasted into its edit must be a finite number above 0 like a typed one, in both
    // dialogs: NaN or infinity would send "NAN" and "INF" prices.
    void pastedRateRefused_data()
    {
        QTest::addColumn<bool>("timed");
        QTest::addColumn<bool>("circle");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("message");
        const QString plat = "平台价格倍率必须大于0！";
        const QString circle = "圈内价格倍率必须大于0！";
        // Each case runs in both dialogs, since they share the rate check.
        for (const bool timed : {false, true}) {
            const char *dialog = timed ? "timed" : "options";
            QTest::addRow("%s: nan", dialog) << timed << false << "nan" << plat;
            QTest::addRow("%s: NaN, circle", dialog) << timed << true << "NaN" << circle;
            QTest::addRow("%s: inf", dialog) << timed << false << "inf" << plat;
            QTest::addRow("%s: INF, circle", dialog) << timed << true << "INF" << circle;
            // 400 nines overflow a double to infinity, like "1e400", while "1e300" is finite and
            // passes.
            QTest::addRow("%s: 400 digits", dialog) << timed << false << QString(400, '9') << plat;
            QTest::addRow("%s: 1e400, circle", dialog) << timed << true << "1e400" << circle;
            QTest::addRow("%s: 1e300 passes", dialog) << timed << false << "1e300"
                                                      << "";
        }
    }
    void pastedRateRefused()
    {
        QFETCH(bool, timed);
        QFETCH(bool, circle);
        QFETCH(QString, pasted);
        QFETCH(QString, message);
        TestProgramFolder folder;
        const RateDialog shown = showRateDialog(timed);
        const std::unique_ptr<QDialog> &dialog = shown.dialog;
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        QLineEdit *edit = circle ? shown.rows->rzNumEdtCirclePriceRate : shown.rows->rzNumEdtPlatPriceRate;
        edit->setFocus();
        edit->selectAll();
        QGuiApplication::clipboard()->setText(pasted);
        // A paste goes around the key filter, so the edit takes the text as it is and only the OK
        // check can refuse it.
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), pasted);
        // Queues a yes answer for a question box, so that any box raised on OK does not wait for
        // input.
        Msg::SetNextAnswer(true);
        shown.ok->click();
        if (message.isEmpty()) {
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            return;
        }
        QCOMPARE(Msg::ShownTexts(), QStringList{message});
        QCOMPARE(Msg::ShownMessages().first().caption, QString("警告"));
        QCOMPARE(Msg::ShownMessages().first().icon, Msg::Icon::Warning);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // After the warning, focus goes back to the edit holding the refused rate.
        QCOMPARE(QApplication::focusWidget(), edit);
    }

    // Both rates 0: the circle rate is checked on the next click once the platform rate passes.
    void circleRateCheckedAfterPlatformPasses()
    {
        TestProgramFolder folder;
        TFrmDataSyncConfig dialog;
        dialog.show();
        dialog.rzNumEdtPlatPriceRate->setText("0");
        dialog.rzNumEdtCirclePriceRate->setText("0");
        // The first click reports the platform rate. After the platform rate is set to 2, the
        // second click reports the circle rate, and the dialog stays open through both.
        dialog.rzBmpBtnOk->click();
        dialog.rzNumEdtPlatPriceRate->setText("2");
        dialog.rzBmpBtnOk->click();
        QCOMPARE(Msg::ShownTexts(), (QStringList{"平台价格倍率必须大于0！", "圈内价格倍率必须大于0！"}));
        QVERIFY(dialog.isVisible());
    }

    void emptiedRateShowsTheStandardError()
    {
        TestProgramFolder folder;
        TFrmDataSyncConfig dialog;
        dialog.show();
        // An empty rate fails number conversion before the "above 0" check, so the standard error
        // box appears instead of the rate warning.
        dialog.rzNumEdtPlatPriceRate->clear();
        dialog.rzBmpBtnOk->click();
        QCOMPARE(Msg::ShownMessages().size(), 1);
        QCOMPARE(Msg::ShownMessages().first().kind, Msg::Kind::StandardError);
        QCOMPARE(Msg::ShownMessages().first().text, QString("“”不是有效的数字！"));
        QVERIFY(dialog.isVisible());
    }

    void cancelEndsWithCancel()
    {
        TestProgramFolder folder;
        TFrmDataSyncConfig dialog;
        dialog.show();
        dialog.findChild<QPushButton *>("rzBmpBtnCancel")->click();
        // Cancel ends the dialog as rejected.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void initialStateAndOptions()
    {
        TestProgramFolder folder;
        TFrmDataSyncConfig dialog;
        QCOMPARE(dialog.windowTitle(), QString("发布配置"));
        // Upload only is the default, and the three hide radios are not visible to the user.
        QVERIFY(dialog.rzRdBtnOnlySync->isChecked());
        QVERIFY(!dialog.rzRdBtnPlatPriceHide->isVisibleTo(&dialog));
        QVERIFY(!dialog.rzRdBtnCirclePriceHide->isVisibleTo(&dialog));
        QVERIFY(!dialog.rzRdBtnStockAmountHide->isVisibleTo(&dialog));
        QCOMPARE(dialog.rzCmbPlatPrice->currentText(), QString("价格1"));
        QCOMPARE(dialog.rzCmbPlatPrice->count(), 5);

        const TSyncOptions initial = dialog.SyncOptions();
        // The defaults are upload only, both prices shown from SalePrice1 at rate 1.0, and stock
        // shown.
        QCOMPARE(initial, (TSyncOptions{0, 0, 1.0, "SalePrice1", 0, 1.0, "SalePrice1", 0}));

        dialog.rzRdBtnSyncAndShelfToUp->setChecked(true);
        // Combobox index n reads SalePrice(n+1): index 2 gives SalePrice3 and index 4 gives
        // SalePrice5.
        dialog.rzCmbPlatPrice->setCurrentIndex(2);
        dialog.rzNumEdtPlatPriceRate->setText("1.5");
        dialog.rzCmbCirclePrice->setCurrentIndex(4);
        // Blanks around a rate are trimmed, so " 0.8 " reads as 0.8.
        dialog.rzNumEdtCirclePriceRate->setText(" 0.8 ");
        QCOMPARE(dialog.SyncOptions(), (TSyncOptions{1, 0, 1.5, "SalePrice3", 0, 0.8, "SalePrice5", 0}));
    }

    // The hidden choices are served all the same: hiding a price disables its rate and resets it.
    void hiddenRadioButtons()
    {
        TestProgramFolder folder;
        TFrmDataSyncConfig dialog;
        dialog.rzNumEdtPlatPriceRate->setText("2.5");
        // Checking hide clears the show radio, disables the rate edit and resets its text from
        // "2.5" to "1.0".
        dialog.rzRdBtnPlatPriceHide->setChecked(true);
        QVERIFY(!dialog.rzRdBtnPlatPrice->isChecked());
        QVERIFY(!dialog.rzNumEdtPlatPriceRate->isEnabled());
        QCOMPARE(dialog.rzNumEdtPlatPriceRate->text(), QString("1.0"));
        dialog.rzRdBtnCirclePriceHide->setChecked(true);
        dialog.rzRdBtnStockAmountHide->setChecked(true);
        QVERIFY(dialog.rzRdBtnOnlySync->isChecked()); // each group excludes only its own buttons
        // Hidden prices are returned with rate 0.0 and no field, and each hidden choice sets its
        // show type to 1.
        QCOMPARE(dialog.SyncOptions(), (TSyncOptions{0, 1, 0.0, QString(), 1, 0.0, QString(), 1}));

        // Choosing the price again enables its edit, and the field returns to SalePrice1.
        dialog.rzRdBtnPlatPrice->setChecked(true);
        QVERIFY(dialog.rzNumEdtPlatPriceRate->isEnabled());
        QCOMPARE(dialog.SyncOptions().PlatPriceField, QString("SalePrice1"));

        // with both prices hidden, OK checks no rate
        dialog.rzRdBtnPlatPriceHide->setChecked(true);
        dialog.show();
        // Both prices are hidden here, so OK accepts without checking any rate and without showing
        // a box.
        dialog.rzBmpBtnOk->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(Msg::ShownTexts().isEmpty());
    }
};

QTEST_MAIN(TestDataSyncConfig)
#include "tst_data_sync_config.moc"
