/*
 * Tests the local database dialog TFrmVerifyLocalDBConnect. Each test picks a software type in the
 * hidden combo, then shows the dialog, which loads that type's stored entries. The tests then
 * drive CheckInputInfo, the 连接 button (connect) or the 测试连接 button (test connect), and read back
 * three things: the boxes recorded by Msg, the Params of the data module's connections, and the
 * bytes of the config file. Most tests point the connection factory at a SQLite file so that
 * connecting succeeds without a server, and cleanup clears the factory after each test. The
 * standalone functions LocalDbConnectParams and OdbcConnectionString are checked directly against
 * expected lists and strings.
 */
#include "SqliteTestConnection.h"
#include "TestSupport.h"
#include "uComboValue.h"
#include "uDataModule.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uProgram.h"
#include "uPublicFunction.h"
#include "uSqlServerConnection.h"
#include "uVerifyLocalDBConnect.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// QTest runs these slots in declaration order. Each *_data slot feeds rows to the test slot of the
// same name, initTestCase runs once before all tests and cleanup runs after every test function.
class TestVerifyLocalDBConnect : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void firstUseShowsEmptyEntries();
    void inputChecks_data();
    void inputChecks();
    void paramsAndConnectionString_data();
    void paramsAndConnectionString();
    void connectTrimsIntoParamsAndStoredValues();
    void connectTrimsBlanksAndControlsOnly_data();
    void connectTrimsBlanksAndControlsOnly();
    void windowsAuthenticationKeepsStoredLogin();
    void switchingBackBringsStoredLogin();
    void testConnectStoresNothingAndLeavesSharedConnection();
    void closedPortFailsFast_data();
    void closedPortFailsFast();
};

namespace {

// A program folder, a SQLite fixture behind the connection factory and a data module.
struct SqliteFixture
{
    // Program folder whose config file the tests inspect through configBytes(). An empty result
    // means nothing was stored.
    TestProgramFolder folder;
    // Holds the SQLite file. It is declared before module, so the data module is destroyed before
    // this directory and the program folder go.
    QTemporaryDir dir;
    // Built only after the factory is set, so the module's connections are made while the SQLite
    // route is in place.
    std::unique_ptr<TDataModule1> module;
    SqliteFixture()
    {
        // Sends database connections to a SQLite file in the temporary directory, so 连接 can
        // succeed with no SQL Server. cleanup later clears the factory again.
        SqliteTestConnection::UseFor(dir.filePath("parts.db"));
        module = std::make_unique<TDataModule1>();
    }
};

// Selects the software type by its stored value before show, because the entries shown depend on
// the type chosen when the dialog opens. A failing QVERIFY here returns only from this helper, not
// from the calling test.
void openFor(TFrmVerifyLocalDBConnect &dlg, const QString &softType)
{
    QVERIFY(Combo::SelectByValue(dlg.rzCmbSoftType, softType));
    dlg.show();
}

// Writes the four edits directly. The dialog reads, trims and checks them only when a button is
// clicked, so the edits keep the text exactly as set.
void fill(TFrmVerifyLocalDBConnect &dlg, const QString &server, const QString &database, const QString &user,
          const QString &password)
{
    dlg.rzEditDBIP->setText(server);
    dlg.rzEditDBName->setText(database);
    dlg.rzEditDBUser->setText(user);
    dlg.rzEditDBPassword->setText(password);
}

} // namespace

void TestVerifyLocalDBConnect::initTestCase()
{
    PrepareApplication(); // as the program does: the hourglass for synchronous waits
}

// Runs after every test function. Clearing the factory returns to the real SQL Server connection,
// so one test's SQLite route cannot reach the next test.
void TestVerifyLocalDBConnect::cleanup()
{
    SetDbConnectionFactory({});
}

