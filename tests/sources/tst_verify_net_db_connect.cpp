/*
 * Tests the network sign-in dialog TFrmVerifyNetDBConnectForQuarn against a hosted HTTP service
 * started afresh for each test. Clicking connect first posts the typed number to
 * User/getLoginUrl.do, whose JSON reply names a base URL. It then posts the trimmed number, user
 * and password to User/vynLoginSubmit.do under that base URL. A reply with result 0 signs in: this
 * sets GlobalQuarnNo and GlobalLoginUrl, writes the Net_Quarn section and accepts the dialog.
 * failNext replaces the reply for the next request to a path, and DecideLoginUrlReply and
 * DecideNetLoginReply are also checked on their own against hand-made replies.
 */
#include "HostedService.h"
#include "HostileServer.h"
#include "MultipartParser.h"
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "uMessageBox.h"
#include "uNetQuarnService.h"
#include "uPublicFunction.h"
#include "uVerifyNetDBConnectForQuarn.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTest>

using StandIn::HostedService;
using StandIn::HttpResponse;

// init and cleanup run around every test function, so each test gets its own service and freshly
// cleared sign-in values.
class TestVerifyNetDBConnect : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void connection_data();
    void connection();
    void blankChecks_data();
    void blankChecks();
    void entriesTrimBlanksAndControlsOnly_data();
    void entriesTrimBlanksAndControlsOnly();
    void enterCountsWhatTrimmingLeaves_data();
    void enterCountsWhatTrimmingLeaves();
    void failedLoginRequestShowsNothing_data();
    void failedLoginRequestShowsNothing();
    void enterChain();
    void showFillsStoredEntries();
    void replyDeciders_data();
    void replyDeciders();
    void dealerCodePageIsAvailable();

private:
    // Owns the running service. Resetting it in cleanup ends that service before the next test
    // starts another.
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
    // Points into m_standIn and owns nothing. It is valid only between init and cleanup.
    HostedService *m_hosted = nullptr;
};

namespace
{

// Parses the multipart body and decodes a field as UTF-8 only when that part's headers mention a
// charset, otherwise as Latin-1. A missing field yields "<absent>", so it fails any compare with
// typed text.
QString fieldValue(const StandIn::HttpRequest &r, const QString &name)
{
    const auto fields = StandIn::ParseMultipart(r.header("Content-Type"), r.body);
    for (const auto &f : fields)
        if (f.name == name)
            return f.headers.toLower().contains("charset") ? QString::fromUtf8(f.value) : QString::fromLatin1(f.value);
    return QStringLiteral("<absent>");
}

// The address reply as the service writes it: in the dealers' code page.
QByteArray gbk(const QByteArray &utf8)
{
    // Re-encodes the UTF-8 source text into GB18030 bytes, which the dialog must then decode.
    QStringEncoder encoder("GB18030");
    return encoder.encode(QString::fromUtf8(utf8));
}

// Sets the three edits directly. Nothing is trimmed until a click or Enter acts on them.
void fill(TFrmVerifyNetDBConnectForQuarn &d, const QString &no, const QString &user, const QString &password)
{
    d.rzEditQuarnNo->setText(no);
    d.rzEditQuarnUser->setText(user);
    d.rzEditQuarnPassword->setText(password);
}

} // namespace

void TestVerifyNetDBConnect::init()
{
    m_standIn = StartStandIn();
    QVERIFY(m_standIn);
    m_hosted = HostedService::of(m_standIn.get());
    QVERIFY(m_hosted);
    // Passes the service's fixed URL through VYN_HOSTED_URL. The requests that follow show up in
    // m_hosted->received().
    qputenv("VYN_HOSTED_URL", m_hosted->fixedUrl().toUtf8());
    // Q2002 is an active account. Q3003 is disabled and carries its reason text for the reply.
    m_hosted->addAccount({QStringLiteral("Q2002"), QStringLiteral("li"), QStringLiteral("pw2"), false, {}});
    m_hosted->addAccount(
        {QStringLiteral("Q3003"), QStringLiteral("wang"), QStringLiteral("pw3"), true, QStringLiteral("账号已停用")});
    // Clears the sign-in values, so a GlobalLoginUrl kept by an earlier test cannot serve as the
    // earlier base URL here.
    ClearSignInValues();
    // A 300 ms idle timeout lets the hanging replies fail quickly.
    SetHttpIdleTimeoutMs(300);
}

