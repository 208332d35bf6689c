/*
 * Tests the import-source chooser dialog: its layout and what each button does when triggered.
 * Each test builds a Fixture that points the data module at a temporary SQLite file and replaces
 * the search-window factory with one that records the requested product and the connection state,
 * then returns a StandInSearchWindow. A ModalScript is created before each trigger; its timer
 * finds each newly shown modal widget and runs the next step on it, so the synchronous trigger()
 * returns only after the scripted dialogs have closed. Tests then check the recorded products,
 * config values, shown messages and whether the chooser is still visible.
 */
#include "LocalFixtures.h"
#include "SqliteTestConnection.h"
#include "TestSupport.h"
#include "uComboValue.h"
#include "uDataModule.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uSelectSoft.h"
#include "uVerifyLocalDBConnect.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <deque>

namespace {

// Stands in for a search window: records what it saw when it was shown.
class StandInSearchWindow : public QDialog
{
public:
    StandInSearchWindow(QString product, QWidget *owner) : QDialog(owner), product(std::move(product)) { ++alive; }
    ~StandInSearchWindow() override { --alive; }
    QString product;
    // Shared by every test in the process, so each flow must free its windows for later tests to
    // see zero.
    static inline int alive = 0;
};

// Plays the dealer: each step acts on the next modal window that opens.
class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;
    // Steps are used in order, one per distinct modal window. The timer keeps firing every 10 ms
    // because the trigger's nested modal loop still processes events.
    explicit ModalScript(std::initializer_list<Step> steps) : m_steps(steps)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(10);
    }
    // True once every step has been handed to a window; tests check it after trigger() to prove
    // each expected window actually opened.
    bool finished() const { return m_steps.empty(); }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // Skips when no modal is up, when the window was already handled (it may still be
        // closing), or when it is not yet visible.
        if (!modal || modal == m_last || m_steps.empty() || !modal->isVisible())
            return;
        m_last = modal;
        Step step = m_steps.front();
        m_steps.pop_front();
        // A step may open a nested modal loop; it must not run inside this timer's own slot,
        // which would not fire again until the step returned.
        QTimer::singleShot(0, this, [step, target = QPointer<QWidget>(modal)] {
            // The QPointer is null if the window was deleted between scheduling and this
            // zero-delay call, so the step never gets a dangling widget.
            if (target)
                step(target);
        });
    }
    std::deque<Step> m_steps;
    // QPointer clears when the handled window is destroyed, so a later window that reuses its
    // address is not mistaken for it.
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// Members are built in order, so the temporary directory exists before the constructor body runs.
// They are destroyed in reverse order, so the module goes before the directory holding its
// database.
struct Fixture
{
    TestProgramFolder folder;
    QTemporaryDir dir;
    std::unique_ptr<TDataModule1> module;
    QStringList requested;          // products asked of the factory
    // Starts true and is ANDed on every factory call, so a single call made while the dialog still
    // existed leaves it false for the rest of the test.
    bool dialogGoneAtFactory = true; // the connection dialog was freed before the window opened
    bool connectedAtFactory = false;
    Fixture()
    {
        // Must come before the module is constructed so that the module's connection opens the
        // temporary database file.
        SqliteTestConnection::UseFor(dir.filePath("parts.db"));
        module = std::make_unique<TDataModule1>();
        SetSearchWindowFactory([this](const QString &product, QWidget *owner) -> QDialog * {
            requested << product;
            dialogGoneAtFactory = dialogGoneAtFactory && FrmVerifyLocalDBConnect.isNull();
            // Sampled at the moment the window is requested, which shows whether the connection
            // was already open before the search window existed.
            connectedAtFactory = module->fDConnectionCommon->Connected();
            return new StandInSearchWindow(product, owner);
        });
    }
    // Clears all three factories so later tests get the program's own defaults again.
    ~Fixture()
    {
        SetSearchWindowFactory({});
        SetNetConnectDialogFactory({});
        SetDbConnectionFactory({});
    }
};

