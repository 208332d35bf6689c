#include "AutoRun.h"
#include "MultipartParser.h"
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "uLogin.h"
#include "uMessageBox.h"
#include "uProgram.h"
#include "uPublicFunction.h"
#include "uUpdateCheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using StandIn::HttpResponse;

namespace {
const QByteArray LoginPath = "/uploadtool/cust/loginSubmit";
} // namespace

class TestLogin : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void createdFromSettings_data();
    void createdFromSettings();
    void autoLoginBoxLocksRememberBox();
    void focusAndCountdownOnShow_data();
    void focusAndCountdownOnShow();
    void countdownSignsInAfterFiveSeconds();
    void cancelStopsCountdown();
    void enterKeys();
    void enterCountsWhatTrimmingLeaves_data();
    void enterCountsWhatTrimmingLeaves();
    void emptyFieldsUsePlainDialog_data();
    void emptyFieldsUsePlainDialog();
    void requestWireBytes();
    void signInTrimsBlanksAndControlsOnly_data();
    void signInTrimsBlanksAndControlsOnly();
    void decisionTable_data();
    void decisionTable();
    void requestFailuresAreTold_data();
    void requestFailuresAreTold();
    void signInWaitShowsLife();
    void certificationDeclinedEndsProgram();
    void successStoresChoices_data();
    void successStoresChoices();
    void readOnlySettingsStillSignIn();
    void updateOfferedEndsProgram_data();
    void updateOfferedEndsProgram();
    void updateCheckFailureLetsLoginGoOn();

private:
    // Rewrites the whole settings file with the [UserConfig] header in front, so callers pass only
    // key lines, each ending in CRLF.
    void writeConfig(const QByteArray &userConfigLines);
    void showAndWait(TFrmLogin &login);

    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
};

void TestLogin::init()
{
    // Each test gets its own folder, so settings and version files written here never reach
    // another test.
    m_folder = std::make_unique<TestProgramFolder>();
    m_standIn = StartStandIn();
    QVERIFY(m_standIn);
    // Points XDG_CONFIG_HOME into the test folder, so lookups based on it stay inside this test's
    // folder.
    qputenv("XDG_CONFIG_HOME", m_folder->filePath("xdg").toUtf8());
    ClearSignInValues();
}

void TestLogin::cleanup()
{
    // Some tests shorten the idle timeout or capture process starts; without these resets later
    // tests would inherit them.
    SetHttpIdleTimeoutMs(DefaultHttpIdleTimeoutMs);
    SetProcessStarter(nullptr);
    ClearSignInValues();
    m_standIn.reset();
    m_folder.reset();
}

void TestLogin::writeConfig(const QByteArray &userConfigLines)
{
    QFile f(ConfigFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is opened write-only without append, so any earlier content is replaced rather than
    // extended.
    f.write("[UserConfig]\r\n" + userConfigLines);
}

// Shows the window and waits until its showing (with the update check) has run.
void TestLogin::showAndWait(TFrmLogin &login)
{
    login.show();
    QTRY_COMPARE(m_standIn->http().received("/baselist/checkVynShareUpdateVersion").size(), 1);
    // Focus moves and the countdown starts after the update reply is handled; checking at once
    // could see the state from before that.
    QTest::qWait(50);
}

// Each row is a settings text and the widget state it should produce on construction, before the
// window is shown.
void TestLogin::createdFromSettings_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("rememberEnabled");
    QTest::addColumn<bool>("autoRun");

    QTest::newRow("no settings") << QByteArray() << "" << "" << false << false << true << false;
    // AutoLogin=1 alone ticks remember and disables it, even without SavePassWord.
    QTest::newRow("auto login") << QByteArray("UserName=demo\r\nPassWord=demo123\r\nAutoLogin=1\r\n") << "demo"
                                << "demo123" << true << true << false << false;
    QTest::newRow("remembered password") << QByteArray("UserName=demo\r\nPassWord=demo123\r\nSavePassWord=1\r\n")
                                         << "demo" << "demo123" << false << true << true << false;
    // A stored password is shown only when SavePassWord is set; otherwise the field stays empty.
    QTest::newRow("password stored but not remembered") << QByteArray("UserName=demo\r\nPassWord=demo123\r\n")
                                                        << "demo" << "" << false << false << true << false;
    QTest::newRow("auto run") << QByteArray("AutoRun=1\r\n") << "" << "" << false << false << true << true;
}

void TestLogin::createdFromSettings()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, autoLogin);
    QFETCH(bool, remember);
    QFETCH(bool, rememberEnabled);
    QFETCH(bool, autoRun);
    if (!config.isEmpty())
        writeConfig(config);
    // Everything checked below is set in the constructor; the window is never shown here.
    TFrmLogin login;
    QCOMPARE(login.rzEditUserName->text(), user);
    QCOMPARE(login.rzEditPassWord->text(), password);
    QCOMPARE(login.rzCheckBoxAutoLogin->isChecked(), autoLogin);
    QCOMPARE(login.rzCheckBoxRememberPassWord->isChecked(), remember);
    QCOMPARE(login.rzCheckBoxRememberPassWord->isEnabled(), rememberEnabled);
    QCOMPARE(login.rzChkBoxAutoRun->isChecked(), autoRun);
    // The countdown starts from 5 on every construction, whatever the settings say.
    QCOMPARE(login.CountDown, 5);
    QCOMPARE(login.windowTitle(), QStringLiteral("登录"));
    QCOMPARE(login.rzEditPassWord->echoMode(), QLineEdit::Password);
    // Polishing applies the style first, so displayText shows the mask; "demo123" must appear as
    // seven asterisks.
    login.rzEditPassWord->ensurePolished();
    QCOMPARE(login.rzEditPassWord->displayText(), QString(password.size(), QLatin1Char('*')));
    // Neither minimize nor maximize button may appear in the title bar.
    QVERIFY(!(login.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(login.windowFlags() & Qt::WindowMaximizeButtonHint));
}

