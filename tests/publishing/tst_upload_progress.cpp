#include "MultipartParser.h"
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "UploadEndpoints.h"
#include "uMessageBox.h"
#include "uUpLoadProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using StandIn::UploadEndpoints;

namespace {

// okCount and failCount are spliced in unquoted, so callers pass "\"3\"" for a text count or "3"
// for a number. extra is appended inside the data object.
QByteArray pollReply(const QString &resultCode, const QString &okCount, const QString &failCount,
                     const QByteArray &extra = {})
{
    return "{\"success\":true,\"msg\":\"\",\"data\":{\"resultcode\":\"" + resultCode.toUtf8() + "\",\"execcountok\":"
           + okCount.toUtf8() + ",\"execcountfail\":" + failCount.toUtf8() + extra + "}}";
}


} // namespace

class TestUploadProgress : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
    UploadEndpoints *m_upload = nullptr;

private slots:
    void init()
    {
        m_standIn = StartStandIn();
        QVERIFY(m_standIn);
        m_upload = UploadEndpoints::of(m_standIn.get());
        QVERIFY(m_upload);
        // The interval is static and outlives any dialog; 60 ms keeps the polling tests short.
        TFrmUpLoadProgress::SetUploadPollInterval(60);
    }
    void cleanup()
    {
        m_standIn.reset();
        // Without this reset, the next test, or the next run of this binary's fixtures, would
        // inherit the shortened interval.
        TFrmUpLoadProgress::SetUploadPollInterval(TFrmUpLoadProgress::DefaultUploadPollInterval);
    }

    void firstPollAfterOneIntervalNotAtOnce()
    {
        TestProgramFolder folder;
        // A 1000 ms interval makes the 300 ms wait below long enough to show that nothing is
        // polled on show().
        TFrmUpLoadProgress::SetUploadPollInterval(1000);
        m_upload->queuePollReplies({pollReply("0", "1", "0"), pollReply("1", "2", "0")});
        TFrmUpLoadProgress dialog;
        QCOMPARE(dialog.windowTitle(), QString("上传进度"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!dialog.rzBtnClose->isVisibleTo(&dialog));
        dialog.SetTotal(2);
        dialog.FKeyNo = QStringLiteral("键K1");
        dialog.show();
        // At 300 ms the first interval has not yet passed, so an immediate poll would fail this
        // check.
        QTest::qWait(300);
        QVERIFY(m_upload->polledKeys().isEmpty());
        // The close button is hidden and Escape does nothing while the platform is still working.
        QTest::keyClick(&dialog, Qt::Key_Escape); // no way out while the platform works
        QVERIFY(dialog.isVisible());
        // The key is non-ASCII, to check that it reaches the platform as UTF-8 unchanged.
        QTRY_COMPARE_WITH_TIMEOUT(m_upload->polledKeys().size(), 1, 3000);
        QCOMPARE(m_upload->polledKeys().first(), QStringLiteral("键K1"));

        // The poll body is a multipart form with exactly one field, keyno, sent as raw 8-bit
        // UTF-8.
        const auto polls = m_standIn->http().received("/baselist/searchAsynResultNode");
        const auto fields = StandIn::ParseMultipart(polls.first().header("Content-Type"), polls.first().body);
        QCOMPARE(fields.size(), 1);
        QCOMPARE(fields.first().name, QString("keyno"));
        QVERIFY(fields.first().headers.contains("Content-Type: text/plain; charset=UTF-8"));
        QVERIFY(fields.first().headers.contains("Content-Transfer-Encoding: 8bit"));
        QCOMPARE(fields.first().rawValue, QStringLiteral("键K1").toUtf8());

        // The second reply's resultcode "1" ends polling. The dialog accepts by itself and the key
        // is removed from the platform.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 3000);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(m_upload->removedKeys(), QStringList{QStringLiteral("键K1")});
    }

    void polling_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QList<int>>("bar"); // after each reply
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("failures"); // -1: no list

        // The bar is sampled each time a second or later poll arrives, so it holds the value left
        // by the previous reply. One more sample is taken after exec returns.
        QTest::newRow("3 then 5 of 5: held at the total")
            << 5 << QList<QByteArray>{pollReply("0", "\"3\"", "\"0\""), pollReply("1", "\"5\"", "\"0\"")}
            << QList<int>{3, 5} << UploadSummaryText(5, 5, 0) << -1;
        // A final reply with a lower count still puts the bar at the total once processing is
        // finished.
        QTest::newRow("3 then 2 of 5")
            << 5 << QList<QByteArray>{pollReply("0", "\"3\"", "\"0\""), pollReply("1", "\"2\"", "\"0\"")}
            << QList<int>{3, 5} << UploadSummaryText(5, 2, 0) << -1;
        QTest::newRow("2 with strlist")
            << 5 << QList<QByteArray>{pollReply("2", "\"4\"", "\"1\"", ",\"strlist\":[{\"partno\":\"A1\",\"msg\":\"x\"}]")}
            << QList<int>{5} << UploadSummaryText(5, 4, 1) << 1;
        QTest::newRow("2 without strlist")
            << 5 << QList<QByteArray>{pollReply("2", "\"4\"", "\"1\"")} << QList<int>{5} << UploadSummaryText(5, 4, 1) << -1;
        QTest::newRow("2 with strlist as empty text")
            << 5 << QList<QByteArray>{pollReply("2", "\"4\"", "\"1\"", ",\"strlist\":\"\"")} << QList<int>{5}
            << UploadSummaryText(5, 4, 1) << -1;
        QTest::newRow("2 with strlist null")
            << 5 << QList<QByteArray>{pollReply("2", "\"4\"", "\"1\"", ",\"strlist\":null")} << QList<int>{5}
            << UploadSummaryText(5, 4, 1) << -1;
        QTest::newRow("strlist ignored unless 2")
            << 2 << QList<QByteArray>{pollReply("1", "2", "0", ",\"strlist\":[{\"partno\":\"A1\"}]")} << QList<int>{2}
            << UploadSummaryText(2, 2, 0) << -1;
        // In this row the bar goes 3, 3, 6. Each reply's ok and fail counts are added to it (3 +
        // "" counts 3), a reply with no counts adds nothing, and 2 + 1 brings it to 6. The finish
        // sets it to 10. The summary uses the last reply's counts, 9 and 1.
        QTest::newRow("counts as numbers, absent and empty")
            << 10
            << QList<QByteArray>{pollReply("0", "3", "\"\""),
                                 "{\"success\":true,\"data\":{\"resultcode\":0}}",
                                 pollReply("0", "2", "1"), pollReply("1", "9", "1")}
            << QList<int>{3, 3, 6, 10} << UploadSummaryText(10, 9, 1) << -1;
        QTest::newRow("control bytes around the replies")
            << 4 << QList<QByteArray>{"\x01\t" + pollReply("0", "1", "0") + "\x1F", "\x02" + pollReply("1", "4", "0")}
            << QList<int>{1, 4} << UploadSummaryText(4, 4, 0) << -1;
        // 7 + 2 would overshoot the total of 3, so the bar stays at 3.
        QTest::newRow("counts above the total stop at full")
            << 3 << QList<QByteArray>{pollReply("0", "7", "2"), pollReply("1", "3", "0")} << QList<int>{3, 3}
            << UploadSummaryText(3, 3, 0) << -1;
    }
    void polling()
    {
        QFETCH(int, total);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QList<int>, bar);
        QFETCH(QString, summary);
        QFETCH(int, failures);
        TestProgramFolder folder;
        m_upload->queuePollReplies(replies);
        TFrmUpLoadProgress dialog;
        dialog.SetTotal(total);
        QCOMPARE(dialog.rzProgressBarUpload->maximum(), total);
        dialog.FKeyNo = QStringLiteral("K7");
        QList<int> seen;
        int polls = 0;
        // Because the context object is the dialog, the connection is dropped when the dialog goes
        // out of scope.
        connect(&m_standIn->http(), &StandIn::HttpServer::requestReceived, &dialog, [&](const QByteArray &path) {
            // The first poll is skipped since no reply has moved the bar yet at that point.
            if (path == "/baselist/searchAsynResultNode" && ++polls > 1)
                seen << dialog.rzProgressBarUpload->value();
        });
        // exec() runs the whole polling cycle and returns Accepted once a finishing reply arrives.
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        seen << dialog.rzProgressBarUpload->value();
        QCOMPARE(seen, bar);
        QCOMPARE(m_upload->polledKeys().size(), replies.size());
        QCOMPARE(m_upload->removedKeys(), QStringList{"K7"});
        // Exactly one message is shown: the summary, with caption and warning icon.
        QCOMPARE(Msg::ShownTexts(), QStringList{summary});
        QCOMPARE(Msg::ShownMessages().first().caption, QString("提示"));
        QCOMPARE(Msg::ShownMessages().first().icon, Msg::Icon::Warning);
        // Only a resultcode "2" reply whose strlist is an array leaves an array behind; -1 covers
        // every other case.
        QCOMPARE(dialog.aResultJsonArray.isArray() ? int(dialog.aResultJsonArray.items().size()) : -1, failures);
        if (failures > 0)
            QCOMPARE(dialog.aResultJsonArray.items().first().text("partno"), QString("A1"));
    }

    // After a failed or unusable poll the dealer sees why and can close; nothing counts as done.
    void stoppedPolling_data()
    {
        // The same reply is served for every poll, so a single poll is enough to stop the dialog.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorBox"); // the standard error box's text, empty when none
        // Each of these rows stops polling without a message box and leaves the reason in the
        // dialog.
        QTest::newRow("success as a string") << QByteArray("{\"success\":\"true\",\"data\":{\"resultcode\":\"1\"}}") << 200
                                             << QString();
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << 200 << QString();
        QTest::newRow("no resultcode") << QByteArray("{\"success\":true,\"data\":{\"execcountok\":\"1\"}}") << 200 << QString();
        QTest::newRow("data not an object") << QByteArray("{\"success\":true,\"data\":[]}") << 200 << QString();
        QTest::newRow("HTTP error") << QByteArray("{}") << 500 << QString();
        // nothing that says the processing ended: not taken as finished
        QTest::newRow("resultcode null") << QByteArray("{\"success\":true,\"data\":{\"resultcode\":null,\"execcountok\":null}}")
                                         << 200 << QString();
        QTest::newRow("resultcode empty") << QByteArray("{\"success\":true,\"data\":{\"resultcode\":\"\"}}") << 200 << QString();
        QTest::newRow("success null") << QByteArray("{\"success\":null,\"data\":{\"resultcode\":\"1\"}}") << 200 << QString();
        // a failure list that cannot be read
        QTest::newRow("strlist a text") << QByteArray("{\"success\":true,\"data\":{\"resultcode\":\"2\",\"strlist\":\"A1\"}}")
                                        << 200 << QString();
        QTest::newRow("strlist an object")
            << QByteArray("{\"success\":true,\"data\":{\"resultcode\":\"2\",\"strlist\":{\"partno\":\"A1\"}}}") << 200
            << QString();
        QTest::newRow("strlist a number") << QByteArray("{\"success\":true,\"data\":{\"resultcode\":2,\"strlist\":0}}") << 200
                                          << QString();
        // Only a count that is not a valid integer adds a standard error box, quoting the count as
        // sent.
        QTest::newRow("count not an integer")
            << QByteArray("{\"success\":true,\"data\":{\"resultcode\":\"1\",\"execcountok\":\"3.5\"}}") << 200
            << QString("“3.5”不是有效的整数！");
        // the reason shown in the dialog holds the platform's text, markup and all
        QTest::newRow("count with markup")
            << QByteArray("{\"success\":true,\"data\":{\"resultcode\":\"1\",\"execcountok\":\"<font size=7 color=red>3</font>\"}}")
            << 200 << QString("“<font size=7 color=red>3</font>”不是有效的整数！");
    }
    void stoppedPolling()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, errorBox);
        TestProgramFolder folder;
        // The last field passed to setFixedReply is false in every row.
        m_standIn->http().setFixedReply("/baselist/searchAsynResultNode",
                                        {status, "application/json; charset=utf-8", reply, false});
        // whenModal acts once the modal dialog reports Stopped, and the second lambda inspects it
        // while exec() is still running.
        whenModal<TFrmUpLoadProgress>([](TFrmUpLoadProgress *d) { return d->state() == TFrmUpLoadProgress::State::Stopped; },
                           [this](TFrmUpLoadProgress *d) {
                               // The guard closes the dialog even if a check below returns early;
                               // otherwise exec() would never return.
                               const auto close = qScopeGuard([d] { d->rzBtnClose->click(); });
                               QVERIFY(d->rzBtnClose->isVisible());
                               QVERIFY(d->RzLabel1->text().startsWith(QStringLiteral("查询上传进度失败：")));
                               QCOMPARE(d->RzLabel1->text(), d->stopReason());
                               // ReadableText must equal the reason itself, so markup from the
                               // platform is shown as literal text and not rendered.
                               QCOMPARE(ReadableText(d->RzLabel1), d->stopReason());
                               QVERIFY(!d->imgSplash->isRunning());
                               // At 60 ms, 250 ms is several intervals, so one recorded poll
                               // proves that polling really stopped.
                               QTest::qWait(250); // several intervals: no more polls
                               QCOMPARE(m_standIn->http().received("/baselist/searchAsynResultNode").size(), 1);
                           });
        // A marked value shows that a failed run does not touch the caller's result.
        JsonValue result = JsonValue::string("untouched");
        QVERIFY(!AfterUploadPartSearchResult("K9", 4, result));
        QCOMPARE(result.plainText(), QString("untouched"));
        QVERIFY(m_upload->removedKeys().isEmpty());
        // After the entry function returns, no global dialog instance remains.
        QVERIFY(FrmUpLoadProgress.isNull());
        if (!errorBox.isEmpty()) {
            QCOMPARE(Msg::ShownMessages().size(), 1);
            QCOMPARE(Msg::ShownMessages().first().kind, Msg::Kind::StandardError);
            QCOMPARE(Msg::ShownMessages().first().text, errorBox);
        } else {
            QVERIFY(Msg::ShownMessages().isEmpty());
        }
    }

    void entryReturnsTheFailureList()
    {
        TestProgramFolder folder;
        m_upload->answerInBackground("K5");
        m_upload->queuePollReplies({pollReply("0", "1", "0"), pollReply("2", "2", "1", ",\"strlist\":[{\"partno\":\"B2\"}]")});
        JsonValue result;
        // On resultcode "2" the entry function returns true and fills the result with the strlist
        // array. The summary uses total 3, ok 2 and fail 1.
        QVERIFY(AfterUploadPartSearchResult("K5", 3, result));
        QVERIFY(result.isArray());
        QCOMPARE(result.items().size(), 1);
        QCOMPARE(result.items().first().text("partno"), QString("B2"));
        QCOMPARE(Msg::ShownTexts(), QStringList{UploadSummaryText(3, 2, 1)});
    }

    void animationRuns()
    {
        TSplashAnimation splash;
        splash.resize(splash.sizeHint());
        // The size hint is fixed at 436 × 144.
        QCOMPARE(splash.sizeHint(), QSize(436, 144));
        const QImage first = splash.grab().toImage();
        splash.start();
        // Waiting for frame 3 makes sure the grabbed image has really changed.
        QTRY_VERIFY(splash.currentFrame() >= 3);
        const QImage later = splash.grab().toImage();
        QVERIFY(first != later);
        splash.stop();
        const int frame = splash.currentFrame();
        // Three frame intervals with no change show that stop() halts the timer.
        QTest::qWait(3 * TSplashAnimation::FrameIntervalMs);
        QCOMPARE(splash.currentFrame(), frame);
    }
};

// QTEST_MAIN provides a full QApplication, which the widget-based dialog tests here need.
QTEST_MAIN(TestUploadProgress)
#include "tst_upload_progress.moc"
