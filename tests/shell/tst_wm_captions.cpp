#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "WindowManager.h"
#include "uLogin.h"
#include "uMessageBox.h"
#include "uProgram.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Captions, Qt's own texts and icons as the window manager shows them after a sign-in.
class TestWmCaptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void boxCaptionsAreExact_data();
    void boxCaptionsAreExact();
    void windowCaptionsAreExact();
    void qtTextsAreChinese();

private:
    std::unique_ptr<TestProgramFolder> m_folder;
};

void TestWmCaptions::initTestCase()
{
    QVERIFY2(!Wm::Name().isEmpty(), "no window manager runs: start the test through scripts/with-wm");
    // what the program does once the application object exists, and after a sign-in
    PrepareApplication();
    Msg::SetApplicationTitle(QString::fromUtf8(ApplicationTitle));
}

void TestWmCaptions::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    Msg::SetScripted(false);
}

void TestWmCaptions::cleanup()
{
    Msg::SetScripted(true);
    m_folder.reset();
}

void TestWmCaptions::boxCaptionsAreExact_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::newRow("warning") << "warning"
                             << "警告";
    QTest::newRow("hint") << "hint"
                          << "提示";
    QTest::newRow("question") << "question"
                              << "提示";
    QTest::newRow("plain message") << "plain"
                                   << "Vyn云工具";
    QTest::newRow("standard error") << "error"
                                    << "Vyn云工具";
}

void TestWmCaptions::boxCaptionsAreExact()
{
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QString shownTitle;
    bool hasIcon = false;
    QStringList buttons;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !Wm::Viewable(box))
            return;
        poll.stop();
        QTest::qWait(200);
        shownTitle = Wm::Title(box);
        hasIcon = Wm::HasIcon(box);
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        box->done(QMessageBox::No);
    });
    poll.start();
    QTimer::singleShot(20000, this, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    if (kind == QLatin1String("warning"))
        Msg::Warning(QStringLiteral("数据库连接失败！"));
    else if (kind == QLatin1String("hint"))
        Msg::Hint(QStringLiteral("登录失败！"));
    else if (kind == QLatin1String("question"))
        Msg::Question(QStringLiteral("您确定要退出系统吗？"));
    else if (kind == QLatin1String("plain"))
        Msg::PlainMessage(QStringLiteral("用户名不能为空！"));
    else
        Msg::StandardError(QStringLiteral("'x' is not a valid integer value"));
    QCOMPARE(shownTitle, caption);
    QVERIFY(hasIcon);
    QVERIFY(!buttons.isEmpty());
    for (const QString &text : buttons) {
        QVERIFY2(!text.contains(QLatin1String("OK")) && !text.contains(QLatin1String("Yes")) &&
                     !text.contains(QLatin1String("No")),
                 qPrintable(text));
    }
}

void TestWmCaptions::windowCaptionsAreExact()
{
    std::unique_ptr<StandIn::PlatformStandIn> standIn = StartStandIn();
    QVERIFY(standIn);
    TFrmLogin login;
    login.show();
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(&login), 5000);
    QTRY_COMPARE(Wm::Title(&login), QStringLiteral("登录"));
    QVERIFY(Wm::HasIcon(&login));
    QTRY_VERIFY(!standIn->http().received("/baselist/checkVynShareUpdateVersion").isEmpty());
}

void TestWmCaptions::qtTextsAreChinese()
{
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    QVERIFY(!texts.isEmpty());
    for (const QString &text : texts) {
        bool latinOnly = true;
        for (QChar c : text)
            if (c.unicode() > 0x7f)
                latinOnly = false;
        QVERIFY2(!latinOnly, qPrintable(text));
    }
}

QTEST_MAIN(TestWmCaptions)
#include "tst_wm_captions.moc"
