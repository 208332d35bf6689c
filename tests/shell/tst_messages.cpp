/*
 * Checks what a handler's errors and the message module look like to the dealer. RunHandler turns
 * an abort warning into one box, passes an ActionError on as a standard error, and shows nothing
 * for a SilentAbort. Queued answers feed Question and OpenFileName in order. Real dialogs are
 * driven by a zero-delay timer that finds the active modal widget and presses a button. Every case
 * assumes scripted mode on entry, and any case that turns it off turns it back on at its end.
 */
#include "TestSupport.h"
#include "uErrors.h"
#include "uMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

// The handler edge and the message module: what a handler's errors look like to the dealer.
class TestMessages : public QObject
{
    Q_OBJECT
private slots:
    void handlerEdge();
    void scriptedQuestions();
    void realBoxCarriesCaptionAndIcon();
    void longTextIsCut_data();
    void longTextIsCut();
    void shownBoxesAreNotRecorded();
};

void TestMessages::handlerEdge()
{
    TestProgramFolder folder;
    bool ranAfter = false;
    // WarningAbort has to unwind out of the lambda at once, so the flag set after it must stay
    // false.
    RunHandler([&] {
        Msg::WarningAbort(QStringLiteral("请选择配件！"), Msg::CaptionHint);
        ranAfter = true;
    });
    QVERIFY(!ranAfter);
    RunHandler([] { throw ActionError(QStringLiteral("Invalid column name 'X'")); });
    // A SilentAbort adds no entry, so only two messages are expected: the abort box and the
    // ActionError.
    RunHandler([] { throw SilentAbort(); });

    const auto shown = Msg::ShownMessages();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].kind, Msg::Kind::Box);
    QCOMPARE(shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(shown[0].icon, Msg::Icon::Warning);
    QCOMPARE(shown[1].kind, Msg::Kind::StandardError);
    QCOMPARE(shown[1].text, QString("Invalid column name 'X'"));
}

void TestMessages::scriptedQuestions()
{
    TestProgramFolder folder;
    // Answers are taken in queue order: true for the first Question, false for the second. With
    // the queue empty, the third reads as No.
    Msg::SetNextAnswer(true);
    Msg::SetNextAnswer(false);
    QVERIFY(Msg::Question(QStringLiteral("您确定要退出系统吗？")));
    QVERIFY(!Msg::Question(QStringLiteral("您确定要退出系统吗？")));
    QVERIFY2(!Msg::Question(QStringLiteral("x")), "no answer left reads as No");
    // One queued name serves one OpenFileName call, and the next call gets an empty string.
    Msg::SetNextFileName("/tmp/a.xls");
    QCOMPARE(Msg::OpenFileName(nullptr, "open", "*.xls"), QString("/tmp/a.xls"));
    QCOMPARE(Msg::OpenFileName(nullptr, "open", "*.xls"), QString());
    QCOMPARE(Msg::ShownMessages().size(), 3);
    QCOMPARE(Msg::ShownMessages()[0].icon, Msg::Icon::Question);
}

void TestMessages::realBoxCarriesCaptionAndIcon()
{
    Msg::SetScripted(false);
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The single-shot fires only once Question's modal loop is running, so it can read the real
    // box and press No. Without it, Question would block.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        caption = box->windowTitle();
        icon = box->icon();
        box->button(QMessageBox::No)->click();
    });
    const bool yes = Msg::Question(QStringLiteral("您尚未认证，您需要现在去认证吗?"), Msg::Icon::Warning);
    QVERIFY(!yes);
    QCOMPARE(caption, QStringLiteral("提示"));
    QCOMPARE(icon, QMessageBox::Warning);
    Msg::SetScripted(true);
}

void TestMessages::longTextIsCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // 1000 copies of one non-ASCII character stay whole because the cut counts QString units, not
    // bytes.
    const QString k(1000, QChar(0x6c7d));
    QTest::newRow("1000 characters stay") << k << k;
    // One unit past the limit keeps the first 1000 and appends the single 0x2026 character, giving
    // 1001 units.
    QTest::newRow("1001 are cut") << k + "x" << k + QChar(0x2026);
    QTest::newRow("5 million are cut") << QString(5000000, 'm') << QString(1000, 'm') + QChar(0x2026);
    // never half a character
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The pair would sit at units 1000 and 1001, so a cut at 1000 would split it. The whole pair
    // is dropped instead, leaving 999 units plus the appended character.
    QTest::newRow("surrogate pair at the cut") << QString(999, 'a') + pair + "b" << QString(999, 'a') + QChar(0x2026);
}

// Whatever a server puts into a box, the box shows a readable piece of it, and at once.
void TestMessages::longTextIsCut()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // The record is cleared for each row so the comparison sees only this row's box.
    Msg::ClearShown();
    Msg::Box(Msg::CaptionHint, text);
    QCOMPARE(Msg::ShownTexts(), QStringList{shown});

    Msg::SetScripted(false);
    QString onScreen;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        onScreen = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // The same text goes through StandardError on a real dialog, whose visible text must match the
    // cut recorded for Box.
    Msg::StandardError(text);
    Msg::SetScripted(true);
    QCOMPARE(onScreen, shown);
}

// The record of shown boxes serves scripted tests only: boxes really shown leave nothing behind,
// however many a server's replies bring up.
void TestMessages::shownBoxesAreNotRecorded()
{
    TestProgramFolder folder;
    Msg::SetScripted(false);
    int closed = 0;
    // A repeating zero-interval timer closes each modal box as it appears, three per loop pass, 60
    // in all. done(No) answers each question as No.
    QTimer answer;
    answer.setInterval(0);
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box->done(QMessageBox::No);
            ++closed;
        }
    });
    answer.start();
    for (int i = 0; i < 20; ++i) {
        Msg::StandardError(QStringLiteral("上传失败：%1").arg(i));
        Msg::Warning(QStringLiteral("连接失败"));
        Msg::Question(QStringLiteral("您确定要退出系统吗？"));
    }
    answer.stop();
    Msg::SetScripted(true);
    QCOMPARE(closed, 60);
    QCOMPARE(Msg::ShownMessages().size(), 0);
}

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
