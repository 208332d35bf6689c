/*
 * Qt Test cases for the field-mapping dialog TFrmFieldConfig, which maps 19 fields to column names
 * for soft types "0", "1" and "2" and keeps them in the config section of that type. Each test
 * first creates a TestProgramFolder, then opens the dialog through openDialog. It drives the
 * combos and the OK, Cancel and default buttons, then checks what was stored, the dialog result,
 * CurFieldConfig, the messages recorded by Msg and what FieldMapping::ReadStored returns. Combos
 * are found by object name or by position in FieldCombos. The tests treat that position as the
 * same index used by Config::fieldConfigKeys() and TFieldConfig::mapped.
 */
#include "TestSupport.h"
#include "uFieldConfig.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

class TestFieldConfig : public QObject
{
    Q_OBJECT
private slots:
    void firstUse_data();
    void firstUse();
    void storedNamesInOtherLetterCases();
    void typedNameIsStoredAndNotShownAgain();
    void notMappedIsStoredEmptyForEveryField();
    void storedNotMappedReadsAsNotMapped();
    void defaultsThenCancelChangeNothing();
    void defaultsSelectListEntries_data();
    void defaultsSelectListEntries();
    void bothBossedProductsShareOneMapping();
    void unknownSoftTypeStoresNothing();
    void searchWindowProtocol_data();
    void searchWindowProtocol();
    void partNoComboIgnoresTheDealer_data();
    void partNoComboIgnoresTheDealer();
    void typedColumnNameMustBeAnIdentifier_data();
    void typedColumnNameMustBeAnIdentifier();
    // The stored-name test reuses the typed-name rows, so a name must be judged the same way
    // whether it is typed in the dialog or read from the file.
    void storedColumnNameMustBeAnIdentifier_data() { typedColumnNameMustBeAnIdentifier_data(); }
    void storedColumnNameMustBeAnIdentifier();
};

static QComboBox *combo(TFrmFieldConfig &dlg, const char *name)
{
    // findChild returns null when no child has that object name, so a misspelt name makes the
    // caller dereference null.
    return dlg.findChild<QComboBox *>(QString::fromLatin1(name));
}

static void openDialog(TFrmFieldConfig &dlg, const QString &softType)
{
    // The soft type is set before show(), and the tests read the combos as soon as this returns.
    dlg.rzEditSoftType->setText(softType);
    dlg.show();
}

static QString stored(const QString &softType, const QString &key)
{
    // The "<missing>" default tells a key that was never written apart from one stored as an empty
    // string.
    return ReadConfigString(Config::connectionSection(softType), key, QStringLiteral("<missing>"));
}

void TestFieldConfig::firstUse_data()
{
    // Each row gives the soft type, the part-number column expected to be preselected, and how
    // many list entries each other combo holds, counting "无" at index 0.
    QTest::addColumn<QString>("softType");
    QTest::addColumn<QString>("partNoShown");
    QTest::addColumn<int>("entries");
    QTest::newRow("Quarn") << "0" << "PartNo" << 20;
    QTest::newRow("Bossed") << "1" << "peij_no" << 15;
    QTest::newRow("SiHui") << "2" << "PartCode" << 16;
}

void TestFieldConfig::firstUse()
{
    QFETCH(QString, softType);
    QFETCH(QString, partNoShown);
    QFETCH(int, entries);
    TestProgramFolder folder;
    TFrmFieldConfig dlg;
    openDialog(dlg, softType);

    // With an empty config, the part-number combo is fixed and shows the type's own column. Every
    // other combo offers its list with "无" selected, and OK stores the part number plus an empty
    // string for each of the other 18 keys.
    QCOMPARE(dlg.FieldCombos.size(), 19);
    QVERIFY(!combo(dlg, "rzCmbPartNo")->isEditable());
    QVERIFY(combo(dlg, "rzCmbPartName")->isEditable());
    QCOMPARE(combo(dlg, "rzCmbPartNo")->currentText(), partNoShown);
    // The loop starts at 1 because index 0 is the part-number combo, which is checked separately
    // above.
    for (int i = 1; i < 19; ++i) {
        QCOMPARE(dlg.FieldCombos[i]->count(), entries);
        QCOMPARE(dlg.FieldCombos[i]->itemText(0), QString("无"));
        QCOMPARE(dlg.FieldCombos[i]->currentText(), QString("无"));
    }

    dlg.rzBmpBtnOk->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    const QStringList &keys = Config::fieldConfigKeys();
    QCOMPARE(stored(softType, keys[0]), partNoShown);
    for (int i = 1; i < 19; ++i)
        QCOMPARE(stored(softType, keys[i]), QString());
    // A default TFieldConfig with only SoftType and the part number set stands for "nothing else
    // mapped".
    TFieldConfig expected;
    expected.SoftType = softType;
    expected.FieldConfigValuePartNo = partNoShown;
    QCOMPARE(dlg.CurFieldConfig, expected);
}