// Ticking auto login must tick remember and lock it; clearing auto login unlocks remember but
// keeps its tick.
void TestLogin::autoLoginBoxLocksRememberBox()
{
    TFrmLogin login;
    // Found by object name, which also confirms the name the focus tests compare against.
    login.findChild<QCheckBox *>("rzCheckBoxAutoLogin")->click();
    QVERIFY(login.rzCheckBoxRememberPassWord->isChecked());
    QVERIFY(!login.rzCheckBoxRememberPassWord->isEnabled());
    login.rzCheckBoxAutoLogin->click();
    QVERIFY(login.rzCheckBoxRememberPassWord->isEnabled());
    QVERIFY(login.rzCheckBoxRememberPassWord->isChecked()); // keeps its tick
    // Once unlocked, remember can be cleared by hand.
    login.rzCheckBoxRememberPassWord->click();
    QVERIFY(!login.rzCheckBoxRememberPassWord->isChecked());
    login.rzChkBoxAutoRun->click(); // shares the handler; the auto-login box is clear
    QVERIFY(login.rzCheckBoxRememberPassWord->isEnabled());
    QVERIFY(!login.rzCheckBoxRememberPassWord->isChecked());
}

// Rows pair stored settings with the widget that gets focus after showing and with whether the
// countdown runs.
void TestLogin::focusAndCountdownOnShow_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("countdown");
    QTest::newRow("nothing stored") << QByteArray() << "rzEditUserName" << false;
    QTest::newRow("user only") << QByteArray("UserName=demo\r\n") << "rzEditPassWord" << false;
    // A password of plain blanks counts as missing, so focus stays on the password field.
    QTest::newRow("blank password") << QByteArray("UserName=demo\r\nSavePassWord=1\r\nPassWord=   \r\n")
                                    << "rzEditPassWord" << false;
    QTest::newRow("both, no auto login") << QByteArray("UserName=demo\r\nSavePassWord=1\r\nPassWord=demo123\r\n")
                                         << "rzBmpButtonLogin" << false;
    QTest::newRow("auto login") << QByteArray("UserName=demo\r\nAutoLogin=1\r\nPassWord=demo123\r\n")
                                << "rzBmpButtonLogin" << true;
    // Auto login needs a stored password; without one no countdown starts and focus goes to the
    // password.
    QTest::newRow("auto login without password") << QByteArray("UserName=demo\r\nAutoLogin=1\r\n")
                                                 << "rzEditPassWord" << false;
    // A full-width blank is not trimmed, so the password counts as present and focus goes to the
    // login button.
    QTest::newRow("full-width blank password")
        << QByteArray("UserName=demo\r\nSavePassWord=1\r\nPassWord=\xE3\x80\x80\r\n") << "rzBmpButtonLogin" << false;
    // The quoted value holds only two control characters, which the row expects to count as an
    // empty password.
    QTest::newRow("control character password")
        << QByteArray("UserName=demo\r\nSavePassWord=1\r\nPassWord=\"\x01\x1F\"\r\n") << "rzEditPassWord" << false;
}

void TestLogin::focusAndCountdownOnShow()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, focus);
    QFETCH(bool, countdown);
    writeConfig(config);
    TFrmLogin login;
    showAndWait(login);
    QVERIFY(login.focusWidget());
    QCOMPARE(login.focusWidget()->objectName(), focus);
    QCOMPARE(login.RzLabelAutoLoginCountDown->isVisible(), countdown);
    QCOMPARE(login.RzLabelCancelAutoLogin->isVisible(), countdown);
    QCOMPARE(login.timerAutoLoginCountDown->isActive(), countdown);
    // Choosing focus must never show a box, whatever is stored.
    QCOMPARE(Msg::ShownTexts(), QStringList());
    // Stops a running countdown so the dialog cannot sign in while it is being destroyed.
    login.RzLabelCancelAutoLoginClick();
}

// Auto login with a stored password counts down 4, 3, 2, 1 and signs in on the fifth tick, about
// five seconds after showing.
void TestLogin::countdownSignsInAfterFiveSeconds()
{
    writeConfig("UserName=demo\r\nAutoLogin=1\r\nPassWord=demo123\r\n");
    TFrmLogin login;
    QElapsedTimer clock;
    qint64 signInAfter = -1;
    QStringList labels;
    connect(&m_standIn->http(), &StandIn::HttpServer::requestReceived, this, [&](const QByteArray &path) {
        if (path == LoginPath)
            signInAfter = clock.elapsed();
    });
    // Connected after the dialog's own timer handler, so each entry is the label text after that
    // tick has updated it.
    connect(login.timerAutoLoginCountDown, &QTimer::timeout, this,
            [&] { labels << login.RzLabelAutoLoginCountDown->text(); });
    clock.start();
    login.show();
    // 9000 ms leaves room for the update check plus the five-second countdown.
    QTRY_COMPARE_WITH_TIMEOUT(login.result(), int(QDialog::Accepted), 9000);
    // The sign-in must arrive between 4.5 s and 7 s after showing; sooner means the countdown was
    // shortened, later means extra ticks.
    QVERIFY2(signInAfter >= 4500 && signInAfter < 7000, QByteArray::number(signInAfter));
    // Five ticks give four label changes; the fifth keeps "1" and signs in instead of counting
    // further.
    QCOMPARE(labels, QStringList({"4秒后自动登录...", "3秒后自动登录...", "2秒后自动登录...", "1秒后自动登录...",
                                  "1秒后自动登录..."}));
    QVERIFY(!login.RzLabelAutoLoginCountDown->isVisible());
    QCOMPARE(GlobalShopNo, QStringLiteral("S0001"));
}

