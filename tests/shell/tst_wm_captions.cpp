/*
 * Checks, under a running window manager, how the program's windows look once the application is
 * prepared: the titles and icons that the window manager reports, the button texts, message labels
 * shown as plain text, and Qt's own context menu texts. Each box test goes through showBoxAndLook,
 * which arms a poll that inspects and answers the modal box from inside its loop while the Msg
 * call waits. init switches scripted boxes off so that real boxes appear, and cleanup switches
 * them back on.
 */
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "WindowManager.h"
#include "uLogin.h"
#include "uMessageBox.h"
#include "uProgram.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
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
    // Runs once: it fails at once without a window manager, then prepares the application and sets
    // the title that plain boxes use.
    void initTestCase();
    void init();
    void cleanup();
    void boxCaptionsAreExact_data();
    void boxCaptionsAreExact();
    void boxTextIsPlain_data();
    void boxTextIsPlain();
    void windowCaptionsAreExact();
    void qtTextsAreChinese();

private:
    // Shows a box of the kind with the text; once the window manager shows it, `look` runs and
    // the box is answered.
    void showBoxAndLook(const QString &kind, const QString &text, std::function<void(QMessageBox *)> look);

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

// hint and question both expect "提示"; plain and standard error expect the application title set in
// initTestCase.
void TestWmCaptions::boxCaptionsAreExact_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::newRow("warning") << "warning" << "数据库连接失败！" << "警告";
    QTest::newRow("hint") << "hint" << "登录失败！" << "提示";
    QTest::newRow("question") << "question" << "您确定要退出系统吗？" << "提示";
    QTest::newRow("plain message") << "plain" << "用户名不能为空！" << "Vyn云工具";
    QTest::newRow("standard error") << "error" << "'x' is not a valid integer value" << "Vyn云工具";
}

void TestWmCaptions::boxCaptionsAreExact()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QString shownTitle;
    bool hasIcon = false;
    QStringList buttons;
    showBoxAndLook(kind, text, [&](QMessageBox *box) {
        // what the window manager shows, once it shows what the box asks for; compared below
        (void)QTest::qWaitFor([&] { return Wm::Title(box) == caption && Wm::HasIcon(box); }, 5000);
        shownTitle = Wm::Title(box);
        hasIcon = Wm::HasIcon(box);
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
    });
    QCOMPARE(shownTitle, caption);
    QVERIFY(hasIcon);
    QVERIFY(!buttons.isEmpty());
    // Qt's Latin button texts must not appear in any button, for example "OK" or "Yes".
    for (const QString &button : buttons) {
        QVERIFY2(!button.contains(QLatin1String("OK")) && !button.contains(QLatin1String("Yes")) &&
                     !button.contains(QLatin1String("No")),
                 qPrintable(button));
    }
}

void TestWmCaptions::boxTextIsPlain_data()
{
    QTest::addColumn<QString>("kind");
    // One row for each kind that showBoxAndLook knows, including "information", which has no
    // caption row.
    for (const char *kind : {"warning", "hint", "information", "question", "plain", "error"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// A server's text with markup shows as it is: no styling, and no link that the dealer's click
// would hand to the desktop.
void TestWmCaptions::boxTextIsPlain()
{
    QFETCH(QString, kind);
    // A link to a scheme of its own, which DesktopUrlRecorder records whenever the desktop is
    // asked to open it.
    const QString text = QStringLiteral("<a href='vynevil://launched-by-box?arg=--payload'>检测更新失败，点此查看详情</a>");
    DesktopUrlRecorder desktop(QStringLiteral("vynevil"));
    QString labelText;
    Qt::TextFormat format = Qt::AutoText;
    bool clickArrived = false;
    showBoxAndLook(kind, text, [&](QMessageBox *box) {
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        // Without the standard label, labelText stays empty and the comparison with text fails.
        if (!label)
            return;
        labelText = label->text();
        format = label->textFormat();
        // where the link's first characters would be
        const QRect r = label->contentsRect();
        Wm::InputArrivals arrivals;
        Wm::ClickIn(label, QPoint(r.left() + 12, r.center().y()));
        // a link is followed as the button is let go
        clickArrived = arrivals.waitForButtonRelease();
    });
    // The click must really have arrived; otherwise an empty list of opened URLs would prove
    // nothing.
    QVERIFY(clickArrived);
    QCOMPARE(desktop.opened(), QList<QUrl>());
    QCOMPARE(labelText, text);
    QCOMPARE(format, Qt::PlainText);
}

// The Msg call blocks in the box's modal loop, so the 20 ms poll runs inside it, looks only once
// the window manager shows the box, and then ends it with done(No).
void TestWmCaptions::showBoxAndLook(const QString &kind, const QString &text, std::function<void(QMessageBox *)> look)
{
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !Wm::Viewable(box))
            return;
        poll.stop();
        look(box);
        box->done(QMessageBox::No);
    });
    poll.start();
    // After 20 s any modal widget left open is closed, so a box that never shows cannot hang the
    // test.
    QTimer::singleShot(20000, this, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    // Any kind not matched here, such as "error", falls through to StandardError.
    if (kind == QLatin1String("warning"))
        Msg::Warning(text);
    else if (kind == QLatin1String("hint"))
        Msg::Hint(text);
    else if (kind == QLatin1String("information"))
        Msg::Information(text);
    else if (kind == QLatin1String("question"))
        Msg::Question(text);
    else if (kind == QLatin1String("plain"))
        Msg::PlainMessage(text);
    else
        Msg::StandardError(text);
}

void TestWmCaptions::windowCaptionsAreExact()
{
    std::unique_ptr<StandIn::PlatformStandIn> standIn = StartStandIn();
    QVERIFY(standIn);
    TFrmLogin login;
    login.show();
    // The title and icon are checked only after the window manager shows the window.
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(&login), 5000);
    QTRY_COMPARE(Wm::Title(&login), QStringLiteral("登录"));
    QVERIFY(Wm::HasIcon(&login));
    QTRY_VERIFY(!standIn->http().received("/baselist/checkVynShareUpdateVersion").isEmpty());
}

void TestWmCaptions::qtTextsAreChinese()
{
    QLineEdit edit;
    // Qt's standard context menu for an edit; its action texts come from Qt rather than from the
    // program.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    QVERIFY(!texts.isEmpty());
    for (const QString &text : texts) {
        // A text made only of ASCII characters counts as left untranslated.
        bool latinOnly = true;
        for (QChar c : text)
            if (c.unicode() > 0x7f)
                latinOnly = false;
        QVERIFY2(!latinOnly, qPrintable(text));
    }
}

QTEST_MAIN(TestWmCaptions)
#include "tst_wm_captions.moc"