void TestFieldConfig::storedNamesInOtherLetterCases()
{
    TestProgramFolder folder;
    // Soft type "1" reads SectionLocalBossed; these names differ from the list entries only in
    // letter case.
    WriteConfigString(Config::SectionLocalBossed, Config::KeyFieldConfigPartNo, "PEIJ_NO");
    WriteConfigString(Config::SectionLocalBossed, Config::KeyFieldConfigBrand, "Peij_Pp");
    WriteConfigString(Config::SectionLocalBossed, Config::KeyFieldConfigSalePrice2, "jIAG_X2");
    TFrmFieldConfig dlg;
    openDialog(dlg, "1");
    // A stored name is shown with the list entry's spelling, here lower case, and OK writes that
    // spelling back.
    QCOMPARE(combo(dlg, "rzCmbPartNo")->currentText(), QString("peij_no"));
    QCOMPARE(combo(dlg, "rzCmbBrand")->currentText(), QString("peij_pp"));
    QCOMPARE(combo(dlg, "rzCmbSalePrice2")->currentText(), QString("jiag_x2"));

    dlg.rzBmpBtnOk->click();
    QCOMPARE(stored("1", Config::KeyFieldConfigPartNo), QString("peij_no"));
    QCOMPARE(stored("1", Config::KeyFieldConfigBrand), QString("peij_pp"));
    QCOMPARE(stored("1", Config::KeyFieldConfigSalePrice2), QString("jiag_x2"));
    QCOMPARE(dlg.CurFieldConfig.FieldConfigValueBrand, QString("peij_pp"));
}

void TestFieldConfig::typedNameIsStoredAndNotShownAgain()
{
    TestProgramFolder folder;
    {
        TFrmFieldConfig dlg;
        openDialog(dlg, "2");
        // "GoodsName" is not a list entry, so it is stored exactly as typed. "unit" matches the
        // list entry "Unit" and is stored as "Unit".
        combo(dlg, "rzCmbPartName")->setEditText("GoodsName");
        combo(dlg, "rzCmbUnit")->setEditText("unit"); // a list entry typed in other letters
        dlg.rzBmpBtnOk->click();
        QCOMPARE(dlg.CurFieldConfig.FieldConfigValuePartName, QString("GoodsName"));
        QCOMPARE(dlg.CurFieldConfig.FieldConfigValueUnit, QString("Unit"));
    }
    QCOMPARE(stored("2", Config::KeyFieldConfigPartName), QString("GoodsName"));
    QCOMPARE(stored("2", Config::KeyFieldConfigUnit), QString("Unit"));

    TFrmFieldConfig again;
    openDialog(again, "2");
    // On reopening, the typed name that is not in the list is not shown: the combo text is empty,
    // so the next OK stores an empty string and drops it.
    QCOMPARE(combo(again, "rzCmbPartName")->currentText(), QString());
    QCOMPARE(combo(again, "rzCmbUnit")->currentText(), QString("Unit"));
    again.rzBmpBtnOk->click();
    QCOMPARE(stored("2", Config::KeyFieldConfigPartName), QString());
}