// Clicking the cancel label stops the timer, hides both labels and leaves the entries as loaded.
void TestLogin::cancelStopsCountdown()
{
    writeConfig("UserName=demo\r\nAutoLogin=1\r\nPassWord=demo123\r\n");
    TFrmLogin login;
    showAndWait(login);
    QVERIFY(login.timerAutoLoginCountDown->isActive());
    QTest::mouseClick(login.RzLabelCancelAutoLogin, Qt::LeftButton);
    QVERIFY(!login.timerAutoLoginCountDown->isActive());
    QVERIFY(!login.RzLabelAutoLoginCountDown->isVisible());
    QVERIFY(!login.RzLabelCancelAutoLogin->isVisible());
    QCOMPARE(login.rzEditUserName->text(), QStringLiteral("demo"));
    QCOMPARE(login.rzEditPassWord->text(), QStringLiteral("demo123"));
    // Waiting over a second, longer than one countdown tick, shows that no late tick signs in
    // after the cancel.
    QTest::qWait(1200);
    QCOMPARE(m_standIn->http().received(LoginPath).size(), 0);
    QVERIFY(login.isVisible());
}

// Enter moves from user to password only on a real entry; Enter in the password signs in only on a
// real entry and otherwise does nothing, with no box, unlike the login button.
void TestLogin::enterKeys()
{
    TFrmLogin login;
    showAndWait(login);
    // QApplication::focusWidget reports focus only for the active window, so the dialog must be
    // active before the focus checks.
    QApplication::setActiveWindow(&login);
    QVERIFY(QTest::qWaitForWindowActive(&login));

    login.rzEditUserName->setText("   ");
    login.rzEditUserName->setFocus();
    QTest::keyClick(login.rzEditUserName, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), login.rzEditUserName);

    // " demo " still has text once its ends are trimmed, so Enter moves on.
    login.rzEditUserName->setText(" demo ");
    QTest::keyClick(login.rzEditUserName, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), login.rzEditPassWord);

    login.rzEditPassWord->setText("   ");
    QTest::keyClick(login.rzEditPassWord, Qt::Key_Return);
    QCOMPARE(m_standIn->http().received(LoginPath).size(), 0);
    QCOMPARE(Msg::ShownTexts(), QStringList());
    QVERIFY(login.isVisible());

    login.rzEditPassWord->setText("demo123");
    QTest::keyClick(login.rzEditPassWord, Qt::Key_Return);
    QCOMPARE(m_standIn->http().received(LoginPath).size(), 1);
    QCOMPARE(login.result(), int(QDialog::Accepted));
}

// Enter acts on an entry that is more than blanks and control characters; any other
// character, a full-width blank included, makes it an entry.
void TestLogin::enterCountsWhatTrimmingLeaves_data()
{
    // Each row is one text tried first as user name and then as password; entry says whether Enter
    // should act on it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("entry");
    QTest::newRow("control characters and tab") << "\x01\t\x1F " << false;
    QTest::newRow("line breaks") << "\r\n" << false;
    // QString::trimmed would strip U+3000 and U+00A0, as QChar::isSpace is true for both; these
    // rows expect them kept, so the dialog's trimming is narrower.
    QTest::newRow("full-width blank") << QStringLiteral("\u3000") << true;
    QTest::newRow("no-break space") << QStringLiteral("\u00A0") << true;
}

void TestLogin::enterCountsWhatTrimmingLeaves()
{
    QFETCH(QString, text);
    QFETCH(bool, entry);
    TFrmLogin login;
    showAndWait(login);
    QApplication::setActiveWindow(&login);
    QVERIFY(QTest::qWaitForWindowActive(&login));

    login.rzEditUserName->setText(text);
    login.rzEditUserName->setFocus();
    QTest::keyClick(login.rzEditUserName, Qt::Key_Return);
    // For a real entry focus moves to the password; otherwise it stays in the user field.
    QCOMPARE(QApplication::focusWidget(), entry ? login.rzEditPassWord : login.rzEditUserName);

    login.rzEditUserName->setText("demo");
    login.rzEditPassWord->setText(text);
    login.rzEditPassWord->setFocus();
    QTest::keyClick(login.rzEditPassWord, Qt::Key_Return);
    // With a valid user name, the password text alone decides whether a request goes out.
    QCOMPARE(m_standIn->http().received(LoginPath).size(), entry ? 1 : 0);
}

