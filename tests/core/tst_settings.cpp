/*
 * Exercises the INI-style settings file through the ReadConfig and WriteConfig functions, with
 * each test working in a TestProgramFolder whose file it inspects through configBytes or
 * ConfigFilePath. Reads fall back to the caller's default when the file, key or a well-formed
 * value is missing, and a refused write returns false and leaves the bytes as they were. The rows
 * pin the format: CRLF lines, lookup that ignores case and updates lines in place, UTF-8 values, a
 * length cap, line breaks turned into blanks, quoting that round-trips, and owner-only file modes.
 */
#include "TestSupport.h"
#include "uPublicFunction.h"

#include <QFile>
#include <QTest>

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void missingFileReadsDefaults();
    void booleanReads_data();
    void booleanReads();
    void integerReads_data();
    void integerReads();
    void caseInsensitiveAndUpdateInPlace();
    void nonAsciiRoundTrip();
    void longValueIsCut();
    void readOnlyFileRefusesWrite();
    void writeIntoMissingFolderFails();
    void lineBreaksCannotInjectKeys_data();
    void lineBreaksCannotInjectKeys();
    void quotedValuesReadBackAsWritten_data();
    void quotedValuesReadBackAsWritten();
    void quotesInFilesWrittenBefore_data();
    void quotesInFilesWrittenBefore();
    void trimmingLeavesOtherBlanks_data();
    void trimmingLeavesOtherBlanks();
    void fileIsTheOwnersOnly_data();
    void fileIsTheOwnersOnly();
};

// The settings file as another writer left it.
static void writeConfigFile(const QByteArray &bytes)
{
    QFile f(ConfigFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The QFile closes as it leaves scope, so the bytes are on disk before the caller reads.
    f.write(bytes);
}

void TestSettings::missingFileReadsDefaults()
{
    TestProgramFolder folder;
    // No file exists in the new folder, so every read returns the default it was given.
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyUserName, QString()), QString());
    QCOMPARE(ReadConfigBool(Config::SectionUser, Config::KeyAutoLogin, false), false);
    QCOMPARE(ReadConfigInteger(Config::SectionUser, Config::KeyIntervalPeriodIndex, 2), 2);
    QCOMPARE(ReadConfigString(Config::SectionLocalQuarn, Config::KeyFieldConfigPartNo, "PartNo"), QString("PartNo"));
    // Reading never creates the file.
    QVERIFY(!QFile::exists(ConfigFilePath()));
}

void TestSettings::booleanReads_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    // Numeric text is true when it is non-zero, hex included.
    QTest::newRow("1") << "1" << false << true;
    QTest::newRow("0") << "0" << true << false;
    QTest::newRow("2") << "2" << false << true;
    QTest::newRow("0x1") << "0x1" << false << true;
    QTest::newRow("0x0") << "0x0" << true << false;
    // Text that is not a number, and empty text, keep the default instead of counting as false.
    QTest::newRow("yes keeps default false") << "yes" << false << false;
    QTest::newRow("yes keeps default true") << "yes" << true << true;
    QTest::newRow("empty keeps default") << "" << true << true;
}

void TestSettings::booleanReads()
{
    QFETCH(QString, stored);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    TestProgramFolder folder;
    QVERIFY(WriteConfigString(Config::SectionUser, Config::KeyAutoLogin, stored));
    QCOMPARE(ReadConfigBool(Config::SectionUser, Config::KeyAutoLogin, defaultValue), expected);
}

void TestSettings::integerReads_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("decimal") << "7" << 7;
    QTest::newRow("negative") << "-12" << -12;
    // The hex prefix and digits take either case: 0XfF gives 255.
    QTest::newRow("hex") << "0x1F" << 31;
    QTest::newRow("hex upper X") << "0XfF" << 255;
    // Spaces and tabs around the digits are trimmed.
    QTest::newRow("padded") << "  5  " << 5;
    // Leftover text, a value beyond int range (3000000000 is more than 2147483647) or 0x with no
    // digits gives the default -99.
    QTest::newRow("trailing text") << "12abc" << -99;
    QTest::newRow("decimal overflow") << "3000000000" << -99;
    QTest::newRow("bare 0x") << "0x" << -99;
    QTest::newRow("tab padded") << "\t5\t" << 5;
    // A full-width blank is not trimmed, so this value fails and the default comes back.
    QTest::newRow("full-width blank after") << QStringLiteral("5\u3000") << -99;
}