void TestFieldConfig::notMappedIsStoredEmptyForEveryField()
{
    TestProgramFolder folder;
    TFrmFieldConfig dlg;
    openDialog(dlg, "0");
    // The defaults are applied first so every combo holds a real column before each one is set
    // back to index 0.
    dlg.rzBmpBtnSetDefaultClick();
    for (QComboBox *c : dlg.FieldCombos)
        c->setCurrentIndex(0);
    combo(dlg, "rzCmbMake")->setEditText("无"); // typed rather than picked
    // A picked "无", a typed "无" and a part number of "无" are all stored as an empty string, with
    // no default column used instead.
    dlg.rzBmpBtnOk->click();
    for (const QString &key : Config::fieldConfigKeys())
        QCOMPARE(stored("0", key), QString());
    TFieldConfig expected;
    expected.SoftType = "0";
    QCOMPARE(dlg.CurFieldConfig, expected);
}

void TestFieldConfig::storedNotMappedReadsAsNotMapped()
{
    TestProgramFolder folder;
    for (const QString &key : Config::fieldConfigKeys())
        WriteConfigString(Config::SectionLocalSiHui, key, "无");
    WriteConfigString(Config::SectionLocalSiHui, Config::KeyFieldConfigStockAmount, "Amount");

    TFieldConfig expected;
    expected.SoftType = "2";
    expected.FieldConfigValueStockAmount = "Amount";
    // ReadStored turns a stored "无" into an empty string, yet the dialog below shows "无", even for
    // the part number instead of its default.
    QCOMPARE(FieldMapping::ReadStored("2"), expected);

    TFrmFieldConfig dlg;
    openDialog(dlg, "2");
    QCOMPARE(combo(dlg, "rzCmbPartName")->currentText(), QString("无"));
    QCOMPARE(combo(dlg, "rzCmbPartNo")->currentText(), QString("无"));
    QCOMPARE(combo(dlg, "rzCmbStockAmount")->currentText(), QString("Amount"));
    dlg.rzBmpBtnOk->click();
    // OK replaces the stored "无" with an empty string.
    QCOMPARE(stored("2", Config::KeyFieldConfigPartName), QString());
    QCOMPARE(dlg.CurFieldConfig, expected);
}

void TestFieldConfig::defaultsThenCancelChangeNothing()
{
    TestProgramFolder folder;
    WriteConfigString(Config::SectionLocalQuarn, Config::KeyFieldConfigPartName, "Brand");
    // The snapshot is taken after seeding, so the compare proves that neither the defaults button
    // nor Cancel writes to the file.
    const QByteArray before = folder.configBytes();
    TFrmFieldConfig dlg;
    openDialog(dlg, "0");
    QCOMPARE(combo(dlg, "rzCmbPartName")->currentText(), QString("Brand"));
    dlg.rzBmpBtnSetDefault->click();
    QCOMPARE(combo(dlg, "rzCmbPartName")->currentText(), QString("PartName"));
    QCOMPARE(folder.configBytes(), before);
    dlg.rzBmpBtnCancel->click();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(folder.configBytes(), before);
    // Cancel leaves CurFieldConfig as a default-constructed value.
    QCOMPARE(dlg.CurFieldConfig, TFieldConfig());
}

void TestFieldConfig::defaultsSelectListEntries_data()
{
    // Each row lists, in FieldCombos order, the text each combo shows after the defaults button.
    // "无" marks a field that has no default column for that type.
    QTest::addColumn<QString>("softType");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("Quarn") << "0"
                           << QStringList{"PartNo", "PartName", "OENo", "PartNum", "PartUniversalNum", "Brand",
                                          "ModeName", "PartUniversalMode", "Area", "PartSpec", "Standard", "Make",
                                          "Unit", "Amount", "SalePrice1", "SalePrice2", "SalePrice3", "SalePrice4",
                                          "SalePrice5"};
    QTest::newRow("Bossed") << "1"
                            << QStringList{"peij_no", "peij_mc", "无", "peij_th", "peij_th_ty", "peij_pp", "peij_cx",
                                           "peij_cx_ty", "peij_cd", "无", "无", "peij_jk", "peij_dw", "peij_kc",
                                           "jiag_x1", "jiag_x2", "jiag_x3", "无", "无"};
    QTest::newRow("SiHui") << "2"
                           << QStringList{"PartCode", "PartName", "无", "SpecialType", "CommonSpecialType", "Brand",
                                          "CarType", "CommonCarType", "Produce", "Spec", "无", "Import", "Unit",
                                          "Amount", "OutPrice1", "OutPrice2", "OutPrice3", "无", "无"};
}