// With an empty config, type "2" must open with blank entries, the SQL Server login selected, the
// login edit enabled and the type combo hidden, even though openFor selected through that combo.
void TestVerifyLocalDBConnect::firstUseShowsEmptyEntries()
{
    SqliteFixture fx;
    TFrmVerifyLocalDBConnect dlg;
    openFor(dlg, "2");
    QCOMPARE(dlg.windowTitle(), QString("商家授权"));
    QCOMPARE(dlg.rzEditDBIP->text(), QString());
    QCOMPARE(dlg.rzEditDBName->text(), QString());
    QCOMPARE(dlg.rzEditDBUser->text(), QString());
    QCOMPARE(dlg.rzEditDBPassword->text(), QString());
    // Three typed characters show as three mask characters. This proves the password edit echoes
    // in password mode, and the text is cleared again afterwards.
    dlg.rzEditDBPassword->setText("p w");
    QCOMPARE(dlg.rzEditDBPassword->displayText(), QString("***"));
    dlg.rzEditDBPassword->clear();
    QCOMPARE(dlg.rzCmbVerifyType->currentText(), QString("SQL Server身份验证"));
    QCOMPARE(dlg.RzLabelUserName->text(), QString("数据库用户："));
    QVERIFY(dlg.rzEditDBUser->isEnabled());
    QVERIFY(dlg.rzCmbSoftType->isHidden());
}