void TestVerifyNetDBConnect::cleanup()
{
    // Restores the default timeout and clears the values again, so nothing carries into the next
    // test.
    SetHttpIdleTimeoutMs(DefaultHttpIdleTimeoutMs);
    ClearSignInValues();
    m_standIn.reset();
}

// How each reply of the two requests ends the connection: the box shown (none for a
// successful sign-in), the base URL the login went to and what was kept.
void TestVerifyNetDBConnect::connection_data()
{
    QTest::addColumn<QString>("typedNo");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("earlierLoginUrl"); // "<account>" = that account's base URL
    QTest::addColumn<QByteArray>("addressReply"); // empty: the service's own; "fail"/"hang"/bytes
    QTest::addColumn<QByteArray>("loginReply");
    QTest::addColumn<QString>("message");    // empty: signed in
    QTest::addColumn<QString>("loginBelow"); // account whose login was asked; empty: none

    // An empty reply column means failNext is not called and the service answers by itself.
    const QByteArray own;
    // The number is sent to the address request as typed, blanks included, while the login gets
    // the trimmed values.
    QTest::newRow("blanks around the number") << "  Q1001 "
                                              << " demo "
                                              << "demo123 "
                                              << "" << own << own << ""
                                              << "Q1001";
    QTest::newRow("loginUrl without final slash") << "Q2002"
                                                  << "li"
                                                  << "pw2"
                                                  << "" << own << own << ""
                                                  << "Q2002";
    // With success false and no root, the generic address-failure message is shown rather than the
    // service's msg.
    QTest::newRow("success false without root")
        << "Q1001"
        << "demo"
        << "demo123"
        << "" << QByteArray(R"({"success":false,"msg":"账号已停用"})") << own << "获取登录地址失败！"
        << "";
    // With a root present, the service's own msg is shown.
    QTest::newRow("success false with root and msg")
        << "Q1001"
        << "demo"
        << "demo123"
        << "" << QByteArray(R"({"success":false,"msg":"账号已停用","root":{}})") << own << "账号已停用"
        << "";
    // success must be the JSON boolean true. The string "true" leads to the message asking the
    // user to check the name or password.
    QTest::newRow("success the string \"true\"")
        << "Q1001"
        << "demo"
        << "demo123"
        << "" << QByteArray(R"({"success":"true","root":{"loginUrl":"x"}})") << own << "请检查用户名或者密码是否正确！"
        << "";
    QTest::newRow("disabled account, its reason in GBK") << "Q3003"
                                                         << "wang"
                                                         << "pw3"
                                                         << "" << own << own << "账号已停用"
                                                         << "";
    // Each of these loginUrl values has a scheme other than http or https, or has no host. Each
    // one is refused before any login request is sent.
    for (const char *url :
         {"file:///etc/", "ftp://127.0.0.1/hosted/", "javascript:alert(1)//", "127.0.0.1/hosted/", "http:///hosted/"})
        QTest::newRow(qPrintable(QString("loginUrl %1").arg(url)))
            << "Q1001"
            << "demo"
            << "demo123"
            << "" << QByteArray(R"({"success":true,"root":{"loginUrl":")" + QByteArray(url) + R"("}})") << own
            << "登录地址无效：只接受http或https地址！"
            << "";
    QTest::newRow("unknown account") << "Q9999"
                                     << "demo"
                                     << "demo123"
                                     << "" << own << own << "获取登录地址失败！"
                                     << "";
    QTest::newRow("root without loginUrl")
        << "Q1001"
        << "demo"
        << "demo123"
        << "" << QByteArray(R"({"success":true,"root":{"loginUrl":""}})") << own << "获取登录地址失败！"
        << "";
    QTest::newRow("address garbage") << "Q1001"
                                     << "demo"
                                     << "demo123"
                                     << "" << QByteArray("<html>") << own << "获取登录地址失败！"
                                     << "";
    // When the address request fails, the base URL kept from an earlier sign-in is used and the
    // login still succeeds.
    QTest::newRow("address fails, earlier base URL") << "Q1001"
                                                     << "demo"
                                                     << "demo123"
                                                     << "<Q1001>" << QByteArray("fail") << own << ""
                                                     << "Q1001";
    QTest::newRow("address hangs, earlier base URL") << "Q1001"
                                                     << "demo"
                                                     << "demo123"
                                                     << "<Q1001>" << QByteArray("hang") << own << ""
                                                     << "Q1001";
    // Without an earlier base URL, a failed address request ends with the generic failure message.
    QTest::newRow("address fails, no earlier base URL") << "Q1001"
                                                        << "demo"
                                                        << "demo123"
                                                        << "" << QByteArray("fail") << own << "获取登录地址失败！"
                                                        << "";
    // Only the number 0 in result signs in. The string "0" in the next row is refused.
    QTest::newRow("result the number 0") << "Q1001"
                                         << "demo"
                                         << "demo123"
                                         << "" << own << QByteArray(R"({"success":true,"root":{"result":0}})") << ""
                                         << "Q1001";
    QTest::newRow("result the string \"0\"")
        << "Q1001"
        << "demo"
        << "demo123"
        << "" << own << QByteArray(R"({"success":true,"root":{"result":"0"}})") << "请检查用户名或者密码是否正确！"
        << "Q1001";
    // The password is wrong, so the service replies with result 1, and the message from its root
    // is shown.
    QTest::newRow("result 1 with root msg") << "Q1001"
                                            << "demo"
                                            << "wrong"
                                            << "" << own << own << "用户名或密码错误"
                                            << "Q1001";
    // A root without result, like a reply without root, is treated as a failure to get the
    // address.
    QTest::newRow("root without result") << "Q1001"
                                         << "demo"
                                         << "demo123"
                                         << "" << own << QByteArray(R"({"success":true,"root":{"msg":"x"}})")
                                         << "获取登录地址失败！"
                                         << "Q1001";
    QTest::newRow("login success false") << "Q1001"
                                         << "demo"
                                         << "demo123"
                                         << "" << own << QByteArray(R"({"success":false,"msg":"服务维护中","root":{}})")
                                         << "服务维护中"
                                         << "Q1001";
    QTest::newRow("login without root") << "Q1001"
                                        << "demo"
                                        << "demo123"
                                        << "" << own << QByteArray(R"({"success":true,"msg":"x"})")
                                        << "获取登录地址失败！"
                                        << "Q1001";
}