void TestSettings::integerReads()
{
    QFETCH(QString, stored);
    QFETCH(int, expected);
    TestProgramFolder folder;
    // Written raw, so the padding reaches the reader exactly as the row gives it.
    writeConfigFile("[UserConfig]\r\nIntervalPeriodIndex=" + stored.toUtf8() + "\r\n");
    QCOMPARE(ReadConfigInteger(Config::SectionUser, Config::KeyIntervalPeriodIndex, -99), expected);
}

void TestSettings::caseInsensitiveAndUpdateInPlace()
{
    TestProgramFolder folder;
    // The section and key are in lower case, with blanks around the equals sign, to test lookup
    // against another writer's spelling.
    writeConfigFile("[userconfig]\r\nusername = alice\r\nAutoRun=1\r\n\r\n[Net_Quarn]\r\nQuarnNo=Q1\r\n");

    QCOMPARE(ReadConfigString("UserConfig", "UserName", QString()), QString("alice"));
    // Writing in another case replaces the existing line rather than adding one. The line takes
    // the key's spelling as given here and loses the blanks.
    QVERIFY(WriteConfigString("USERCONFIG", "USERNAME", "bob"));
    // A new key goes into an existing section, and the next write creates a whole new section.
    QVERIFY(WriteConfigBool("UserConfig", "SavePassWord", true));
    QVERIFY(WriteConfigInteger("MSSQL_Pool_Local_SiHui", "VerifyType", 0));

    QCOMPARE(ReadConfigString("UserConfig", "UserName", QString()), QString("bob"));
    QCOMPARE(ReadConfigBool("UserConfig", "SavePassWord", false), true);
    // A bool is stored as 1 and an integer as decimal digits, and both read back whatever case the
    // names are in.
    QCOMPARE(ReadConfigInteger("mssql_pool_local_sihui", "verifytype", 1), 0);
    // keys stay in their own section; the other section is untouched
    QCOMPARE(ReadConfigString("Net_Quarn", "UserName", "none"), QString("none"));
    QCOMPARE(ReadConfigString("Net_Quarn", "QuarnNo", QString()), QString("Q1"));
    const QByteArray bytes = folder.configBytes();
    // Exactly one match shows the old line was replaced, not duplicated.
    QCOMPARE(bytes.count("USERNAME=bob"), 1);
    QVERIFY(!bytes.contains("alice"));
    // A new key is placed inside its own section, before the next section header, not at the end
    // of the file.
    QVERIFY(bytes.indexOf("SavePassWord=1") < bytes.indexOf("[Net_Quarn]"));
}

void TestSettings::nonAsciiRoundTrip()
{
    TestProgramFolder folder;
    const QString value = QStringLiteral("汽配 Ünïcode ✓");
    QVERIFY(WriteConfigString(Config::SectionUser, Config::KeyUserName, value));
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyUserName, QString()), value);
    // The value is stored as plain UTF-8 bytes, not escaped.
    QVERIFY(folder.configBytes().contains(value.toUtf8()));
}

void TestSettings::longValueIsCut()
{
    TestProgramFolder folder;
    // A 3000-character write still succeeds, but reading returns only 2047 characters.
    QVERIFY(WriteConfigString(Config::SectionUser, Config::KeyPassWord, QString(3000, 'x')));
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyPassWord, QString()).size(), 2047);
}

void TestSettings::readOnlyFileRefusesWrite()
{
    TestProgramFolder folder;
    QVERIFY(WriteConfigString(Config::SectionUser, Config::KeyUserName, "kept"));
    const QByteArray before = folder.configBytes();
    // The file is made read-only, and each of the three writers must then return false.
    QVERIFY(QFile::setPermissions(ConfigFilePath(), QFileDevice::ReadOwner | QFileDevice::ReadUser));
    QCOMPARE(WriteConfigString(Config::SectionUser, Config::KeyUserName, "changed"), false);
    QCOMPARE(WriteConfigBool(Config::SectionUser, Config::KeyAutoRun, true), false);
    QCOMPARE(WriteConfigInteger(Config::SectionUser, Config::KeyIntervalPeriodIndex, 3), false);
    // The refused writes leave the file byte for byte as it was.
    QCOMPARE(folder.configBytes(), before);
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyUserName, QString()), QString("kept"));
    // Write permission is given back before the folder leaves scope.
    QFile::setPermissions(ConfigFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestSettings::writeIntoMissingFolderFails()
{
    TestProgramFolder folder;
    // Points the program at a folder that doesn't exist. The writer does not create it and reports
    // failure.
    SetProgramFolder(folder.filePath("no/such/folder"));
    QCOMPARE(WriteConfigString(Config::SectionUser, Config::KeyUserName, "x"), false);
    // The failed write leaves nothing to read, so the default comes back.
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyUserName, "d"), QString("d"));
}