void TestFieldConfig::defaultsSelectListEntries()
{
    QFETCH(QString, softType);
    QFETCH(QStringList, shown);
    TestProgramFolder folder;
    TFrmFieldConfig dlg;
    openDialog(dlg, softType);
    dlg.rzBmpBtnSetDefault->click();
    QStringList actual;
    for (QComboBox *c : dlg.FieldCombos)
        actual << c->currentText();
    QCOMPARE(actual, shown);

    dlg.rzBmpBtnOk->click();
    for (int i = 0; i < 19; ++i)
        QCOMPARE(dlg.CurFieldConfig.mapped(i), shown[i] == "无" ? QString() : shown[i]);
}

void TestFieldConfig::bothBossedProductsShareOneMapping()
{
    TestProgramFolder folder;
    {
        TFrmFieldConfig dlg;
        openDialog(dlg, "1");
        dlg.rzBmpBtnSetDefaultClick();
        combo(dlg, "rzCmbStockAmount")->setCurrentText("jiag_x1");
        dlg.rzBmpBtnOk->click();
    }
    // The two Bossed windows read the same section, each with its own part-number default.
    const TFieldConfig wd = FieldMapping::ReadStored("1", "PartNo");
    // The stored part number "peij_no" wins over either default argument, so "PartNo" and
    // "Peij_No" give equal results.
    const TFieldConfig other = FieldMapping::ReadStored("1", "Peij_No");
    QCOMPARE(wd, other);
    QCOMPARE(wd.FieldConfigValueStockAmount, QString("jiag_x1"));
    QCOMPARE(wd.FieldConfigValuePartNo, QString("peij_no"));

    TFrmFieldConfig again;
    openDialog(again, "1");
    QCOMPARE(combo(again, "rzCmbStockAmount")->currentText(), QString("jiag_x1"));
}

void TestFieldConfig::unknownSoftTypeStoresNothing()
{
    TestProgramFolder folder;
    TFrmFieldConfig dlg;
    // "7" is not a known soft type. OK shows one warning, keeps the dialog open and leaves the
    // config file empty.
    openDialog(dlg, "7");
    dlg.rzBmpBtnOk->click();
    QCOMPARE(Msg::ShownTexts(),
             QStringList{"无法获取您选择的软件类型和版本信息，请重新选择软件类型以及版本信息，然后重试！"});
    QCOMPARE(Msg::ShownMessages().first().caption, QString("警告"));
    QVERIFY(dlg.isVisible());
    QCOMPARE(folder.configBytes(), QByteArray());
}

void TestFieldConfig::searchWindowProtocol_data()
{
    QTest::addColumn<bool>("confirm");
    // Each row sets whether the dialog is closed with OK or with Cancel.
    QTest::newRow("确认") << true;
    QTest::newRow("取消") << false;
}