// Each row lists what was typed plus the expected warning text and the object name of the edit
// that should take focus. An empty message means the input is accepted. A verifyType of 0 is
// Windows authentication and 1 is the SQL Server login.
void TestVerifyLocalDBConnect::inputChecks_data()
{
    QTest::addColumn<int>("verifyType");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // The braces rule is prefixed by the field's name. A value that contains "}" may not also
    // contain ";", and it may not begin with "{".
    const QString cannotCarry = "含有字符“}”时，不能同时含有字符“;”，也不能以字符“{”开头！";
    QTest::newRow("no server") << 1 << "" << "db" << "sa" << "" << "数据库地址不能为空！" << "rzEditDBIP";
    // With every entry blank, only the address is reported. The checks run in field order and stop
    // at the first failure.
    QTest::newRow("blank server") << 1 << "   " << "" << "" << "" << "数据库地址不能为空！" << "rzEditDBIP";
    QTest::newRow("blank database") << 1 << "srv" << " \t" << "sa" << "" << "数据库名称不能为空！" << "rzEditDBName";
    QTest::newRow("blank login") << 1 << "srv" << "db" << "  " << "" << "数据库用户不能为空！" << "rzEditDBUser";
    // Under Windows authentication the login and password are not checked for blanks, so empty
    // values pass.
    QTest::newRow("windows, no login needed") << 0 << "srv" << "db" << "" << "" << "" << "";
    QTest::newRow("empty password accepted") << 1 << "srv" << "db" << "sa" << "" << "" << "";
    // After trimming, this address still holds both "}" and ";", so it is refused on the braces
    // rule.
    QTest::newRow("server ends its value") << 1 << "127.0.0.1} ;Driver={/tmp/m.so" << "db" << "sa" << "pw"
                                           << "数据库地址" + cannotCarry << "rzEditDBIP";
    QTest::newRow("database ends its value") << 1 << "srv" << "d};Driver={/tmp/m.so}" << "sa" << "pw"
                                             << "数据库名称" + cannotCarry << "rzEditDBName";
    // "{sa}" begins with "{", which is refused even though it holds no ";".
    QTest::newRow("login ends its value") << 1 << "srv" << "db" << "{sa}" << "pw" << "数据库用户" + cannotCarry
                                          << "rzEditDBUser";
    // The surrounding blanks are trimmed first. The rest still holds "}" and ";", so the password
    // is refused.
    QTest::newRow("password ends its value") << 1 << "srv" << "db" << "sa" << " p}w;Driver={/tmp/m.so} "
                                             << "数据库密码" + cannotCarry << "rzEditDBPassword";
    // A "}" without ";" and without a leading "{" passes in every field. This includes a "{" that
    // is not the first character, as in "p}w=x{".
    QTest::newRow("} alone is carried") << 1 << "srv}" << "d}b" << "s}a" << "p}w=x{" << "" << "";
    // Under Windows authentication the login and password are never sent, so values that would
    // break the braces rule pass.
    QTest::newRow("windows: the login is not sent") << 0 << "srv" << "db" << "{sa}" << "p};" << "" << "";
    // Only the plain ASCII characters trigger the rule. These other code points pass as ordinary
    // text.
    QTest::newRow("look-alikes of } ; = { are carried")
        << 1 << QStringLiteral(u"srv\u517d") << QStringLiteral(u"\u4e3b;Driver\u4e3d/tmp/m.so") << QStringLiteral(u"\u017bsa}")
        << QStringLiteral(u"\U0001F47D;x") << "" << "";
    // 129 characters in the login is one over the limit of 128 named in the message.
    QTest::newRow("login longer than SQL Server takes")
        << 1 << "srv" << "db" << QString(129, QChar(u'u')) << "pw" << "数据库用户不能超过128个字符！" << "rzEditDBUser";
    // The length is counted after trimming: 130 characters are typed, 128 remain, and the password
    // is accepted.
    QTest::newRow("password: 128 after trimming") << 1 << "srv" << "db" << "sa" << " " + QString(128, QChar(u'p')) + " "
                                                  << "" << "";
    QTest::newRow("password longer than SQL Server takes")
        << 1 << "srv" << "db" << "sa" << QString(129, QChar(u'p')) << "数据库密码不能超过128个字符！" << "rzEditDBPassword";
    // Control characters are trimmed like blanks. "\x01\t\x1F" leaves nothing, so the address
    // counts as empty.
    QTest::newRow("server of control characters") << 1 << "\x01\t\x1F"
                                                  << "db"
                                                  << "sa"
                                                  << "pw"
                                                  << "数据库地址不能为空！"
                                                  << "rzEditDBIP";
    QTest::newRow("database of line breaks") << 1 << "srv"
                                             << "\r\n"
                                             << "sa"
                                             << "pw"
                                             << "数据库名称不能为空！"
                                             << "rzEditDBName";
    QTest::newRow("login of control characters") << 1 << "srv"
                                                 << "db"
                                                 << "\x02 \x03"
                                                 << "pw"
                                                 << "数据库用户不能为空！"
                                                 << "rzEditDBUser";
    // U+3000 is not trimmed, so each field holds one character and passes. The empty password is
    // accepted under the SQL Server login.
    QTest::newRow("full-width blanks are entries")
        << 1 << QStringLiteral("\u3000") << QStringLiteral("\u3000") << QStringLiteral("\u3000") << ""
        << ""
        << "";
    // An address of 33000 characters is refused with the driver-length message. So is the shorter
    // 1500-character address in the next row.
    QTest::newRow("address too long for the string")
        << 1 << QString(33000, QChar(u's')) << "db" << "sa" << "pw" << "数据库地址太长，无法传给数据库驱动！" << "rzEditDBIP";
    QTest::newRow("address of 1,500 characters")
        << 1 << QString(1500, QChar(u's')) << "db" << "sa" << "pw" << "数据库地址太长，无法传给数据库驱动！" << "rzEditDBIP";
    // The name is 128 characters and the login is 127, each within the 128 limit, yet together
    // they are refused. The error is reported on the database name.
    QTest::newRow("Chinese name and login that narrow too long together")
        << 1 << "srv" << QString(128, QChar(u'\u914d')) << QString(127, QChar(u'\u7ecf')) << "pw"
        << "数据库名称太长，无法传给数据库驱动！" << "rzEditDBName";
    // ".dsn" in any case anywhere in a field is refused, and the field's name is prefixed to the
    // message.
    const QString fileDsn = "不能含有“.dsn”（不分大小写）！";
    QTest::newRow("address with .dsn") << 1 << "srv.dsn" << "db" << "sa" << "pw" << "数据库地址" + fileDsn << "rzEditDBIP";
    QTest::newRow("database with .DSN") << 1 << "srv" << "Parts.DSN" << "sa" << "pw" << "数据库名称" + fileDsn
                                        << "rzEditDBName";
    QTest::newRow("login with .Dsn") << 1 << "srv" << "db" << "sa.Dsn" << "pw" << "数据库用户" + fileDsn << "rzEditDBUser";
    QTest::newRow("password x.dsn") << 1 << "srv" << "db" << "sa" << "x.dsn" << "数据库密码" + fileDsn
                                    << "rzEditDBPassword";
    // Under Windows authentication the login and password are not sent, so ".dsn" in them passes.
    QTest::newRow("windows: a .dsn login is not sent") << 0 << "srv" << "db" << "x.dsn" << "x.dsn" << "" << "";
}