void TestSettings::lineBreaksCannotInjectKeys_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("readBack");
    // Each CR, LF and NUL becomes one blank, so CR LF gives two blanks, and the value stays on one
    // line.
    QTest::newRow("CR LF") << QString("x\r\n[UserConfig]\r\nAutoLogin=1") << QString("x  [UserConfig]  AutoLogin=1");
    QTest::newRow("LF only") << QString("x\nAutoLogin=1") << QString("x AutoLogin=1");
    QTest::newRow("CR only") << QString("x\rAutoLogin=1") << QString("x AutoLogin=1");
    QTest::newRow("NUL") << QString("x") + QChar(0) + "\nAutoLogin=1" << QString("x  AutoLogin=1");
    // The breaks at the end turn into blanks that reading trims, leaving pw.
    QTest::newRow("trailing break") << QString("pw\r\n") << QString("pw");
}

// A database password that holds a line break stays one value: it cannot switch on the
// automatic sign-in (or anything else) by writing a line of its own.
void TestSettings::lineBreaksCannotInjectKeys()
{
    QFETCH(QString, value);
    QFETCH(QString, readBack);
    TestProgramFolder folder;
    // AutoLogin is given a known value first, so an injected line that changed it would show in
    // the read below.
    QVERIFY(WriteConfigBool(Config::SectionUser, Config::KeyAutoLogin, false));
    QVERIFY(WriteConfigString(Config::SectionLocalQuarn, Config::KeyPassword, value));
    // A key written after the password must still land in its section and read back.
    QVERIFY(WriteConfigString(Config::SectionLocalQuarn, Config::KeyServer, "srv"));
    QCOMPARE(ReadConfigBool(Config::SectionUser, Config::KeyAutoLogin, false), false);
    QCOMPARE(ReadConfigString(Config::SectionLocalQuarn, Config::KeyPassword, QString()), readBack);
    QCOMPARE(ReadConfigString(Config::SectionLocalQuarn, Config::KeyServer, QString()), QString("srv"));
    const QByteArray bytes = folder.configBytes();
    QVERIFY(!bytes.contains('\0'));
    // Every LF belongs to a CR LF pair, and no lone CR remains.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    QCOMPARE(bytes.count('\r'), bytes.count('\n'));
    QCOMPARE(bytes.count("\r\n"), 5); // two sections, three keys
}