// Casts the modal widget to the connection dialog and records a test failure when it is some other
// window.
TFrmVerifyLocalDBConnect *asConnectDialog(QWidget *w)
{
    auto *d = qobject_cast<TFrmVerifyLocalDBConnect *>(w);
    if (!d)
        QTest::qFail("expected the connection dialog", __FILE__, __LINE__);
    return d;
}

void closeWindow(QWidget *w)
{
    QVERIFY(dynamic_cast<StandInSearchWindow *>(w));
    QVERIFY(w->windowState() & Qt::WindowMaximized);
    w->close();
}

} // namespace

class TestSelectSoft : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void bossedButtonsShareDialogAndSettings_data();
    void bossedButtonsShareDialogAndSettings();
    void localButtonsPresetTheirProduct_data();
    void localButtonsPresetTheirProduct();
    void cancelKeepsChooserOpenAndNextDialogReadsAnew();
    void chooserFromMainWindowClosesWithSearchWindow();
    void errorWhileOpeningClosesChooser();
    void hostedSource();
    void openTheProgramsOwnWindows();
    void excelButtonOpensTheWorkbookWindow();
};

void TestSelectSoft::layout()
{
    TFrmSelectSoft chooser;
    QCOMPARE(chooser.windowTitle(), QString("选择导入方式"));
    QCOMPARE(chooser.RzGroupBox3->title(), QString("本地数据库"));
    QCOMPARE(chooser.RzGroupBox2->title(), QString("网络数据库"));
    QCOMPARE(chooser.RzGroupBox1->title(), QString("Excel导入"));
    // Each tuple holds the button's object name, the group box expected to contain it, its default
    // action's object name, and the expected caption.
    const QList<std::tuple<const char *, QGroupBox *, const char *, const char *>> buttons = {
        {"rzToolBtnLocalQuarn", chooser.RzGroupBox3, "actLocalQuarn", "Quarn软件"},
        {"rzToolBtnLocalBossedForWd", chooser.RzGroupBox3, "actLocalBossedForWdUpper82", "王道8.2及以上版本"},
        {"rzToolBtnLocalBossedForZd", chooser.RzGroupBox3, "actLocalBossedForOther", "博士德其它系列"},
        {"rzToolBtnLocalSiHui", chooser.RzGroupBox3, "actLocalSiHui", "驷惠软件"},
        {"rzToolBtnNetQuarn", chooser.RzGroupBox2, "actNetQuarn", "Quarn软件"},
        {"rzToolBtnExcel", chooser.RzGroupBox1, "actExcel", "Excel"}};
    for (const auto &[name, box, action, caption] : buttons) {
        auto *button = box->findChild<QToolButton *>(name);
        QVERIFY2(button, name);
        QCOMPARE(button->defaultAction()->objectName(), QString(action));
        QCOMPARE(button->defaultAction()->text(), QString::fromUtf8(caption));
        // the whole caption shows, over two lines where one is too narrow
        const QStringList lines = button->text().split(QLatin1Char('\n'));
        QVERIFY(lines.size() <= 2);
        QCOMPARE(lines.join(QString()), QString::fromUtf8(caption));
        for (const QString &line : lines)
            QVERIFY2(button->fontMetrics().horizontalAdvance(line) <= button->width() - 6, qPrintable(line));
        QCOMPARE(button->size(), QSize(80, 70));
        QVERIFY(!button->icon().pixmap(32, 32).isNull());
    }
}

void TestSelectSoft::bossedButtonsShareDialogAndSettings_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("product");
    // Both rows use the same SectionLocalBossed settings, so the same preset values must appear
    // whichever button is pressed.
    QTest::newRow("王道8.2及以上版本") << "actLocalBossedForWdUpper82" << SearchProduct::BossedWD;
    QTest::newRow("博士德其它系列") << "actLocalBossedForOther" << SearchProduct::BossedOther;
}