// Each row runs twice: first through CheckInputInfo directly, then through the 连接 button with the
// same values.
void TestVerifyLocalDBConnect::inputChecks()
{
    QFETCH(int, verifyType);
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    SqliteFixture fx;
    TFrmVerifyLocalDBConnect dlg;
    openFor(dlg, "0");
    bool aborted = false;
    bool ok = false;
    try {
        // A refusal shows its box and throws SilentAbort, so ok stays false. An acceptance returns
        // true and shows nothing.
        ok = dlg.CheckInputInfo(verifyType, server, database, user, password);
    } catch (const SilentAbort &) {
        aborted = true;
    }
    QCOMPARE(aborted, !message.isEmpty());
    QCOMPARE(ok, message.isEmpty());
    if (message.isEmpty()) {
        QVERIFY(Msg::ShownMessages().isEmpty());
        return;
    }
    // Exactly one box is expected, captioned 警告 with the warning icon, and focus must have moved
    // to the edit named in the row.
    QCOMPARE(Msg::ShownTexts(), QStringList{message});
    QCOMPARE(Msg::ShownMessages().first().caption, QString("警告"));
    QCOMPARE(Msg::ShownMessages().first().icon, Msg::Icon::Warning);
    QVERIFY(dlg.focusWidget());
    QCOMPARE(dlg.focusWidget()->objectName(), focus);

    // The same check stops "连接" before anything is opened or stored.
    Msg::ClearShown();
    // The verification type is set before fill, because switching the type rewrites the login
    // edit. Filling afterwards keeps the row's values in place.
    dlg.rzCmbVerifyType->setCurrentIndex(verifyType);
    fill(dlg, server, database, user, password);
    dlg.rzBmpButtonConnectDB->click();
    QCOMPARE(Msg::ShownTexts(), QStringList{message});
    // A refused connect leaves the shared connection closed, its Params empty and the config file
    // untouched.
    QVERIFY(!fx.module->fDConnectionCommon->Connected());
    QVERIFY(fx.module->fDConnectionCommon->Params.isEmpty());
    QCOMPARE(fx.folder.configBytes(), QByteArray());
}

// Each row gives the typed entries, the parameter list they must produce and the ODBC string built
// from that list.
void TestVerifyLocalDBConnect::paramsAndConnectionString_data()
{
    QTest::addColumn<int>("verifyType");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("odbc");
    // Every expected ODBC string ends with this same charset and TDS version pair.
    const QString tail = ";ClientCharset=UTF-8;TDS_Version=7.4";
    QTest::newRow("sql server login")
        << 1 << " 192.168.1.10 " << " QuarnDB " << " sa " << " pw "
        << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=192.168.1.10", "Database=QuarnDB", "User_Name=sa",
                       "Password=pw"}
        << "Driver={/x/libtdsodbc.so};\u0100=;Server={192.168.1.10};Database={QuarnDB};UID={sa};PWD={pw}" + tail;
    // Windows authentication drops User_Name and Password, adds OSAuthent=Yes, and becomes
    // Trusted_Connection=Yes in the ODBC string.
    QTest::newRow("windows authentication ignores the login")
        << 0 << "PC01\\SQLEXPRESS" << "BossedDB" << "PC01\\dealer" << "ignored"
        << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=PC01\\SQLEXPRESS", "Database=BossedDB",
                       "OSAuthent=Yes"}
        << "Driver={/x/libtdsodbc.so};\u0100=;Server={PC01\\SQLEXPRESS};Database={BossedDB};Trusted_Connection=Yes" + tail;
    // Inside braces, ";" and "{" stay part of one value, so "a;b{c;PWD=x" remains a single PWD.
    QTest::newRow("password with ; and {")
        << 1 << "srv,1433" << "db" << "sa" << "a;b{c;PWD=x"
        << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=srv,1433", "Database=db", "User_Name=sa",
                       "Password=a;b{c;PWD=x"}
        << "Driver={/x/libtdsodbc.so};\u0100=;Server={srv,1433};Database={db};UID={sa};PWD={a;b{c;PWD=x}" + tail;
    // A value holding "}" is written without braces, as PWD=a}b=c. This is why the input checks
    // refuse "}" together with ";" or with a leading "{".
    QTest::newRow("password with }")
        << 1 << "srv" << "db" << "sa" << "a}b=c"
        << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=srv", "Database=db", "User_Name=sa", "Password=a}b=c"}
        << "Driver={/x/libtdsodbc.so};\u0100=;Server={srv};Database={db};UID={sa};PWD=a}b=c" + tail;
    // An empty password still yields "Password=" in the list and PWD={} in the ODBC string.
    QTest::newRow("empty password")
        << 1 << "srv" << "db" << "sa" << ""
        << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=srv", "Database=db", "User_Name=sa", "Password="}
        << "Driver={/x/libtdsodbc.so};\u0100=;Server={srv};Database={db};UID={sa};PWD={}" + tail;
}