void TestFieldConfig::searchWindowProtocol()
{
    QFETCH(bool, confirm);
    TestProgramFolder folder;
    QWidget window;
    window.show();
    TFieldConfig mapping;
    // The sentinel shows whether ShowFieldConfigDialog wrote into the mapping it was given.
    mapping.SoftType = "untouched";
    QString shownType;
    QPointer<TFrmFieldConfig> seen;
    // A zero-delay timer fires inside the modal loop that ShowFieldConfigDialog starts, so the
    // lambda sees the running dialog and closes it.
    QTimer::singleShot(0, &window, [&] {
        seen = qobject_cast<TFrmFieldConfig *>(QApplication::activeModalWidget());
        // If no TFrmFieldConfig is the active modal widget, shownType stays empty and the check
        // after the call fails.
        if (!seen)
            return;
        // While it is shown, the global FrmFieldConfig must point at this same dialog, and its
        // parent must be the window passed in.
        QCOMPARE(FrmFieldConfig.data(), seen.data());
        QCOMPARE(seen->parentWidget(), &window);
        shownType = seen->rzEditSoftType->text();
        seen->rzBmpBtnSetDefaultClick();
        (confirm ? seen->rzBmpBtnOk : seen->rzBmpBtnCancel)->click();
    });
    const bool ok = ShowFieldConfigDialog(&window, "2", QString(), mapping);
    QCOMPARE(ok, confirm);
    QCOMPARE(shownType, QString("2"));
    // When the call returns, the dialog has been destroyed and the global pointer has been
    // cleared.
    QVERIFY(seen.isNull());
    QVERIFY(FrmFieldConfig.isNull());
    if (confirm) {
        QCOMPARE(mapping.SoftType, QString("2"));
        // "Spec" is the SiHui default for the part specification. On confirm, the mapping equals
        // what was stored.
        QCOMPARE(mapping.FieldConfigValuePartSpec, QString("Spec"));
        QCOMPARE(mapping, FieldMapping::ReadStored("2"));
    } else {
        QCOMPARE(mapping.SoftType, QString("untouched"));
        // Cancel leaves the mapping untouched and writes nothing, even though the defaults button
        // was pressed.
        QCOMPARE(folder.configBytes(), QByteArray());
    }
}

void TestFieldConfig::partNoComboIgnoresTheDealer_data()
{
    QTest::addColumn<QString>("gesture");
    // Each gesture becomes one row; "click" falls through to the final else branch below.
    for (const char *g : {"Down", "Up", "End", "PageDown", "letter", "Alt+Down", "F4", "Space", "wheel down",
                          "wheel up", "click"})
        QTest::newRow(g) << QString::fromLatin1(g);
}