void TestSelectSoft::bossedButtonsShareDialogAndSettings()
{
    QFETCH(QString, action);
    QFETCH(QString, product);
    Fixture fx;
    // These values are written before the chooser opens; the dialog is expected to show them
    // together with soft type "1" and its fixed version caption.
    WriteConfigString(Config::SectionLocalBossed, Config::KeyServer, "bossed-host");
    WriteConfigString(Config::SectionLocalBossed, Config::KeyDatabase, "BossedDB");
    WriteConfigString(Config::SectionLocalBossed, Config::KeyUser_Name, "sa");

    TFrmSelectSoft chooser;
    chooser.show();
    QString softType, version, server, database, user;
    bool connectedDuringWindow = false;
    // The first step reads the connection dialog's prefilled fields and clicks connect; the second
    // runs on the search window that connecting opens.
    ModalScript script{[&](QWidget *w) {
                           TFrmVerifyLocalDBConnect *d = asConnectDialog(w);
                           softType = Combo::ValueAt(d->rzCmbSoftType, d->rzCmbSoftType->currentIndex());
                           version = d->rzEditSoftVersion->text();
                           server = d->rzEditDBIP->text();
                           database = d->rzEditDBName->text();
                           user = d->rzEditDBUser->text();
                           d->rzBmpButtonConnectDB->click();
                       },
                       [&](QWidget *w) {
                           connectedDuringWindow = fx.module->fDConnectionCommon->Connected();
                           closeWindow(w);
                       }};
    // Runs synchronously through both nested modal loops and returns only after the chooser has
    // finished its flow.
    chooser.findChild<QAction *>(action)->trigger();

    QVERIFY(script.finished());
    QCOMPARE(softType, QString("1"));
    QCOMPARE(version, QString("王道系列"));
    QCOMPARE(server, QString("bossed-host"));
    QCOMPARE(database, QString("BossedDB"));
    QCOMPARE(user, QString("sa"));
    // Exactly one product was requested. The dialog was freed before the window opened, the
    // connection stayed open while the window existed, and the chooser closed as Accepted with no
    // message shown.
    QCOMPARE(fx.requested, QStringList{product});
    QVERIFY(fx.dialogGoneAtFactory);
    QVERIFY(fx.connectedAtFactory);
    QVERIFY(connectedDuringWindow);
    QCOMPARE(StandInSearchWindow::alive, 0);
    QVERIFY(FrmVerifyLocalDBConnect.isNull());
    QVERIFY(!chooser.isVisible());
    QCOMPARE(chooser.result(), int(QDialog::Accepted));
    QVERIFY(Msg::ShownMessages().isEmpty());
}

void TestSelectSoft::localButtonsPresetTheirProduct_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("softType");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("product");
    // The softType column is the combo value the dialog must preselect; the test also uses it to
    // pick the config section it reads back.
    QTest::newRow("Quarn") << "actLocalQuarn" << "0" << "Quarn软件" << SearchProduct::Quarn;
    QTest::newRow("SiHui") << "actLocalSiHui" << "2" << "驷惠软件" << SearchProduct::SiHui;
}

void TestSelectSoft::localButtonsPresetTheirProduct()
{
    QFETCH(QString, action);
    QFETCH(QString, softType);
    QFETCH(QString, version);
    QFETCH(QString, product);
    Fixture fx;
    TFrmSelectSoft chooser;
    chooser.show();
    QString seenType, seenVersion;
    ModalScript script{[&](QWidget *w) {
                           TFrmVerifyLocalDBConnect *d = asConnectDialog(w);
                           seenType = Combo::ValueAt(d->rzCmbSoftType, d->rzCmbSoftType->currentIndex());
                           seenVersion = d->rzEditSoftVersion->text();
                           d->rzEditDBIP->setText("h");
                           d->rzEditDBName->setText("d");
                           d->rzEditDBUser->setText("u");
                           d->rzBmpButtonConnectDB->click();
                       },
                       closeWindow};
    chooser.findChild<QAction *>(action)->trigger();
    QVERIFY(script.finished());
    QCOMPARE(seenType, softType);
    QCOMPARE(seenVersion, version);
    QCOMPARE(fx.requested, QStringList{product});
    // With "?" as the default, a missing key fails the comparison, so this proves the server typed
    // into the dialog was saved under that soft type's section.
    QCOMPARE(ReadConfigString(Config::connectionSection(softType), Config::KeyServer, "?"), QString("h"));
}