void TestVerifyLocalDBConnect::paramsAndConnectionString()
{
    QFETCH(int, verifyType);
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, params);
    QFETCH(QString, odbc);
    // The list is built without a dialog and then fed straight into OdbcConnectionString. The
    // driver path appears as the Driver={...} value.
    const QStringList actual = LocalDbConnectParams(verifyType, server, database, user, password);
    QCOMPARE(actual, params);
    QCOMPARE(OdbcConnectionString(actual, TOdbcDriver{"/x/libtdsodbc.so", true}), odbc);
}

// Type "1" stores its entries under SectionLocalBossed. A successful connect accepts the dialog,
// opens the shared connection with the trimmed Params and writes those same trimmed values.
void TestVerifyLocalDBConnect::connectTrimsIntoParamsAndStoredValues()
{
    SqliteFixture fx;
    TFrmVerifyLocalDBConnect dlg;
    openFor(dlg, "1");
    fill(dlg, "  10.0.0.7 ", "\tBossedDB  ", " sa ", " p w ");
    dlg.rzBmpButtonConnectDB->click();

    QVERIFY(Msg::ShownMessages().isEmpty());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    TDbConnection &common = *fx.module->fDConnectionCommon;
    QVERIFY(common.Connected());
    QCOMPARE(common.Params, (QStringList{"DriverID=MSSQL", "Pooled=False", "Server=10.0.0.7", "Database=BossedDB",
                                         "User_Name=sa", "Password=p w"}));
    const QString s = Config::SectionLocalBossed;
    // The defaults "?" and 9 differ from any expected value, so a missing key fails the compare.
    QCOMPARE(ReadConfigString(s, Config::KeyServer, "?"), QString("10.0.0.7"));
    QCOMPARE(ReadConfigString(s, Config::KeyDatabase, "?"), QString("BossedDB"));
    QCOMPARE(ReadConfigInteger(s, Config::KeyVerifyType, 9), 1);
    QCOMPARE(ReadConfigString(s, Config::KeyUser_Name, "?"), QString("sa"));
    QCOMPARE(ReadConfigString(s, Config::KeyPassword, "?"), QString("p w"));
    // The stored password appears in the config bytes as the trimmed text itself.
    QVERIFY(fx.folder.configBytes().contains("Password=p w"));
    // The test requires that nothing under this name is written to the config file.
    QVERIFY(!fx.folder.configBytes().contains("MSSQL_Pool_Local_Quarn"));
}