// Runs one row: it queues the row's replies, clicks connect, then checks the two requests,
// GlobalLoginUrl and what was kept.
void TestVerifyNetDBConnect::connection()
{
    QFETCH(QString, typedNo);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, earlierLoginUrl);
    QFETCH(QByteArray, addressReply);
    QFETCH(QByteArray, loginReply);
    QFETCH(QString, message);
    QFETCH(QString, loginBelow);

    TestProgramFolder folder;
    // "OLD" is a marker, so the test can tell whether the number was replaced.
    GlobalQuarnNo = QStringLiteral("OLD");
    // The brackets are stripped with mid(1, size - 2). For "<Q1001>", of size 7, this gives mid(1,
    // 5), which is "Q1001".
    if (earlierLoginUrl.startsWith('<'))
        GlobalLoginUrl = m_hosted->accountBaseUrl(earlierLoginUrl.mid(1, earlierLoginUrl.size() - 2));
    // "fail" queues an error status and "hang" queues a reply that never comes. Any other bytes
    // are sent as a GB18030 JSON body.
    if (addressReply == "fail")
        m_hosted->failNext("User/getLoginUrl.do", HostedService::errorStatus());
    else if (addressReply == "hang")
        m_hosted->failNext("User/getLoginUrl.do", HttpResponse::hanging());
    else if (!addressReply.isEmpty())
        m_hosted->failNext("User/getLoginUrl.do", HttpResponse::json(gbk(addressReply)));
    if (!loginReply.isEmpty())
        m_hosted->failNext("User/vynLoginSubmit.do", HttpResponse::json(loginReply));

    TFrmVerifyNetDBConnectForQuarn dialog;
    fill(dialog, typedNo, user, password);
    dialog.rzBmpButtonConnectDB->click();

    // the address request carries the number exactly as typed, without a charset
    const auto address = m_hosted->received("User/getLoginUrl.do");
    // Exactly one address request is expected per click, whatever its reply.
    QCOMPARE(address.size(), 1);
    QCOMPARE(fieldValue(address.first(), "quarnno"), typedNo);
    // The service records no malformed request.
    QVERIFY(m_hosted->validationErrors().isEmpty());

    const auto logins = m_hosted->received("User/vynLoginSubmit.do");
    // When no login was sent, GlobalLoginUrl keeps the earlier base URL, or stays empty when there
    // was none.
    if (loginBelow.isEmpty()) {
        QVERIFY(logins.isEmpty());
        const QString earlier = earlierLoginUrl.isEmpty()
                                    ? QString()
                                    : m_hosted->accountBaseUrl(earlierLoginUrl.mid(1, earlierLoginUrl.size() - 2));
        QCOMPARE(GlobalLoginUrl, earlier);
    } else {
        // The login goes to that account's path, its fields are trimmed, and GlobalLoginUrl
        // becomes that account's base URL.
        QCOMPARE(logins.size(), 1);
        QCOMPARE(QString::fromUtf8(logins.first().path),
                 QString::fromUtf8(m_hosted->accountPath(loginBelow, "User/vynLoginSubmit.do")));
        QCOMPARE(fieldValue(logins.first(), "compno"), typedNo.trimmed());
        QCOMPARE(fieldValue(logins.first(), "username"), user.trimmed());
        QCOMPARE(fieldValue(logins.first(), "password"), password.trimmed());
        QCOMPARE(GlobalLoginUrl, m_hosted->accountBaseUrl(loginBelow));
    }

    // On success no box appears, and the trimmed number, user and password are kept in
    // GlobalQuarnNo and in Net_Quarn.
    if (message.isEmpty()) {
        QVERIFY2(Msg::ShownTexts().isEmpty(), qPrintable(Msg::ShownTexts().join('|')));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(GlobalQuarnNo, typedNo.trimmed());
        QCOMPARE(ReadConfigString("Net_Quarn", "QuarnNo", "-"), typedNo.trimmed());
        QCOMPARE(ReadConfigString("Net_Quarn", "QuarnUser", "-"), user.trimmed());
        QCOMPARE(ReadConfigString("Net_Quarn", "QuarnPassword", "-"), password.trimmed());
    } else {
        QCOMPARE(Msg::ShownTexts(), QStringList{message});
        QCOMPARE(Msg::ShownMessages().first().caption, QString("提示"));
        QCOMPARE(Msg::ShownMessages().first().icon, Msg::Icon::Warning);
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(GlobalQuarnNo, QString("OLD"));
        QVERIFY(!folder.configBytes().contains("Net_Quarn"));
    }
}