void TestSelectSoft::cancelKeepsChooserOpenAndNextDialogReadsAnew()
{
    Fixture fx;
    WriteConfigString(Config::SectionLocalQuarn, Config::KeyServer, "first");
    TFrmSelectSoft chooser;
    chooser.show();
    QString seen;
    {
        ModalScript script{[&](QWidget *w) {
            seen = asConnectDialog(w)->rzEditDBIP->text();
            w->close();
        }};
        chooser.actLocalQuarn->trigger();
        QVERIFY(script.finished());
    }
    QCOMPARE(seen, QString("first"));
    QVERIFY(chooser.isVisible());
    QVERIFY(FrmVerifyLocalDBConnect.isNull());
    QVERIFY(fx.requested.isEmpty());
    QVERIFY(Msg::ShownMessages().isEmpty());
    // Closing the dialog without connecting must leave the database disconnected and must not
    // request any search window.
    QVERIFY(!fx.module->fDConnectionCommon->Connected());

    WriteConfigString(Config::SectionLocalQuarn, Config::KeyServer, "second");
    // The server written after the first close must appear in the new dialog, which shows the
    // dialog reads config each time it opens.
    ModalScript again{[&](QWidget *w) {
        seen = asConnectDialog(w)->rzEditDBIP->text();
        w->close();
    }};
    chooser.actLocalQuarn->trigger();
    QVERIFY(again.finished());
    QCOMPARE(seen, QString("second"));
    QVERIFY(chooser.isVisible());
}

void TestSelectSoft::chooserFromMainWindowClosesWithSearchWindow()
{
    Fixture fx;
    QWidget mainWindow;
    mainWindow.show();
    QPointer<TFrmSelectSoft> seenChooser;
    ModalScript script{[&](QWidget *w) {
                           seenChooser = qobject_cast<TFrmSelectSoft *>(w);
                           QVERIFY(seenChooser);
                           QCOMPARE(FrmSelectSoft.data(), seenChooser.data());
                           seenChooser->findChild<QToolButton *>("rzToolBtnExcel")->click();
                       },
                       closeWindow};
    // Opens the chooser as a modal child of the main window and records it in FrmSelectSoft. After
    // the Excel window closes, the chooser must be freed and that pointer cleared.
    ShowSourceChooser(&mainWindow);
    QVERIFY(script.finished());
    QCOMPARE(fx.requested, QStringList{SearchProduct::Excel});
    QVERIFY(FrmSelectSoft.isNull());
    QVERIFY(seenChooser.isNull()); // freed
    QCOMPARE(StandInSearchWindow::alive, 0);
}

void TestSelectSoft::errorWhileOpeningClosesChooser()
{
    Fixture fx;
    // The factory throws instead of returning a window. The chooser must show the error text as a
    // standard error and still close as Accepted.
    SetSearchWindowFactory([](const QString &, QWidget *) -> QDialog * { throw ActionError("查询失败"); });
    TFrmSelectSoft chooser;
    chooser.show();
    chooser.actExcel->trigger();
    QCOMPARE(Msg::ShownTexts(), QStringList{"查询失败"});
    QCOMPARE(Msg::ShownMessages().first().kind, Msg::Kind::StandardError);
    QVERIFY(!chooser.isVisible());
    QCOMPARE(chooser.result(), int(QDialog::Accepted));
}

void TestSelectSoft::hostedSource()
{
    Fixture fx;
    QPointer<QDialog> account;
    // The account dialog is created through the injected factory and kept in a QPointer, so the
    // test can see when it is deleted.
    SetNetConnectDialogFactory([&](QWidget *owner) {
        account = new QDialog(owner);
        return account.data();
    });
    TFrmSelectSoft chooser;
    chooser.show();
    {
        ModalScript script{[](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); }};
        chooser.actNetQuarn->trigger();
        QVERIFY(script.finished());
    }
    QVERIFY(chooser.isVisible());
    QVERIFY(fx.requested.isEmpty());
    // After a reject, the account dialog has been deleted and the chooser stays open without
    // requesting any product.
    QVERIFY(account.isNull());

    bool accountAliveDuringWindow = false;
    ModalScript script{[](QWidget *w) { qobject_cast<QDialog *>(w)->accept(); },
                       [&](QWidget *w) {
                           // The account dialog must still exist while the search window is open;
                           // the QPointer check after trigger() shows it was freed afterwards.
                           accountAliveDuringWindow = !account.isNull();
                           closeWindow(w);
                       }};
    chooser.actNetQuarn->trigger();
    QVERIFY(script.finished());
    QCOMPARE(fx.requested, QStringList{SearchProduct::NetQuarn});
    QVERIFY(accountAliveDuringWindow);
    QVERIFY(account.isNull());
    QVERIFY(!chooser.isVisible());
}