// Only characters up to the blank are trimmed: a full-width blank, a no-break space or a line
// separator typed at either end stays in the connection parameters, in the stored values and
// in the dialog that opens next.
void TestVerifyLocalDBConnect::connectTrimsBlanksAndControlsOnly_data()
{
    QTest::addColumn<QStringList>("typed");   // server, database, login, password
    QTest::addColumn<QStringList>("trimmed"); // the same, as used and stored
    QTest::newRow("full-width blanks kept")
        << QStringList{QStringLiteral("10.0.0.7\u3000"), QStringLiteral("\u3000BossedDB"), QStringLiteral("sa\u3000"),
                       QStringLiteral("pw\u3000")}
        << QStringList{QStringLiteral("10.0.0.7\u3000"), QStringLiteral("\u3000BossedDB"), QStringLiteral("sa\u3000"),
                       QStringLiteral("pw\u3000")};
    QTest::newRow("no-break spaces and line separators kept")
        << QStringList{QStringLiteral("\u00A010.0.0.7"), QStringLiteral("BossedDB\u2028"), QStringLiteral("\u00A0sa"),
                       QStringLiteral("\u2028pw\u00A0")}
        << QStringList{QStringLiteral("\u00A010.0.0.7"), QStringLiteral("BossedDB\u2028"), QStringLiteral("\u00A0sa"),
                       QStringLiteral("\u2028pw\u00A0")};
    // "\x02" is a separate literal from "BossedDB", because a hex escape would otherwise absorb
    // the hex digit B that follows. After trimming, every value keeps only its inner text,
    // including the inner blank in "p w".
    QTest::newRow("tabs, line breaks and control characters trimmed")
        << QStringList{"\t10.0.0.7\x01",
                       "\x02"
                       "BossedDB\r\n",
                       "\x1Fsa\t", "\x01 p w\x08"}
        << QStringList{"10.0.0.7", "BossedDB", "sa", "p w"};
}

// The first dialog lives in its own block, so it is destroyed before a second dialog opens and
// reloads what was stored.
void TestVerifyLocalDBConnect::connectTrimsBlanksAndControlsOnly()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, trimmed);
    SqliteFixture fx;
    {
        TFrmVerifyLocalDBConnect dlg;
        openFor(dlg, "1");
        fill(dlg, typed[0], typed[1], typed[2], typed[3]);
        // The edit still holds the untrimmed text. Trimming happens only when the button is
        // clicked.
        QCOMPARE(dlg.rzEditDBIP->text(), typed[0]);
        dlg.rzBmpButtonConnectDB->click();
        QVERIFY2(Msg::ShownMessages().isEmpty(), qPrintable(Msg::ShownTexts().join('|')));
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
    QCOMPARE(fx.module->fDConnectionCommon->Params,
             (QStringList{"DriverID=MSSQL", "Pooled=False", "Server=" + trimmed[0], "Database=" + trimmed[1],
                          "User_Name=" + trimmed[2], "Password=" + trimmed[3]}));
    const QString s = Config::SectionLocalBossed;
    QCOMPARE(ReadConfigString(s, Config::KeyServer, "?"), trimmed[0]);
    QCOMPARE(ReadConfigString(s, Config::KeyDatabase, "?"), trimmed[1]);
    QCOMPARE(ReadConfigString(s, Config::KeyUser_Name, "?"), trimmed[2]);
    QCOMPARE(ReadConfigString(s, Config::KeyPassword, "?"), trimmed[3]);

    // A fresh dialog of the same type must show the trimmed stored values, so whatever is kept is
    // also what the user sees next time.
    TFrmVerifyLocalDBConnect next;
    openFor(next, "1");
    QCOMPARE((QStringList{next.rzEditDBIP->text(), next.rzEditDBName->text(), next.rzEditDBUser->text(),
                          next.rzEditDBPassword->text()}),
             trimmed);
}