// Each row gives entries that trim to nothing in one field. The first such field, in the order
// number, user, password, names the message and the edit that takes focus.
void TestVerifyNetDBConnect::blankChecks_data()
{
    QTest::addColumn<QString>("no");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");
    QTest::newRow("all blank") << " "
                               << ""
                               << ""
                               << "Quarn账号不能为空！"
                               << "rzEditQuarnNo";
    QTest::newRow("user blank") << "Q1001"
                                << "  "
                                << ""
                                << "用户名不能为空！"
                                << "rzEditQuarnUser";
    QTest::newRow("password blank") << "Q1001"
                                    << "demo"
                                    << " \t"
                                    << "用户密码不能为空！"
                                    << "rzEditQuarnPassword";
    // Control characters are trimmed like blanks, so "\x01\x1F" counts as an empty number.
    QTest::newRow("number of control characters") << "\x01\x1F"
                                                  << "demo"
                                                  << "demo123"
                                                  << "Quarn账号不能为空！"
                                                  << "rzEditQuarnNo";
    QTest::newRow("user of line breaks and controls") << "Q1001"
                                                      << "\r\n\x02"
                                                      << "demo123"
                                                      << "用户名不能为空！"
                                                      << "rzEditQuarnUser";
    QTest::newRow("password of control characters") << "Q1001"
                                                    << "demo"
                                                    << "\x08\t"
                                                    << "用户密码不能为空！"
                                                    << "rzEditQuarnPassword";
}