void TestSettings::quotedValuesReadBackAsWritten_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line"); // as the file holds it
    // When the trimmed value begins and ends with the same quote mark, the writer adds one outer
    // pair of double quotes, which reading strips again. A lone quote or mismatched marks are
    // stored as they are.
    QTest::newRow("double quotes") << R"("x")" << QByteArray(R"(PassWord=""x"")");
    QTest::newRow("single quotes") << "'x'" << QByteArray(R"(PassWord="'x'")");
    QTest::newRow("two double quotes") << R"("")" << QByteArray(R"(PassWord="""")");
    QTest::newRow("quoted words") << R"("a" and "b")" << QByteArray(R"(PassWord=""a" and "b"")");
    QTest::newRow("blanks around quotes") << R"( "x" )" << QByteArray(R"(PassWord=" "x" ")");
    QTest::newRow("one quote") << R"(")" << QByteArray(R"(PassWord=")");
    QTest::newRow("quote at the end only") << R"(x")" << QByteArray(R"(PassWord=x")");
    QTest::newRow("different quotes") << R"('x")" << QByteArray(R"(PassWord='x")");
    QTest::newRow("plain") << "secret" << QByteArray("PassWord=secret");
}

// A password typed with quotes around it signs in with its quotes the next time.
void TestSettings::quotedValuesReadBackAsWritten()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    TestProgramFolder folder;
    QVERIFY(WriteConfigString(Config::SectionUser, Config::KeyPassWord, value));
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyPassWord, QString()), value);
    // The whole file is one header line and one key line, each ending in CR LF.
    QCOMPARE(folder.configBytes(), "[UserConfig]\r\n" + line + "\r\n");
}

void TestSettings::quotesInFilesWrittenBefore_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("read");
    // For files from elsewhere, reading trims spaces and tabs and then removes one matching outer
    // pair of single or double quotes. Blanks inside the quotes stay.
    QTest::newRow("double quotes") << QByteArray(R"("x")") << "x";
    QTest::newRow("single quotes") << QByteArray("'x'") << "x";
    QTest::newRow("blanks and quotes") << QByteArray(R"(  "x"  )") << "x";
    QTest::newRow("blanks inside kept") << QByteArray(R"(" x ")") << " x ";
    QTest::newRow("blanks trimmed") << QByteArray("  x  ") << "x";
    QTest::newRow("tabs trimmed around quotes") << QByteArray("\t\"x\"\t") << "x";
    // Full-width blanks are not trimmed. A quote behind one is no longer at the start, so both
    // quotes stay.
    QTest::newRow("full-width blanks kept")
        << QByteArray("\xE3\x80\x80x\xE3\x80\x80") << QStringLiteral("\u3000x\u3000");
    QTest::newRow("full-width blank keeps the quotes")
        << QByteArray("\xE3\x80\x80\"x\"") << QStringLiteral("\u3000\"x\"");
}

void TestSettings::quotesInFilesWrittenBefore()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, read);
    TestProgramFolder folder;
    writeConfigFile("[UserConfig]\r\nPassWord=" + stored + "\r\n");
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyPassWord, QString()), read);
}

// The reader trims only characters up to the blank, so what the dialogs store after their own
// trimming reads back unchanged, a full-width blank at either end included.
void TestSettings::trimmingLeavesOtherBlanks_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line"); // as the file holds it
    QTest::addColumn<QString>("read");
    // The writer stores these values unchanged, and reading returns them unchanged.
    QTest::newRow("full-width blank after")
        << QStringLiteral("pw\u3000") << QByteArray("PassWord=pw\xE3\x80\x80") << QStringLiteral("pw\u3000");
    QTest::newRow("no-break space before")
        << QStringLiteral("\u00A0pw") << QByteArray("PassWord=\xC2\xA0pw") << QStringLiteral("\u00A0pw");
    QTest::newRow("line separator after")
        << QStringLiteral("pw\u2028") << QByteArray("PassWord=pw\xE2\x80\xA8") << QStringLiteral("pw\u2028");
    QTest::newRow("full-width blanks around quotes")
        << QStringLiteral("\u3000\"x\"\u3000") << QByteArray("PassWord=\xE3\x80\x80\"x\"\xE3\x80\x80")
        << QStringLiteral("\u3000\"x\"\u3000");
    // Tabs and spaces are written as given but trimmed on reading, so this value reads back as pw.
    QTest::newRow("tab and blanks trimmed") << "\t pw \t" << QByteArray("PassWord=\t pw \t") << "pw";
}

void TestSettings::trimmingLeavesOtherBlanks()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    QFETCH(QString, read);
    TestProgramFolder folder;
    QVERIFY(WriteConfigString(Config::SectionUser, Config::KeyPassWord, value));
    QCOMPARE(folder.configBytes(), "[UserConfig]\r\n" + line + "\r\n");
    QCOMPARE(ReadConfigString(Config::SectionUser, Config::KeyPassWord, QString()), read);
}

void TestSettings::fileIsTheOwnersOnly_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    // The three password keys are tightened. The user name key is not.
    QTest::addColumn<bool>("tightened"); // an existing file readable by all
    QTest::newRow("sign-in password") << Config::SectionUser << Config::KeyPassWord << true;
    QTest::newRow("database password") << Config::SectionLocalSiHui << Config::KeyPassword << true;
    QTest::newRow("hosted password") << Config::SectionNetQuarn << Config::KeyQuarnPassword << true;
    QTest::newRow("user name") << Config::SectionUser << Config::KeyUserName << false;
}

// The file holds passwords in plain text: a new file is the dealer's alone, and an older one
// becomes so when a password goes into it.
void TestSettings::fileIsTheOwnersOnly()
{
#ifndef Q_OS_UNIX
    // File modes are only checked on Unix systems.
    QSKIP("the system has no file modes");
#endif
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, tightened);
    {
        TestProgramFolder folder;
        QVERIFY(WriteConfigString(section, key, "x"));
        QCOMPARE(FileMode(ConfigFilePath()), 0600);
        QVERIFY(WriteConfigString(Config::SectionUser, Config::KeyAutoRun, "1"));
        QCOMPARE(FileMode(ConfigFilePath()), 0600);
    }
    // A second folder, opened after the first has left scope, holds an older file.
    TestProgramFolder folder;
    writeConfigFile("[UserConfig]\r\nAutoRun=1\r\n");
    // Sets 0644, readable by group and others, as an older file may be.
    QVERIFY(QFile::setPermissions(ConfigFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QCOMPARE(FileMode(ConfigFilePath()), 0644);
    QVERIFY(WriteConfigString(section, key, "x"));
    // Only a password write narrows the existing mode to 0600. A user name write leaves 0644.
    QCOMPARE(FileMode(ConfigFilePath()), tightened ? 0600 : 0644);
    // The value is stored either way.
    QCOMPARE(ReadConfigString(section, key, QString()), QString("x"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