// Only characters up to the blank are trimmed from the entries: what the sign-in sends, keeps
// and stores, and what the next login window shows.
void TestLogin::signInTrimsBlanksAndControlsOnly_data()
{
    // Typed text, the bytes the request carries for each field, and the trimmed values the
    // globals, settings and next window must hold.
    QTest::addColumn<QString>("typedUser");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<QByteArray>("userOnWire");     // URL-encoded
    QTest::addColumn<QByteArray>("passwordOnWire"); // one byte per character
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // The user name goes out as percent-encoded UTF-8 (U+3000 is %E3%80%80); the password is one
    // byte per character, so U+3000 becomes '?' as in Latin-1 conversion.
    QTest::newRow("full-width blanks kept")
        << QStringLiteral("\u3000demo\u3000") << QStringLiteral("pw\u3000") << QByteArray("%E3%80%80demo%E3%80%80")
        << QByteArray("pw?") << QStringLiteral("\u3000demo\u3000") << QStringLiteral("pw\u3000");
    // U+00A0 fits in one byte, so the password carries byte A0 itself, while the user name carries
    // its UTF-8 form %C2%A0.
    QTest::newRow("no-break spaces kept")
        << QStringLiteral("demo\u00A0") << QStringLiteral("\u00A0pw") << QByteArray("demo%C2%A0")
        << QByteArray("\xA0pw") << QStringLiteral("demo\u00A0") << QStringLiteral("\u00A0pw");
    QTest::newRow("line separators kept")
        << QStringLiteral("\u2028demo") << QStringLiteral("pw\u2028") << QByteArray("%E2%80%A8demo")
        << QByteArray("pw?") << QStringLiteral("\u2028demo") << QStringLiteral("pw\u2028");
    QTest::newRow("tabs, line breaks and blanks trimmed") << "\t demo\r\n"
                                                          << " \tpw\n"
                                                          << QByteArray("demo") << QByteArray("pw") << "demo"
                                                          << "pw";
    QTest::newRow("control characters trimmed") << "\x01\x08"
                                                   "demo\x1F"
                                                << "\x0B"
                                                   "pw\x01"
                                                << QByteArray("demo") << QByteArray("pw") << "demo"
                                                << "pw";
    // Only the ends are trimmed: the control byte inside the user name goes out as %01, and the
    // full-width blank inside the password as '?'.
    QTest::newRow("inside kept") << " de\x01mo " << QStringLiteral(" p\u3000w\t") << QByteArray("de%01mo")
                                 << QByteArray("p?w") << "de\x01mo" << QStringLiteral("p\u3000w");
    // A lone full-width blank is a password of one character; the request carries "?" and the
    // globals keep the character.
    QTest::newRow("a full-width blank is a password") << "demo" << QStringLiteral("\u3000") << QByteArray("demo")
                                                      << QByteArray("?") << "demo" << QStringLiteral("\u3000");
}

void TestLogin::signInTrimsBlanksAndControlsOnly()
{
    QFETCH(QString, typedUser);
    QFETCH(QString, typedPassword);
    QFETCH(QByteArray, userOnWire);
    QFETCH(QByteArray, passwordOnWire);
    QFETCH(QString, user);
    QFETCH(QString, password);
    m_standIn->http().setFixedReply(
        LoginPath, HttpResponse::json(R"({"success":true,"data":{"shopno":"S9","custno":"C9","custname":"九"}})"));
    {
        TFrmLogin login;
        login.rzEditUserName->setText(typedUser);
        login.rzEditPassWord->setText(typedPassword);
        QCOMPARE(login.rzEditUserName->text(), typedUser);
        QCOMPARE(login.rzEditPassWord->text(), typedPassword);
        // Remember is ticked so the password is stored and the next window must show it.
        login.rzCheckBoxRememberPassWord->setChecked(true);
        login.rzBmpButtonLoginClick();
        QCOMPARE(Msg::ShownTexts(), QStringList());
        QCOMPARE(login.result(), int(QDialog::Accepted));
    }
    const auto received = m_standIn->http().received(LoginPath);
    QCOMPARE(received.size(), 1);
    // The request is parsed as multipart form data; the first field is the user name, the second
    // the password.
    const auto fields = StandIn::ParseMultipart(received.first().header("Content-Type"), received.first().body);
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[0].value, userOnWire);
    QCOMPARE(fields[1].value, passwordOnWire);
    QCOMPARE(GlobalUserName, user);
    QCOMPARE(GlobalPassWord, password);

    // A second dialog reads the settings the sign-in just wrote back, trimmed as in the globals.
    TFrmLogin next;
    QCOMPARE(next.rzEditUserName->text(), user);
    QCOMPARE(next.rzEditPassWord->text(), password);
}

// Empty entries are refused before any request; the user name is checked first, so with both empty
// only the user message shows.
void TestLogin::emptyFieldsUsePlainDialog_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("no user") << "" << "demo123" << "用户名不能为空！";
    QTest::newRow("blank user") << "   " << "demo123" << "用户名不能为空！";
    QTest::newRow("both empty") << "" << "" << "用户名不能为空！";
    QTest::newRow("blank password") << "demo" << "  " << "密码不能为空！";
    // Tab and control characters alone count as no user name, like plain blanks.
    QTest::newRow("user of control characters") << "\x01\t\x1F"
                                                << "demo123"
                                                << "用户名不能为空！";
    QTest::newRow("password of line breaks and controls") << "demo"
                                                          << "\r\n\x02"
                                                          << "密码不能为空！";
}

void TestLogin::emptyFieldsUsePlainDialog()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    TFrmLogin login;
    login.rzEditUserName->setText(user);
    login.rzEditPassWord->setText(password);
    QTest::mouseClick(login.rzBmpButtonLogin, Qt::LeftButton);
    QCOMPARE(Msg::ShownTexts(), QStringList{message});
    // These refusals use a plain message with no icon, unlike the captioned warning boxes for
    // platform replies.
    QCOMPARE(Msg::ShownMessages().first().kind, Msg::Kind::PlainMessage);
    QCOMPARE(Msg::ShownMessages().first().icon, Msg::Icon::None);
    QCOMPARE(m_standIn->http().received(LoginPath).size(), 0);
}