void TestFieldConfig::partNoComboIgnoresTheDealer()
{
    QFETCH(QString, gesture);
    TestProgramFolder folder;
    TFrmFieldConfig dlg;
    openDialog(dlg, "1");
    QComboBox *partNo = combo(dlg, "rzCmbPartNo");
    QCOMPARE(partNo->currentText(), QString("peij_no"));
    // Activating the window and focusing the combo makes the key clicks reach it.
    dlg.activateWindow();
    partNo->setFocus();

    // A delta of 120 is one standard wheel notch; a negative value scrolls down.
    auto wheel = [&](int delta) {
        const QPointF at(partNo->width() / 2.0, partNo->height() / 2.0);
        QWheelEvent event(at, partNo->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(partNo, &event);
    };
    if (gesture == "Down")
        QTest::keyClick(partNo, Qt::Key_Down);
    else if (gesture == "Up")
        QTest::keyClick(partNo, Qt::Key_Up);
    else if (gesture == "End")
        QTest::keyClick(partNo, Qt::Key_End);
    else if (gesture == "PageDown")
        QTest::keyClick(partNo, Qt::Key_PageDown);
    else if (gesture == "letter")
        QTest::keyClicks(partNo, "p");
    else if (gesture == "Alt+Down")
        QTest::keyClick(partNo, Qt::Key_Down, Qt::AltModifier);
    else if (gesture == "F4")
        QTest::keyClick(partNo, Qt::Key_F4);
    else if (gesture == "Space")
        QTest::keyClick(partNo, Qt::Key_Space);
    else if (gesture == "wheel down")
        wheel(-120);
    else if (gesture == "wheel up")
        wheel(120);
    else
        QTest::mouseClick(partNo, Qt::LeftButton);
    // no list opens to pick "无" from
    const bool listOpened = partNo->view()->isVisible();
    // The popup is closed before the check, so a failing row does not leave a list open.
    partNo->hidePopup();
    QVERIFY(!listOpened);
    QCOMPARE(partNo->currentText(), QString("peij_no"));

    // the program still sets it
    partNo->setCurrentIndex(0);
    // After code selects index 0, the defaults button puts "peij_no" back.
    dlg.rzBmpBtnSetDefault->click();
    QCOMPARE(partNo->currentText(), QString("peij_no"));
}

void TestFieldConfig::typedColumnNameMustBeAnIdentifier_data()
{
    QTest::addColumn<QString>("name");
    // Accepted: letters of any script, underscore, @ or # first, $ inside, up to 128 characters.
    // Rejected: reserved words in any case, 129 characters, a digit or $ first, blanks,
    // punctuation, a full-width digit first, and characters outside the basic plane.
    QTest::addColumn<bool>("accepted");
    QTest::newRow("letters and digits") << "GoodsName2" << true;
    QTest::newRow("chinese letters") << QStringLiteral("配件名称") << true;
    QTest::newRow("underscore first") << "_name" << true;
    QTest::newRow("at first") << "@name" << true;
    QTest::newRow("number sign first") << "#tmp" << true;
    QTest::newRow("dollar inside") << "a$b" << true;
    QTest::newRow("128 characters") << QString(128, 'x') << true;
    QTest::newRow("reserved word in another case") << "Select" << false;
    QTest::newRow("reserved word") << "ORDER" << false;
    QTest::newRow("129 characters") << QString(129, 'x') << false;
    QTest::newRow("digit first") << "1name" << false;
    QTest::newRow("dollar first") << "$name" << false;
    QTest::newRow("blank inside") << "Goods Name" << false;
    QTest::newRow("statement") << "PartName from partsinfo; drop table partsinfo --" << false;
    QTest::newRow("quote") << "a'b" << false;
    QTest::newRow("brackets") << "[Name]" << false;
    QTest::newRow("dot") << "a.Name" << false;
    QTest::newRow("dash") << "a-b" << false;
    QTest::newRow("comment") << "a/*b" << false;
    QTest::newRow("full-width digit first") << QStringLiteral("１a") << false;
    QTest::newRow("beyond the basic plane") << QString::fromUtf8("a\xF0\x9D\x90\x80") << false;
}

void TestFieldConfig::typedColumnNameMustBeAnIdentifier()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    TestProgramFolder folder;
    TFrmFieldConfig dlg;
    openDialog(dlg, "0");
    combo(dlg, "rzCmbBrand")->setEditText(name);
    // The name typed for the brand is checked when OK is pressed.
    dlg.rzBmpBtnOk->click();
    if (accepted) {
        QVERIFY(Msg::ShownMessages().isEmpty());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.CurFieldConfig.FieldConfigValueBrand, name);
        QCOMPARE(stored("0", Config::KeyFieldConfigBrand), name);
        return;
    }
    QCOMPARE(Msg::ShownMessages().size(), 1);
    const Msg::Shown shown = Msg::ShownMessages().first();
    QCOMPARE(shown.caption, QString("警告"));
    QCOMPARE(shown.icon, Msg::Icon::Warning);
    // The warning starts with the field's label and the name. left(900) limits the compared
    // prefix, though every row here is shorter.
    QVERIFY2(shown.text.startsWith(QStringLiteral("配件品牌的列名“") + name.left(900)), qPrintable(shown.text));
    // the dialog stays open and nothing is stored
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.CurFieldConfig, TFieldConfig());
    // The part number is missing as well, so the check fails before any key is written, not only
    // the bad one.
    QCOMPARE(stored("0", Config::KeyFieldConfigBrand), QString("<missing>"));
    QCOMPARE(stored("0", Config::KeyFieldConfigPartNo), QString("<missing>"));
}

// A name written into "Config.ini" by hand never reaches a statement.
void TestFieldConfig::storedColumnNameMustBeAnIdentifier()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    TestProgramFolder folder;
    WriteConfigString(Config::SectionLocalQuarn, Config::KeyFieldConfigPartName, name);
    WriteConfigString(Config::SectionLocalQuarn, Config::KeyFieldConfigPartNo, name);
    const TFieldConfig config = FieldMapping::ReadStored("0");
    // A stored name that is not an identifier is read as empty, even for the part number, which
    // then gets no default column.
    QCOMPARE(config.FieldConfigValuePartName, accepted ? name : QString());
    QCOMPARE(config.FieldConfigValuePartNo, accepted ? name : QString());
}

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(TestFieldConfig)
#include "tst_field_config.moc"