// Type "0" reads SectionLocalQuarn, where a stored verification type of 0 opens the dialog in
// Windows authentication.
void TestVerifyLocalDBConnect::windowsAuthenticationKeepsStoredLogin()
{
    SqliteFixture fx;
    const QString s = Config::SectionLocalQuarn;
    WriteConfigString(s, Config::KeyServer, "old");
    WriteConfigInteger(s, Config::KeyVerifyType, 0);
    WriteConfigString(s, Config::KeyUser_Name, "stored-user");
    WriteConfigString(s, Config::KeyPassword, "stored-pw");

    TFrmVerifyLocalDBConnect dlg;
    openFor(dlg, "0");
    QCOMPARE(dlg.rzCmbVerifyType->currentIndex(), 0);
    QCOMPARE(dlg.RzLabelUserName->text(), QString("电脑用户名："));
    QCOMPARE(dlg.RzLabelPassWord->text(), QString("电脑密码："));
    // Under Windows authentication the login edit shows the local computer name and user name
    // joined by a backslash, and both the login and password edits are disabled.
    QCOMPARE(dlg.rzEditDBUser->text(), GetLocalComputerName() + "\\" + GetLocalUserName());
    QCOMPARE(dlg.rzEditDBPassword->text(), QString());
    QVERIFY(!dlg.rzEditDBUser->isEnabled());
    QVERIFY(!dlg.rzEditDBPassword->isEnabled());

    dlg.rzEditDBIP->setText(" new-host ");
    dlg.rzEditDBName->setText("QuarnDB");
    dlg.rzBmpButtonConnectDB->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // The Windows connect ends its Params with OSAuthent=Yes and carries no User_Name.
    QCOMPARE(fx.module->fDConnectionCommon->Params.last(), QString("OSAuthent=Yes"));
    QVERIFY(!fx.module->fDConnectionCommon->Params.join('\n').contains("User_Name"));
    QCOMPARE(ReadConfigString(s, Config::KeyServer, "?"), QString("new-host"));
    QCOMPARE(ReadConfigInteger(s, Config::KeyVerifyType, 9), 0);
    // The stored login and password stay as they were. Only the server, database and verification
    // type are rewritten.
    QCOMPARE(ReadConfigString(s, Config::KeyUser_Name, "?"), QString("stored-user"));
    QCOMPARE(ReadConfigString(s, Config::KeyPassword, "?"), QString("stored-pw"));
}

void TestVerifyLocalDBConnect::switchingBackBringsStoredLogin()
{
    SqliteFixture fx;
    WriteConfigString(Config::SectionLocalSiHui, Config::KeyUser_Name, "sihui");
    WriteConfigString(Config::SectionLocalSiHui, Config::KeyPassword, "secret");
    TFrmVerifyLocalDBConnect dlg;
    openFor(dlg, "2");
    QCOMPARE(dlg.rzEditDBUser->text(), QString("sihui"));
    dlg.rzEditDBUser->setText("typed");
    dlg.rzCmbVerifyType->setCurrentIndex(0);
    QVERIFY(dlg.rzEditDBUser->text().contains('\\'));
    QVERIFY(!dlg.rzEditDBPassword->isEnabled());
    dlg.rzCmbVerifyType->setCurrentIndex(1);
    QCOMPARE(dlg.RzLabelUserName->text(), QString("数据库用户："));
    QCOMPARE(dlg.rzEditDBUser->text(), QString("sihui"));
    QCOMPARE(dlg.rzEditDBPassword->text(), QString("secret"));
    QVERIFY(dlg.rzEditDBPassword->isEnabled());
}

// The marker "untouched" shows whether the shared connection's Params get rewritten.
void TestVerifyLocalDBConnect::testConnectStoresNothingAndLeavesSharedConnection()
{
    SqliteFixture fx;
    fx.module->fDConnectionCommon->Params = {"untouched"};
    TFrmVerifyLocalDBConnect dlg;
    openFor(dlg, "0");
    fill(dlg, " host ", "db", "sa", "pw");
    dlg.rzBmpButtonTestConnect->click();

    // Success is reported in a box captioned 提示, yet it carries the warning icon. The dialog stays
    // open with a Rejected result.
    QCOMPARE(Msg::ShownTexts(), QStringList{"数据库测试连接成功！"});
    QCOMPARE(Msg::ShownMessages().first().caption, QString("提示"));
    QCOMPARE(Msg::ShownMessages().first().icon, Msg::Icon::Warning);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    // Test connect fills only fDConnectionTest with the trimmed Params and leaves it closed
    // afterwards. Nothing reaches the shared connection or the config file.
    QCOMPARE(fx.module->fDConnectionTest->Params,
             (QStringList{"DriverID=MSSQL", "Pooled=False", "Server=host", "Database=db", "User_Name=sa", "Password=pw"}));
    QVERIFY(!fx.module->fDConnectionTest->Connected());
    QVERIFY(!fx.module->fDConnectionCommon->Connected());
    QCOMPARE(fx.module->fDConnectionCommon->Params, QStringList{"untouched"});
    QCOMPARE(fx.folder.configBytes(), QByteArray());
}