// Checks the exact request: a POST with two multipart text fields, the user name URL-encoded and
// the password sent as typed after trimming.
void TestLogin::requestWireBytes()
{
    const QString user = QStringLiteral("张 三+li");
    m_standIn->addAccount({user, "pass word", "C0100", "张三汽配", "S0100", ""});
    TFrmLogin login;
    login.rzEditUserName->setText(QStringLiteral("  张 三+li "));
    login.rzEditPassWord->setText(QStringLiteral("  pass word  "));
    login.rzCheckBoxRememberPassWord->setChecked(true);
    login.rzBmpButtonLoginClick();

    const auto received = m_standIn->http().received(LoginPath);
    QCOMPARE(received.size(), 1);
    const StandIn::HttpRequest &r = received.first();
    QCOMPARE(r.method, QByteArray("POST"));
    const auto fields = StandIn::ParseMultipart(r.header("Content-Type"), r.body);
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[0].name, QStringLiteral("username"));
    QCOMPARE(fields[1].name, QStringLiteral("password"));
    // URL encoding turns the space into '+', the plus into %2B and each Chinese character into
    // UTF-8 escapes, e.g. 张 into %E5%BC%A0.
    QCOMPARE(fields[0].rawValue, QByteArray("%E5%BC%A0+%E4%B8%89%2Bli"));
    // The password's inner space stays a space; only the user name is URL-encoded.
    QCOMPARE(fields[1].rawValue, QByteArray("pass word"));
    // Every part must carry these headers exactly: text/plain without charset or filename, and
    // quoted-printable transfer encoding.
    for (const auto &field : fields) {
        QVERIFY(field.headers.contains("Content-Type: text/plain\r\n"));
        QVERIFY(!field.headers.contains("charset"));
        QVERIFY(!field.headers.contains("filename"));
        QVERIFY(field.headers.contains("Content-Transfer-Encoding: quoted-printable"));
    }

    QCOMPARE(login.result(), int(QDialog::Accepted));
    QCOMPARE(GlobalUserName, user);
    QCOMPARE(GlobalPassWord, QStringLiteral("pass word"));
    // Remember was ticked, so both trimmed values also land in the settings.
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyUserName, QString()), user);
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyPassWord, QString()), QStringLiteral("pass word"));
}

