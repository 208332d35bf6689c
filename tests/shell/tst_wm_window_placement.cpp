/*
 * Checks where the window manager places windows that must stand in the middle of the screen. Each
 * data row holds a factory and an owned flag. Owned rows first get a QMainWindow maximised by both
 * the window manager and Qt, and the dialog is built over it, while the login and upload-progress
 * rows are built without an owner. The test then waits until the framed window is centred on the
 * available screen area within a few pixels.
 */
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "WindowManager.h"
#include "uDataSyncConfig.h"
#include "uFieldConfig.h"
#include "uLogin.h"
#include "uMessageBox.h"
#include "uPublishConfig.h"
#include "uSelectSoft.h"
#include "uUpLoadProgress.h"
#include "uVerifyLocalDBConnect.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

// Where the window manager puts the program's windows that stand in the middle of the screen:
// the login window before any other, and the dialogs over the maximised window that owns them.
class TestWmWindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void centredOnTheScreen_data();
    void centredOnTheScreen();

private:
    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
};

using MakeWindow = std::function<QDialog *(QWidget *owner)>;
// Registering the std::function type lets it serve as a QTest data column.
Q_DECLARE_METATYPE(MakeWindow)

void TestWmWindowPlacement::initTestCase()
{
    QVERIFY2(!Wm::Name().isEmpty(), "no window manager runs: start the test through scripts/with-wm");
}

void TestWmWindowPlacement::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    m_standIn = StartStandIn();
    QVERIFY(m_standIn);
}

void TestWmWindowPlacement::cleanup()
{
    m_standIn.reset();
    m_folder.reset();
}

void TestWmWindowPlacement::centredOnTheScreen_data()
{
    QTest::addColumn<MakeWindow>("make");
    QTest::addColumn<bool>("owned");
    QTest::newRow("登录") << MakeWindow([](QWidget *) { return new TFrmLogin; }) << false;
    QTest::newRow("选择导入方式") << MakeWindow([](QWidget *o) { return new TFrmSelectSoft(o); }) << true;
    QTest::newRow("商家授权") << MakeWindow([](QWidget *o) { return new TFrmVerifyLocalDBConnect(o); }) << true;
    QTest::newRow("字段配置") << MakeWindow([](QWidget *o) {
        auto *d = new TFrmFieldConfig(o);
        // This row sets its soft-type field before the dialog is shown.
        d->rzEditSoftType->setText(QStringLiteral("0"));
        return d;
    }) << true;
    QTest::newRow("发布配置") << MakeWindow([](QWidget *o) { return new TFrmDataSyncConfig(o); }) << true;
    QTest::newRow("自动发布") << MakeWindow([](QWidget *o) { return new TFrmPublishConfig(o); }) << true;
    QTest::newRow("上传进度") << MakeWindow([](QWidget *) { return new TFrmUpLoadProgress; }) << false;
}

void TestWmWindowPlacement::centredOnTheScreen()
{
    QFETCH(MakeWindow, make);
    QFETCH(bool, owned);
    QMainWindow owner;
    if (owned) {
        owner.showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(Wm::NetWmState(&owner).contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")), 5000);
        // Ninety per cent of the available width: on a 1920-pixel area the owner must reach 1728,
        // so the dialog is placed over an owner whose size has settled.
        QTRY_VERIFY(owner.width() >= owner.screen()->availableGeometry().width() * 9 / 10);
    }
    // The unique_ptr is declared after owner, so the dialog is destroyed first, before the owner
    // would delete it as its child.
    std::unique_ptr<QDialog> window(make(owned ? &owner : nullptr));
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(window.get()), 5000);
    const QRect screen = window->screen()->availableGeometry();
    // the frame's place once the window manager has framed the window: Qt knows the frame
    // when it is wider than the window itself
    QRect frame;
    QPoint off;
    auto centred = [&] {
        frame = Wm::FrameOnScreen(window.get());
        off = frame.center() - screen.center();
        // The frame must differ from the client geometry, lie wholly inside the screen, and have
        // its centre within 4 pixels on each axis. For example, a screen centre of 960,520 and a
        // frame centre of 962,517 give an offset of 2,-3, which passes.
        return frame != window->geometry() && screen.contains(frame) && qAbs(off.x()) <= 4 && qAbs(off.y()) <= 4;
    };
    // qWaitFor repeats the lambda for up to five seconds, so the message reports the frame and
    // offset from its last try.
    QVERIFY2(QTest::qWaitFor(centred, 5000),
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 (window %5,%6 %7x%8) is %9,%10 off the middle of %11x%12")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(window->geometry().x())
                            .arg(window->geometry().y())
                            .arg(window->geometry().width())
                            .arg(window->geometry().height())
                            .arg(off.x())
                            .arg(off.y())
                            .arg(screen.width())
                            .arg(screen.height())));
}

QTEST_MAIN(TestWmWindowPlacement)
#include "tst_wm_window_placement.moc"