// The dialog is made active first, so that focus can move between its edits.
void TestVerifyNetDBConnect::blankChecks()
{
    QFETCH(QString, no);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    TestProgramFolder folder;
    TFrmVerifyNetDBConnectForQuarn dialog;
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    fill(dialog, no, user, password);
    dialog.rzBmpButtonConnectDB->click();
    QCOMPARE(Msg::ShownTexts(), QStringList{message});
    QCOMPARE(Msg::ShownMessages().first().caption, QString("警告"));
    // Focus moves through events, so QTRY_COMPARE waits for the named edit to take it.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focused);
    // A blank entry stops the click before any request is sent.
    QVERIFY(m_hosted->received("User/getLoginUrl.do").isEmpty());
}

// Only characters up to the blank are trimmed from the three entries: a full-width blank, a
// no-break space or a line separator at either end reaches the login request, the settings
// and the dialog that opens next.
void TestVerifyNetDBConnect::entriesTrimBlanksAndControlsOnly_data()
{
    QTest::addColumn<QStringList>("typed");   // number, user, password
    QTest::addColumn<QStringList>("trimmed"); // as sent, kept and stored
    QTest::newRow("full-width blanks kept")
        << QStringList{"Q5005", QStringLiteral("\u3000li\u3000"), QStringLiteral("pw\u3000")}
        << QStringList{"Q5005", QStringLiteral("\u3000li\u3000"), QStringLiteral("pw\u3000")};
    QTest::newRow("no-break spaces and line separators kept")
        << QStringList{" Q5005\t", QStringLiteral("li\u00A0"), QStringLiteral("\u2028pw\u00A0")}
        << QStringList{"Q5005", QStringLiteral("li\u00A0"), QStringLiteral("\u2028pw\u00A0")};
    QTest::newRow("control characters and line breaks trimmed")
        << QStringList{"\tQ5005\r\n", "\x01li\x1F", "\x08pw \x01"} << QStringList{"Q5005", "li", "pw"};
    // A lone U+3000 survives trimming, so it is a non-empty password.
    QTest::newRow("a full-width blank is a password")
        << QStringList{"Q5005", "li", QStringLiteral("\u3000")} << QStringList{"Q5005", "li", QStringLiteral("\u3000")};
}

// The account is registered with the trimmed values, so the sign-in succeeds only if exactly those
// values are sent.
void TestVerifyNetDBConnect::entriesTrimBlanksAndControlsOnly()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, trimmed);
    m_hosted->addAccount({trimmed[0], trimmed[1], trimmed[2], false, {}});
    TestProgramFolder folder;
    {
        TFrmVerifyNetDBConnectForQuarn dialog;
        fill(dialog, typed[0], typed[1], typed[2]);
        // The edit still holds the typed text. Trimming happens only on the click.
        QCOMPARE(dialog.rzEditQuarnUser->text(), typed[1]);
        dialog.rzBmpButtonConnectDB->click();
        QVERIFY2(Msg::ShownTexts().isEmpty(), qPrintable(Msg::ShownTexts().join('|')));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    const auto logins = m_hosted->received("User/vynLoginSubmit.do");
    QCOMPARE(logins.size(), 1);
    QCOMPARE((QStringList{fieldValue(logins.first(), "compno"), fieldValue(logins.first(), "username"),
                          fieldValue(logins.first(), "password")}),
             trimmed);
    QCOMPARE(GlobalQuarnNo, trimmed[0]);
    QCOMPARE(
        (QStringList{ReadConfigString("Net_Quarn", "QuarnNo", "-"), ReadConfigString("Net_Quarn", "QuarnUser", "-"),
                     ReadConfigString("Net_Quarn", "QuarnPassword", "-")}),
        trimmed);

    // The next dialog must show the trimmed stored values after show.
    TFrmVerifyNetDBConnectForQuarn next;
    next.show();
    QCOMPARE((QStringList{next.rzEditQuarnNo->text(), next.rzEditQuarnUser->text(), next.rzEditQuarnPassword->text()}),
             trimmed);
}