// Maps reply bodies to the box shown, the dialog's fate and the customer number kept in the
// globals.
void TestLogin::decisionTable_data()
{
    QTest::addColumn<QByteArray>("reply");
    // No text means no box at all is expected.
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<QString>("outcome"); // "stays", "signed in", "ends"
    QTest::addColumn<QString>("custNo");

    const QString waiting = QStringLiteral("您的认证已经提交审核，待审核通过之后方可登录，请稍后重试！");
    QTest::newRow("6.1 not json") << QByteArray("<html>") << "登录失败！" << "stays" << "";
    QTest::newRow("6.1 array") << QByteArray("[{\"success\":true}]") << "登录失败！" << "stays" << "";
    QTest::newRow("6.1 no success") << QByteArray(R"({"msg":"x"})") << "登录失败！" << "stays" << "";
    QTest::newRow("6.2 refused with msg") << QByteArray(R"({"success":false,"msg":"用户名或密码错误"})")
                                          << "用户名或密码错误" << "stays" << "";
    QTest::newRow("6.2 refused without msg") << QByteArray(R"({"success":false})")
                                             << "请检查用户名或者密码是否正确！" << "stays" << "";
    // Success counts only as the JSON boolean true; the string "true", the number 1 and null are
    // all refusals.
    QTest::newRow("6.2 success as string") << QByteArray(R"({"success":"true","msg":"","data":{"shopno":"S","custno":"C"}})")
                                           << "请检查用户名或者密码是否正确！" << "stays" << "";
    QTest::newRow("6.2 success as number") << QByteArray(R"({"success":1})") << "请检查用户名或者密码是否正确！"
                                           << "stays" << "";
    // A successful reply still needs a data object holding non-null shopno and custno.
    QTest::newRow("6.3 no data") << QByteArray(R"({"success":true})") << "获取登录信息失败！" << "stays" << "";
    QTest::newRow("6.3 data not object") << QByteArray(R"({"success":true,"data":"S1"})") << "获取登录信息失败！"
                                         << "stays" << "";
    QTest::newRow("6.3 no shopno") << QByteArray(R"({"success":true,"data":{"custno":"C9"}})")
                                   << "获取登录信息失败！" << "stays" << "";
    QTest::newRow("6.3 no custno") << QByteArray(R"({"success":true,"data":{"shopno":"S9"}})")
                                   << "获取登录信息失败！" << "stays" << "";
    // null is no value: never the shop "null"
    QTest::newRow("6.3 shop, customer and name null")
        << QByteArray(R"({"success":true,"msg":null,"data":{"shopno":null,"custno":null,"custname":null}})")
        << "获取登录信息失败！" << "stays" << "";
    QTest::newRow("6.3 shop null") << QByteArray(R"({"success":true,"data":{"shopno":null,"custno":"C9"}})")
                                   << "获取登录信息失败！" << "stays" << "";
    QTest::newRow("6.3 customer null") << QByteArray(R"({"success":true,"data":{"shopno":"S9","custno":null}})")
                                       << "获取登录信息失败！" << "stays" << "";
    QTest::newRow("6.2 success null, msg null") << QByteArray(R"({"success":null,"msg":null})")
                                                << "请检查用户名或者密码是否正确！" << "stays" << "";
    QTest::newRow("6.9 name and state null")
        << QByteArray(R"({"success":true,"data":{"shopno":"S9","custno":"C9","custname":null,"applyshopstate":null}})")
        << "" << "signed in" << "C9";
    // An empty custno gets its own message and the window stays.
    QTest::newRow("6.4 empty custno") << QByteArray(R"({"success":true,"data":{"shopno":"S9","custno":""}})")
                                      << "客户信息为空，您的注册信息有误，请于软件供应商联系！" << "stays" << "";
    // An empty shopno with applyshopstate 1, as string or number, shows the waiting message, keeps
    // the window and still sets the customer number.
    QTest::newRow("6.6 submitted")
        << QByteArray(R"({"success":true,"data":{"shopno":"","custno":"C9","custname":"九","applyshopstate":"1"}})")
        << waiting << "stays" << "C9";
    QTest::newRow("6.6 submitted as number")
        << QByteArray(R"({"success":true,"data":{"shopno":"","custno":"C9","applyshopstate":1}})") << waiting
        << "stays" << "C9";
    // With applyshopstate 3 the program ends, after the customer name has been stored.
    QTest::newRow("6.7 rejected")
        << QByteArray(R"({"success":true,"data":{"shopno":"","custno":"C9","custname":"九","applyshopstate":"3"}})")
        << "您的认证未通过审核，您本次不能登录！" << "ends" << "C9";
    QTest::newRow("6.9 signed in") << QByteArray(R"({"success":true,"data":{"shopno":"S9","custno":"C9","custname":"九"}})")
                                   << "" << "signed in" << "C9";
    // Control bytes around the JSON are ignored, but a full-width blank before it makes the reply
    // unreadable.
    QTest::newRow("6.9 control bytes around the reply")
        << QByteArray("\x01\x1F\r\n{\"success\":true,\"data\":{\"shopno\":\"S9\",\"custno\":\"C9\"}}\x0B\x01") << ""
        << "signed in"
        << "C9";
    QTest::newRow("6.1 full-width blank before the reply")
        << QByteArray("\xE3\x80\x80{\"success\":true,\"data\":{\"shopno\":\"S9\",\"custno\":\"C9\"}}") << "登录失败！"
        << "stays"
        << "";
    // Numeric shopno and custno are accepted and kept as text, so 209 becomes "209".
    QTest::newRow("6.9 numbers") << QByteArray(R"({"success":true,"data":{"shopno":109,"custno":209}})") << ""
                                 << "signed in" << "209";
}

void TestLogin::decisionTable()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    QFETCH(QString, outcome);
    QFETCH(QString, custNo);
    // Every sign-in gets this one reply, whatever is typed.
    m_standIn->http().setFixedReply(LoginPath, HttpResponse::json(reply));
    TFrmLogin login;
    showAndWait(login);
    login.rzEditUserName->setText("demo");
    login.rzEditPassWord->setText("demo123");
    QTest::mouseClick(login.rzBmpButtonLogin, Qt::LeftButton);

    QCOMPARE(Msg::ShownTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    // Each platform-reply box is a warning box captioned 提示, with no exception.
    for (const Msg::Shown &shown : Msg::ShownMessages()) {
        QCOMPARE(shown.kind, Msg::Kind::Box);
        QCOMPARE(shown.caption, QStringLiteral("提示"));
        QCOMPARE(shown.icon, Msg::Icon::Warning);
    }
    // The customer number is checked in every outcome, since rows that stay can still have set it.
    QCOMPARE(GlobalCustNo, custNo);
    if (outcome == "stays") {
        QVERIFY(login.isVisible());
        // Staying means the window is still open, no program end is asked for and no shop is set.
        QVERIFY(!login.ProgramEndRequested());
        QCOMPARE(GlobalShopNo, QString());
    } else if (outcome == "ends") {
        QVERIFY(!login.isVisible());
        QCOMPARE(login.result(), int(QDialog::Rejected));
        QVERIFY(login.ProgramEndRequested());
        QCOMPARE(GlobalShopNo, QString());
        QCOMPARE(GlobalCustName, QStringLiteral("九"));
    } else {
        QVERIFY(!login.isVisible());
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QVERIFY(!GlobalShopNo.isEmpty());
        QCOMPARE(GlobalUserName, QStringLiteral("demo"));
        // A null customer name must not be stored as the text "null".
        QVERIFY(GlobalCustName != QLatin1String("null"));
    }
}

// Each row names a way the request can fail and the start of the box text it must produce.
void TestLogin::requestFailuresAreTold_data()
{
    QTest::addColumn<QString>("failure");
    // Compared with startsWith, because the rest holds ports and error detail that change between
    // runs.
    QTest::addColumn<QString>("told"); // the box's text begins so
    QTest::newRow("server hangs") << "hang"
                                  << "登录失败！\nRead timed out.";
    QTest::newRow("http error") << "500"
                                << "登录失败！\nError transferring http://127.0.0.1:";
    QTest::newRow("platform down") << "refused"
                                   << "登录失败！\nConnection refused";
    QTest::newRow("connection closed") << "closed"
                                       << "登录失败！\n";
}