void TestSelectSoft::openTheProgramsOwnWindows()
{
    Fixture fx;
    SetSearchWindowFactory({}); // the program's own windows
    TFrmSelectSoft chooser;
    chooser.show();
    {
        // the hosted button opens the account dialog; closing it keeps the chooser
        QString opened;
        ModalScript script{[&opened](QWidget *w) {
            opened = QString::fromLatin1(w->metaObject()->className());
            qobject_cast<QDialog *>(w)->reject();
        }};
        chooser.actNetQuarn->trigger();
        QVERIFY(script.finished());
        QCOMPARE(opened, QString("TFrmVerifyNetDBConnectForQuarn"));
    }
    QVERIFY(chooser.isVisible());
    QVERIFY(Msg::ShownMessages().isEmpty());

    // a local product opens its real search window over the connected database
    MakeLocalFixtures(fx.dir.path());
    // Repoints the test connection at a prepared fixture file and rebuilds the module, because the
    // module binds its connection when it is constructed.
    SqliteTestConnection::UseFor(fx.dir.filePath(FixtureFileOf(3)));
    fx.module = std::make_unique<TDataModule1>();
    QString opened;
    ModalScript script{[](QWidget *w) {
                           TFrmVerifyLocalDBConnect *d = asConnectDialog(w);
                           d->rzEditDBIP->setText("h");
                           d->rzEditDBName->setText("d");
                           d->rzEditDBUser->setText("u");
                           d->rzBmpButtonConnectDB->click();
                       },
                       [&opened](QWidget *w) {
                           opened = QString::fromLatin1(w->metaObject()->className());
                           qobject_cast<QDialog *>(w)->reject();
                       }};
    chooser.actLocalSiHui->trigger();
    QVERIFY(script.finished());
    QCOMPARE(opened, QString("TFrmSearchTargetDataForSiHui"));
    QVERIFY(!chooser.isVisible());
    // Rejecting the real search window leaves the database disconnected and the chooser hidden.
    QVERIFY(!fx.module->fDConnectionCommon->Connected());
}

void TestSelectSoft::excelButtonOpensTheWorkbookWindow()
{
    Fixture fx;
    SetSearchWindowFactory({}); // the program's own windows
    // the window opens the staging file in the current directory
    const QString oldDir = QDir::currentPath();
    // The workbook window opens its staging file relative to the current directory, so it is
    // switched to the temporary one; the scope guard restores it even when a QVERIFY returns
    // early.
    QDir::setCurrent(fx.dir.path());
    const auto restore = qScopeGuard([&oldDir] { QDir::setCurrent(oldDir); });
    TFrmSelectSoft chooser;
    chooser.show();
    QString opened;
    bool maximised = false;
    ModalScript script{[&](QWidget *w) {
        opened = QString::fromLatin1(w->metaObject()->className());
        maximised = w->windowState() & Qt::WindowMaximized;
        qobject_cast<QDialog *>(w)->reject();
    }};
    chooser.findChild<QToolButton *>("rzToolBtnExcel")->click();
    QVERIFY(script.finished());
    QCOMPARE(opened, QString("TFrmBaseSearchExcelData"));
    QVERIFY(maximised);
    // Data.db appearing in the temporary directory shows the staging file was created there rather
    // than in the original directory.
    QVERIFY(QFile::exists(fx.dir.filePath("Data.db")));
    QVERIFY(!chooser.isVisible());
    QVERIFY(Msg::ShownMessages().isEmpty());
}

// QTEST_MAIN creates the QApplication that the widgets and modal loops need, then runs the private
// slots in declaration order.
QTEST_MAIN(TestSelectSoft)
#include "tst_select_soft.moc"