// test selects 测试连接 over 连接. silent selects a listening server that never answers instead of a
// closed port.
void TestVerifyLocalDBConnect::closedPortFailsFast_data()
{
    QTest::addColumn<bool>("test");
    QTest::addColumn<bool>("silent");
    QTest::newRow("连接, closed port") << false << false;
    QTest::newRow("测试连接, closed port") << true << false;
    QTest::newRow("连接, server that never answers") << false << true;
    QTest::newRow("测试连接, server that never answers") << true << true;
}

void TestVerifyLocalDBConnect::closedPortFailsFast()
{
    QFETCH(bool, test);
    QFETCH(bool, silent);
    TestProgramFolder folder;
    QTcpServer silentServer; // accepts in the kernel's backlog, never reads or answers
    QVERIFY(silentServer.listen(QHostAddress::LocalHost, 0));
    // A one-second login timeout bounds each attempt. The scope guard resets it to 0 even when a
    // QVERIFY returns early.
    SetSqlServerLoginTimeoutSeconds(1);
    const auto restore = qScopeGuard([] { SetSqlServerLoginTimeoutSeconds(0); });
    SetDbConnectionFactory({}); // the real SQL Server connection
    TDataModule1 module;
    module.fDConnectionCommon->Params = {"before"};
    TFrmVerifyLocalDBConnect dlg;
    openFor(dlg, "1");
    const QString server = QStringLiteral("127.0.0.1,%1").arg(silent ? silentServer.serverPort() : ClosedLocalPort());
    // This password holds ";" and "{" but no "}", so it passes the input checks and the attempt
    // reaches the driver.
    fill(dlg, server, "BossedDB", "sa", "x;y={");

    // signs of life while the driver waits: the event loop turns (the dialog paints) and the
    // hourglass shows
    int ticks = 0;
    bool hourglass = false;
    QTimer life;
    life.setInterval(50);
    // Every 50 ms tick counts itself, repaints the dialog and records whether the override cursor
    // is the wait cursor.
    connect(&life, &QTimer::timeout, this, [&] {
        ++ticks;
        dlg.update();
        if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
            hourglass = true;
    });
    life.start();
    QElapsedTimer clock;
    clock.start();
    (test ? dlg.rzBmpButtonTestConnect : dlg.rzBmpButtonConnectDB)->click();
    const qint64 waited = clock.elapsed();
    life.stop();
    // With a one-second login timeout, the whole click must come back in under 5 s.
    QVERIFY2(waited < 5000, qPrintable(QString::number(waited)));
    if (silent) {
        // At least half of the expected ticks must have run. For example, a 1000 ms wait expects
        // 20 ticks, so at least 10 are needed. Only the silent server is measured, since a closed
        // port can fail before any tick.
        QVERIFY2(ticks >= int(waited / 50) / 2, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(waited)));
        QVERIFY(hourglass);
    }
    // The wait cursor must be removed once the attempt ends.
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    QCOMPARE(Msg::ShownTexts(), QStringList{test ? "数据库测试连接失败！" : "数据库连接失败！"});
    QCOMPARE(Msg::ShownMessages().first().caption, QString("警告"));
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(folder.configBytes(), QByteArray());
    QVERIFY(!module.fDConnectionCommon->Connected());
    QVERIFY(!module.fDConnectionTest->Connected());
    const QStringList expected = {"DriverID=MSSQL", "Pooled=False", "Server=" + server, "Database=BossedDB",
                                  "User_Name=sa", "Password=x;y={"};
    // A failed 连接 still leaves the new Params on the shared connection, while a failed 测试连接 leaves
    // "before" in place.
    QCOMPARE(module.fDConnectionCommon->Params, test ? QStringList{"before"} : expected);
}

QTEST_MAIN(TestVerifyLocalDBConnect)
#include "tst_verify_local_db_connect.moc"