// A dead network must not look like a click that did not register: the failure is told with
// the request's own error text, and the window stays for another attempt.
void TestLogin::requestFailuresAreTold()
{
    QFETCH(QString, failure);
    QFETCH(QString, told);
    TFrmLogin login;
    showAndWait(login);
    // Declared outside the branch so the listening server lives until the test ends.
    QTcpServer closing;
    if (failure == "hang") {
        // A 400 ms idle timeout ends a request that gets no answer without stretching the test.
        SetHttpIdleTimeoutMs(400);
        m_standIn->http().setFixedReply(LoginPath, HttpResponse::hanging());
    } else if (failure == "500") {
        HttpResponse r = HttpResponse::json(R"({"success":true,"data":{"shopno":"S","custno":"C"}})");
        r.status = 500;
        m_standIn->http().setFixedReply(LoginPath, r);
    } else if (failure == "refused") {
        // Points the platform address at a local port that is expected to refuse connections.
        qputenv("VYN_PLATFORM_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(ClosedLocalPort()));
    } else {
        QVERIFY(closing.listen(QHostAddress::LocalHost));
        // Accepts each connection and closes it at once, so the request ends with no reply at all.
        connect(&closing, &QTcpServer::newConnection, this, [&closing] {
            while (QTcpSocket *socket = closing.nextPendingConnection())
                socket->close();
        });
        qputenv("VYN_PLATFORM_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(closing.serverPort()));
    }
    login.rzEditUserName->setText("demo");
    login.rzEditPassWord->setText("demo123");
    login.rzBmpButtonLoginClick();
    QCOMPARE(Msg::ShownMessages().size(), 1);
    const Msg::Shown shown = Msg::ShownMessages().first();
    // The text must be longer than the fixed prefix, so even a closed connection adds some error
    // text after the line break.
    QVERIFY2(shown.text.startsWith(told) && shown.text.size() > QString("登录失败！\n").size(), qPrintable(shown.text));
    QCOMPARE(shown.caption, QString("提示"));
    QCOMPARE(shown.icon, Msg::Icon::Warning);
    QVERIFY(login.isVisible());
    QCOMPARE(GlobalShopNo, QString());
    // The button must be usable again for another attempt.
    QVERIFY(login.rzBmpButtonLogin->isEnabled());
}

// The sign-in waits for the platform in the UI thread: the hourglass shows and the window
// keeps being served meanwhile, and the cursor is normal again afterwards.
void TestLogin::signInWaitShowsLife()
{
    PrepareApplication();
    TFrmLogin login;
    showAndWait(login);
    // A 600 ms timeout against a hanging reply keeps the blocking click busy long enough for a
    // dozen 50 ms ticks.
    SetHttpIdleTimeoutMs(600);
    m_standIn->http().setFixedReply(LoginPath, HttpResponse::hanging());
    int ticks = 0;
    bool hourglass = false;
    QTimer life;
    life.setInterval(50);
    // This timer can only fire if events are processed while the click is still waiting for the
    // platform; it also samples the override cursor on each tick.
    connect(&life, &QTimer::timeout, this, [&] {
        ++ticks;
        login.update();
        if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
            hourglass = true;
    });
    life.start();
    login.rzEditUserName->setText("demo");
    login.rzEditPassWord->setText("demo123");
    login.rzBmpButtonLoginClick();
    life.stop();
    QVERIFY(hourglass);
    // Five ticks is well under the dozen possible in 600 ms, yet impossible if the event loop was
    // blocked.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    // The wait cursor must be removed once the request ends, even though it failed.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestLogin::certificationDeclinedEndsProgram()
{
    TFrmLogin login;
    showAndWait(login);
    login.rzEditUserName->setText("nocert");
    login.rzEditPassWord->setText("demo123");
    // Presets the answer to the next question box, so no dialog waits for input.
    Msg::SetNextAnswer(false);
    login.rzBmpButtonLoginClick();
    QCOMPARE(Msg::ShownTexts(), QStringList{"您尚未认证，您需要现在去认证吗?"});
    const Msg::Shown question = Msg::ShownMessages().first();
    QCOMPARE(question.kind, Msg::Kind::Question);
    QCOMPARE(question.caption, QStringLiteral("提示"));
    QCOMPARE(question.icon, Msg::Icon::Warning);
    QVERIFY(login.ProgramEndRequested());
    QVERIFY(!login.isVisible());
    QCOMPARE(GlobalCustNo, QStringLiteral("C0004"));
    QCOMPARE(GlobalShopNo, QString());
}

// Rows cover each option box; the auto-login row also ticks remember, matching the lock that
// ticking auto login applies.
void TestLogin::successStoresChoices_data()
{
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("autoRun");
    QTest::newRow("nothing ticked") << false << false << false;
    QTest::newRow("remember") << false << true << false;
    QTest::newRow("auto login ticks remember") << true << true << false;
    QTest::newRow("auto run") << false << false << true;
}

void TestLogin::successStoresChoices()
{
    QFETCH(bool, autoLogin);
    QFETCH(bool, remember);
    QFETCH(bool, autoRun);
    // Starts from an old auto-run entry, so each row shows whether it is replaced or removed.
    Platform::SetAutoRunEntry(true, "/old/VynShareTool");
    {
        TFrmLogin login;
        login.rzEditUserName->setText(" demo ");
        login.rzEditPassWord->setText(" demo123 ");
        login.rzCheckBoxRememberPassWord->setChecked(remember);
        login.rzCheckBoxAutoLogin->setChecked(autoLogin);
        login.rzChkBoxAutoRun->setChecked(autoRun);
        login.rzBmpButtonLoginClick();
        QCOMPARE(login.result(), int(QDialog::Accepted));
    }
    QCOMPARE(GlobalShopNo, QStringLiteral("S0001"));
    QCOMPARE(GlobalCustNo, QStringLiteral("C0001"));
    QCOMPARE(GlobalCustName, QStringLiteral("演示汽配商行"));
    QCOMPARE(GlobalUserName, QStringLiteral("demo"));
    QCOMPARE(GlobalPassWord, QStringLiteral("demo123"));
    // Each default is chosen to differ from the expected value, so a missing key fails the
    // comparison.
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyUserName, "x"), QStringLiteral("demo"));
    // Without remember the password key holds an empty string.
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyPassWord, "x"), remember ? "demo123" : "");
    QCOMPARE(ReadConfigBool(Config::SectionUser, Config::KeyAutoLogin, !autoLogin), autoLogin);
    QCOMPARE(ReadConfigBool(Config::SectionUser, Config::KeySavePassWord, !remember), remember);
    QCOMPARE(ReadConfigBool(Config::SectionUser, Config::KeyAutoRun, !autoRun), autoRun);
    // With auto run the entry becomes the quoted path of this executable; otherwise it is removed.
    QCOMPARE(Platform::AutoRunEntry(), autoRun ? "\"" + QCoreApplication::applicationFilePath() + "\"" : QString());

    // The next window shows the trimmed user name, and the password only when it was remembered.
    TFrmLogin next;
    QCOMPARE(next.rzEditUserName->text(), QStringLiteral("demo"));
    QCOMPARE(next.rzEditPassWord->text(), remember ? "demo123" : "");
}

