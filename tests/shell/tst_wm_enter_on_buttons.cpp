#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "WindowManager.h"
#include "uLogin.h"
#include "uMessageBox.h"
#include "uProgram.h"
#include "uPublicFunction.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

// Enter, pressed on the real keyboard, clicks the button that has the focus, in every window of
// the program, as on the desktop the dealers come from; Enter in an edit keeps its own meaning.
class TestWmEnterOnButtons : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void enterSignsInFromTheFocusedButton_data();
    void enterSignsInFromTheFocusedButton();
    void enterClicksTheFocusedButton_data();
    void enterClicksTheFocusedButton();

private:
    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
};

namespace {

const char LoginPath[] = "/uploadtool/cust/loginSubmit";

// Returns false if the window is not active within 5 s.
bool activate(QWidget *window)
{
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 5000);
}

} // namespace

void TestWmEnterOnButtons::initTestCase()
{
    QVERIFY2(!Wm::Name().isEmpty(), "no window manager runs: start the test through scripts/with-wm");
    PrepareApplication();
}

void TestWmEnterOnButtons::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    m_standIn = StartStandIn();
    QVERIFY(m_standIn);
    // Points the config home at the test's folder, as the program does.
    qputenv("XDG_CONFIG_HOME", m_folder->filePath("xdg").toUtf8());
    ClearSignInValues();
}

void TestWmEnterOnButtons::cleanup()
{
    ClearSignInValues();
    m_standIn.reset();
    m_folder.reset();
}

void TestWmEnterOnButtons::enterSignsInFromTheFocusedButton_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("Return") << "Return";
    QTest::newRow("keypad Enter") << "KP_Enter";
}

// With both boxes filled from the settings and no automatic sign-in, the login window gives
// "登录" the focus; Enter then signs in.
void TestWmEnterOnButtons::enterSignsInFromTheFocusedButton()
{
    QFETCH(QString, key);
    QFile config(ConfigFilePath());
    QVERIFY(config.open(QIODevice::WriteOnly));
    // Saved user name and password with automatic sign-in off, so the countdown timer stays idle,
    // as checked below.
    config.write("[UserConfig]\r\nUserName=demo\r\nPassWord=demo123\r\nSavePassWord=1\r\nAutoLogin=0\r\n");
    config.close();

    TFrmLogin login;
    login.show();
    // Waits for the one update check that showing the login window sends, before activating it.
    QTRY_COMPARE(m_standIn->http().received("/baselist/checkVynShareUpdateVersion").size(), 1);
    QVERIFY(activate(&login));
    // The login window itself gives the button the focus; the test never sets it.
    QTRY_COMPARE(QApplication::focusWidget(), login.rzBmpButtonLogin);
    QVERIFY(!login.timerAutoLoginCountDown->isActive());

    // Wm::Keys takes key names such as "Return", "KP_Enter" or "ctrl+Return".
    QVERIFY(Wm::Keys({key}));
    QTRY_COMPARE(m_standIn->http().received(LoginPath).size(), 1);
    // Signing in accepts the dialog and stores the user name, with no message box shown.
    QTRY_COMPARE(login.result(), int(QDialog::Accepted));
    QCOMPARE(GlobalUserName, QStringLiteral("demo"));
    QCOMPARE(Msg::ShownTexts(), QStringList());
}

void TestWmEnterOnButtons::enterClicksTheFocusedButton_data()
{
    QTest::addColumn<QString>("window");  // "dialog" or "plain"
    QTest::addColumn<QString>("focus");   // "push", "tool", "default" or "edit"
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("clicked"); // the button clicked, empty for none
    QTest::newRow("plain window, push button") << "plain" << "push" << "Return" << "push";
    QTest::newRow("plain window, push button, keypad") << "plain" << "push" << "KP_Enter" << "push";
    QTest::newRow("plain window, tool button") << "plain" << "tool" << "Return" << "tool";
    QTest::newRow("plain window, edit") << "plain" << "edit" << "Return" << "";
    // With ctrl held, Enter on a button must click nothing.
    QTest::newRow("plain window, ctrl+Return on a button") << "plain" << "push" << "ctrl+Return" << "";
    QTest::newRow("dialog, other button than the default") << "dialog" << "push" << "Return" << "push";
    QTest::newRow("dialog, tool button") << "dialog" << "tool" << "Return" << "tool";
    QTest::newRow("dialog, the default button") << "dialog" << "default" << "Return" << "default";
    // In a dialog, Enter in an edit clicks the default button, as QDialog does.
    QTest::newRow("dialog, edit: the default button") << "dialog" << "edit" << "Return" << "default";
}

void TestWmEnterOnButtons::enterClicksTheFocusedButton()
{
    QFETCH(QString, window);
    QFETCH(QString, focus);
    QFETCH(QString, key);
    QFETCH(QString, clicked);

    std::unique_ptr<QWidget> w(window == QLatin1String("dialog") ? new QDialog : new QWidget);
    auto *row = new QHBoxLayout(w.get());
    auto *edit = new QLineEdit(w.get());
    auto *push = new QPushButton(QStringLiteral("查询"), w.get());
    auto *tool = new QToolButton(w.get());
    tool->setText(QStringLiteral("全选"));
    tool->setFocusPolicy(Qt::StrongFocus);
    auto *byDefault = new QPushButton(QStringLiteral("确定"), w.get());
    // Only a QDialog has a default button; in the plain widget, "确定" is just another push button.
    if (window == QLatin1String("dialog"))
        byDefault->setDefault(true);
    row->addWidget(edit);
    row->addWidget(push);
    row->addWidget(tool);
    row->addWidget(byDefault);
    QStringList clicks;
    connect(push, &QPushButton::clicked, this, [&] { clicks << "push"; });
    connect(tool, &QToolButton::clicked, this, [&] { clicks << "tool"; });
    connect(byDefault, &QPushButton::clicked, this, [&] { clicks << "default"; });

    w->show();
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(w.get()), 5000);
    QVERIFY(activate(w.get()));
    // Maps the focus column to its widget; an unknown name gives null and fails the next check.
    const QHash<QString, QWidget *> focusable{{"push", push}, {"tool", tool}, {"default", byDefault}, {"edit", edit}};
    QWidget *target = focusable.value(focus);
    QVERIFY(target);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);

    // Created before the keys are sent, so it sees their release.
    Wm::InputArrivals arrivals;
    QVERIFY(Wm::Keys({key}));
    // all that the key's press does is done once its release has come: one click or none
    QVERIFY(arrivals.waitForKeyRelease(key.endsWith(QLatin1String("KP_Enter")) ? Qt::Key_Enter : Qt::Key_Return));
    QCOMPARE(clicks, clicked.isEmpty() ? QStringList() : QStringList{clicked});
}

QTEST_MAIN(TestWmEnterOnButtons)
#include "tst_wm_enter_on_buttons.moc"