// Enter moves on from an entry that is more than blanks and control characters.
void TestVerifyNetDBConnect::enterCountsWhatTrimmingLeaves_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("entry");
    QTest::newRow("control characters and tab") << "\x01\t\x1F " << false;
    QTest::newRow("full-width blank") << QStringLiteral("\u3000") << true;
    QTest::newRow("no-break space") << QStringLiteral("\u00A0") << true;
}

// Enter in the number or user edit moves focus to the next edit only when something survives
// trimming. Otherwise focus stays put.
void TestVerifyNetDBConnect::enterCountsWhatTrimmingLeaves()
{
    QFETCH(QString, text);
    QFETCH(bool, entry);
    TestProgramFolder folder;
    TFrmVerifyNetDBConnectForQuarn dialog;
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto focusName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };

    // Each pair is an edit and the object name that should take focus after Enter is pressed in
    // it.
    const std::pair<QLineEdit *, QString> steps[] = {{dialog.rzEditQuarnNo, "rzEditQuarnUser"},
                                                     {dialog.rzEditQuarnUser, "rzEditQuarnPassword"}};
    for (const auto &[edit, nextName] : steps) {
        edit->setText(text);
        edit->setFocus();
        QTRY_COMPARE(focusName(), edit->objectName());
        QTest::keyClick(edit, Qt::Key_Return);
        if (entry)
            QTRY_COMPARE(focusName(), nextName);
        else
            QCOMPARE(focusName(), edit->objectName());
    }
    // Enter in the password edit starts a connect only when the password is an entry, which the
    // count of address requests shows.
    dialog.rzEditQuarnNo->setText("Q1001");
    dialog.rzEditQuarnUser->setText("demo");
    dialog.rzEditQuarnPassword->setText(text);
    QTest::keyClick(dialog.rzEditQuarnPassword, Qt::Key_Return);
    QCOMPARE(m_hosted->received("User/getLoginUrl.do").size(), entry ? 1 : 0);
}

// A sign-in request that fails ends the connection without a word: no box, nothing kept, the
// dialog open with the entries as typed, and the next try may get through.
void TestVerifyNetDBConnect::failedLoginRequestShowsNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("timed out") << "hang";
    QTest::newRow("error status") << "status";
    QTest::newRow("connection closed") << "closed";
    QTest::newRow("connection refused") << "refused";
}

// For "closed" and "refused" the address reply points the login at a server that hangs up or at a
// port with nothing listening. So the hosted service sees no login, and "hang" or "status" fail at
// the service itself.
void TestVerifyNetDBConnect::failedLoginRequestShowsNothing()
{
    QFETCH(QString, kind);
    TestProgramFolder folder;
    GlobalQuarnNo = QStringLiteral("OLD");
    // hangUp makes this server close every connection it accepts, and requestCount shows the login
    // reached it.
    HostileServer hostile;
    QVERIFY(hostile.listen());
    hostile.hangUp();
    // Listening and then closing leaves a local port with nothing listening on it.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    if (kind == "hang") {
        m_hosted->failNext("User/vynLoginSubmit.do", HttpResponse::hanging());
    } else if (kind == "status") {
        m_hosted->failNext("User/vynLoginSubmit.do", HostedService::errorStatus());
    } else {
        // the account's base URL leads to a server that closes the connection, or to none
        const QByteArray base =
            kind == "closed" ? hostile.baseUrl().toUtf8() : "http://127.0.0.1:" + QByteArray::number(closedPort);
        m_hosted->failNext("User/getLoginUrl.do",
                           HttpResponse::json(gbk(R"({"success":true,"root":{"loginUrl":")" + base + R"(/"}})")));
    }
    TFrmVerifyNetDBConnectForQuarn dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The leading blank shows that the entries stay untrimmed in the dialog after a failure.
    fill(dialog, " Q1001", "demo", "demo123");
    dialog.rzBmpButtonConnectDB->click();

    // the sign-in request was made and failed
    QCOMPARE(m_hosted->received("User/vynLoginSubmit.do").size(), kind == "hang" || kind == "status" ? 1 : 0);
    if (kind == "closed")
        QVERIFY(hostile.requestCount() >= 1);
    // A failed sign-in request shows no box, keeps nothing and leaves the dialog open.
    QCOMPARE(Msg::ShownMessages().size(), 0);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(dialog.rzEditQuarnNo->text(), QString(" Q1001"));
    QCOMPARE(dialog.rzEditQuarnPassword->text(), QString("demo123"));
    QCOMPARE(GlobalQuarnNo, QString("OLD"));
    QVERIFY(!folder.configBytes().contains("Net_Quarn"));

    // the next try gets through
    dialog.rzBmpButtonConnectDB->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(GlobalQuarnNo, QString("Q1001"));
    QCOMPARE(Msg::ShownMessages().size(), 0);
}