// Settings that cannot be written must not block sign-in or show a box, and the file must stay
// unchanged.
void TestLogin::readOnlySettingsStillSignIn()
{
    writeConfig("UserName=old\r\n");
    const QByteArray before = m_folder->configBytes();
    QVERIFY(QFile::setPermissions(ConfigFilePath(), QFileDevice::ReadOwner | QFileDevice::ReadUser));
    TFrmLogin login;
    login.rzEditUserName->setText("demo");
    login.rzEditPassWord->setText("demo123");
    login.rzCheckBoxRememberPassWord->setChecked(true);
    login.rzBmpButtonLoginClick();
    // Write permission is restored before the checks, so a failing check does not leave the file
    // read-only.
    QFile::setPermissions(ConfigFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(login.result(), int(QDialog::Accepted));
    QCOMPARE(Msg::ShownTexts(), QStringList());
    QCOMPARE(GlobalShopNo, QStringLiteral("S0001"));
    QCOMPARE(m_folder->configBytes(), before);
}

// Either answer to the update question ends the program; only yes starts the updater.
void TestLogin::updateOfferedEndsProgram_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes starts the updater") << true;
    QTest::newRow("no") << false;
}

void TestLogin::updateOfferedEndsProgram()
{
    QFETCH(bool, answer);
    QFile version(LocalVersionFilePath());
    QVERIFY(version.open(QIODevice::WriteOnly));
    // The explicit length 23 keeps the embedded NUL bytes; without it QByteArray would stop at the
    // first NUL and write only "bin".
    version.write(QByteArray("bin\0VYNVERSION:1.0.9.0\0", 23));
    version.close();
    m_standIn->setUpdateReply("1", "1.0.9.1");
    QStringList started;
    // Records the program and arguments instead of starting a process.
    SetProcessStarter([&](const QString &program, const QStringList &args) { started << program << args; });
    // Auto login is stored so a countdown would normally start; the update question must prevent
    // it and any sign-in.
    writeConfig("UserName=demo\r\nAutoLogin=1\r\nPassWord=demo123\r\n");

    TFrmLogin login;
    Msg::SetNextAnswer(answer);
    login.show();
    QTRY_VERIFY(login.ProgramEndRequested());
    QVERIFY(!login.isVisible());
    QCOMPARE(login.result(), int(QDialog::Rejected));
    QCOMPARE(Msg::ShownTexts(), QStringList{"当前程序需要更新，您是否现在更新？"});
    QCOMPARE(Msg::ShownMessages().first().icon, Msg::Icon::Information);
    // On yes the updater beside the program is started with the single argument "update"; on no
    // nothing starts.
    QCOMPARE(started, answer ? QStringList({m_folder->filePath("VynShareToolUpdate"), "update"}) : QStringList());
    QVERIFY(!login.timerAutoLoginCountDown->isActive());
    QCOMPARE(m_standIn->http().received(LoginPath).size(), 0);
}

// A missing local version file only produces a box; the login window stays usable and keeps its
// normal focus.
void TestLogin::updateCheckFailureLetsLoginGoOn()
{
    // No local version file beside the program.
    m_standIn->setUpdateReply("1", "1.0.9.1");
    // Only a user name is stored, so focus should go to the password field once the box is
    // dismissed.
    writeConfig("UserName=demo\r\n");
    TFrmLogin login;
    showAndWait(login);
    QCOMPARE(Msg::ShownTexts(), QStringList{"无法获取本地程序版本号，本次不能更新！"});
    QVERIFY(login.isVisible());
    QVERIFY(!login.ProgramEndRequested());
    QCOMPARE(login.focusWidget(), login.rzEditPassWord);
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