// Enter in a blank number or user edit keeps focus in place. Enter in a blank password edit sends
// nothing and shows no box, and a real password then signs in.
void TestVerifyNetDBConnect::enterChain()
{
    TestProgramFolder folder;
    TFrmVerifyNetDBConnectForQuarn dialog;
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto focusName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };

    dialog.rzEditQuarnNo->setFocus();
    QTRY_COMPARE(focusName(), QString("rzEditQuarnNo"));
    dialog.rzEditQuarnNo->setText("   ");
    QTest::keyClick(dialog.rzEditQuarnNo, Qt::Key_Return);
    QCOMPARE(focusName(), QString("rzEditQuarnNo"));
    dialog.rzEditQuarnNo->setText("Q1001");
    QTest::keyClick(dialog.rzEditQuarnNo, Qt::Key_Return);
    QTRY_COMPARE(focusName(), QString("rzEditQuarnUser"));
    QTest::keyClick(dialog.rzEditQuarnUser, Qt::Key_Return);
    QCOMPARE(focusName(), QString("rzEditQuarnUser"));
    dialog.rzEditQuarnUser->setText("demo");
    QTest::keyClick(dialog.rzEditQuarnUser, Qt::Key_Return);
    QTRY_COMPARE(focusName(), QString("rzEditQuarnPassword"));
    dialog.rzEditQuarnPassword->setText("  ");
    QTest::keyClick(dialog.rzEditQuarnPassword, Qt::Key_Return);
    QVERIFY(m_hosted->received("User/getLoginUrl.do").isEmpty());
    QVERIFY(Msg::ShownTexts().isEmpty());
    dialog.rzEditQuarnPassword->setText("demo123");
    QTest::keyClick(dialog.rzEditQuarnPassword, Qt::Key_Return);
    QCOMPARE(m_hosted->received("User/vynLoginSubmit.do").size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// Stored Net_Quarn values appear once the dialog is shown. The title and password echo mode are
// already set before show.
void TestVerifyNetDBConnect::showFillsStoredEntries()
{
    TestProgramFolder folder;
    WriteConfigString("Net_Quarn", "QuarnNo", "Q7");
    WriteConfigString("Net_Quarn", "QuarnUser", "王五");
    WriteConfigString("Net_Quarn", "QuarnPassword", "p w");
    TFrmVerifyNetDBConnectForQuarn dialog;
    QCOMPARE(dialog.windowTitle(), QString("连接Quarn账号"));
    QCOMPARE(dialog.rzEditQuarnPassword->echoMode(), QLineEdit::Password);
    dialog.show();
    QCOMPARE(dialog.rzEditQuarnNo->text(), QString("Q7"));
    QCOMPARE(dialog.rzEditQuarnUser->text(), QString("王五"));
    QCOMPARE(dialog.rzEditQuarnPassword->text(), QString("p w"));
    // The three characters of "p w" display as three mask characters.
    QCOMPARE(dialog.rzEditQuarnPassword->displayText(), QString("***"));
}

// The deciders alone, for replies the stand-in does not give.
void TestVerifyNetDBConnect::replyDeciders_data()
{
    QTest::addColumn<bool>("address");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text"); // message, or the base URL when ok
    // Leading and trailing blanks, line breaks and control characters around the JSON are ignored
    // by both deciders.
    QTest::newRow("address with blanks around")
        << true << QByteArray(" \r\n{\"success\":true,\"root\":{\"loginUrl\":\"http://h/a\"}} ") << true
        << "http://h/a";
    QTest::newRow("address with control characters around")
        << true << QByteArray("\x01\x1F{\"success\":true,\"root\":{\"loginUrl\":\"http://h/a\"}}\x0B") << true
        << "http://h/a";
    QTest::newRow("login with control characters around")
        << false << QByteArray("\x02{\"success\":true,\"root\":{\"result\":0}}\x01\r\n") << true << "";
    // The scheme check ignores case, and the URL comes back exactly as written.
    QTest::newRow("address https, scheme in capitals")
        << true << QByteArray(R"({"success":true,"root":{"loginUrl":"HTTPS://h:8443/a/"}})") << true
        << "HTTPS://h:8443/a/";
    QTest::newRow("address msg in GBK") << true << gbk(R"({"success":false,"root":{},"msg":"账号已停用"})") << false
                                        << "账号已停用";
    // A GB18030 reply with non-ASCII text in the path is decoded and returned intact.
    QTest::newRow("address loginUrl in GBK")
        << true << gbk(R"({"success":true,"root":{"loginUrl":"http://h/账号/"}})") << true << "http://h/账号/";
    QTest::newRow("address loginUrl file") << true << QByteArray(R"({"success":true,"root":{"loginUrl":"file:///h/"}})")
                                           << false << "登录地址无效：只接受http或https地址！";
    // "http:/a/" has no host, so it gets the same refusal as a non-http scheme.
    QTest::newRow("address loginUrl without host")
        << true << QByteArray(R"({"success":true,"root":{"loginUrl":"http:/a/"}})") << false
        << "登录地址无效：只接受http或https地址！";
    // A root that is a string holding JSON, or null, or a null loginUrl, all give the generic
    // failure.
    QTest::newRow("address root a string")
        << true << QByteArray(R"({"success":true,"root":"{\"loginUrl\":\"http://h/\"}"})") << false
        << "获取登录地址失败！";
    QTest::newRow("address root null") << true << QByteArray(R"({"success":true,"root":null})") << false
                                       << "获取登录地址失败！";
    QTest::newRow("address loginUrl null")
        << true << QByteArray(R"({"success":true,"root":{"loginUrl":null}})") << false << "获取登录地址失败！";
    QTest::newRow("address success string")
        << true << QByteArray(R"({"success":"true","root":{},"msg":""})") << false << "请检查用户名或者密码是否正确！";
    // 0.0 does not count as result 0, so it is refused like the string "0".
    QTest::newRow("login result 0.0") << false << QByteArray(R"({"success":true,"root":{"result":0.0}})") << false
                                      << "请检查用户名或者密码是否正确！";
    QTest::newRow("login result null") << false << QByteArray(R"({"success":true,"root":{"result":null}})") << false
                                       << "获取登录地址失败！";
    // A top-level array is not an object, so it gives the generic failure.
    QTest::newRow("login array") << false << QByteArray("[]") << false << "获取登录地址失败！";
}

void TestVerifyNetDBConnect::replyDeciders()
{
    QFETCH(bool, address);
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    // When the reply is accepted the row's text is the loginUrl, and when it is refused the text
    // is the message. Only one of the two is compared.
    const TNetLoginDecision d = address ? DecideLoginUrlReply(reply) : DecideNetLoginReply(reply);
    QCOMPARE(d.ok, ok);
    QCOMPARE(ok ? d.loginUrl : d.message, text);
}

// The dealers' code page is read through a converter that the Qt build has to carry.
void TestVerifyNetDBConnect::dealerCodePageIsAvailable()
{
    // The GB18030 converter must exist in the Qt build, otherwise isValid() is false.
    QStringDecoder decoder("GB18030");
    QVERIFY(decoder.isValid());
    // A fixed GB18030 byte sequence must decode to the expected text, so the code page is actually
    // usable and not just present.
    QCOMPARE(decoder.decode(QByteArray::fromHex("d5cbbac5d2d1cda3d3c3")), QString("账号已停用"));
}

QTEST_MAIN(TestVerifyNetDBConnect)
#include "tst_verify_net_db_connect.moc"
