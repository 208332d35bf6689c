/*
 * Tests the Linux platform layer: the autostart desktop entry and reading a version marker out of
 * a program file. init gives each test a fresh temporary folder as XDG_CONFIG_HOME, so entries
 * land in autostart/VynShareTool.desktop under it and the test program files sit there too.
 * Autostart tests write an entry and compare the Exec value that Platform::AutoRunEntry reports.
 * They decode that value back with execProgram and run desktop-file-validate on the file. Version
 * tests write chosen bytes and compare what Platform::FileVersion reads from them.
 */
#include "AutoRun.h"
#include "FileVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestPlatformLayers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void autoRunEntryWrittenAndRemoved_data();
    void autoRunEntryWrittenAndRemoved();
    void autoRunEntryRefusesControlCharacters();
    void autoRunUsesRunningProgram();
    void autoRunErrorsIgnored();
    void fileVersion_data();
    void fileVersion();
    void fileVersionOfMissingFile();
    void fileVersionOfBuiltProgram();

private:
    // Each init replaces the folder, so the previous test's folder is deleted with its
    // QTemporaryDir.
    std::unique_ptr<QTemporaryDir> m_config;
};

void TestPlatformLayers::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    // This is set before every test, so no test writes into the real user configuration.
    qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
}

// Each row has a program path and the exact Exec value expected for it.
void TestPlatformLayers::autoRunEntryWrittenAndRemoved_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/vyn/VynShareTool" << "\"/opt/vyn/VynShareTool\"";
    QTest::newRow("blank") << "/opt/my tools/VynShareTool" << "\"/opt/my tools/VynShareTool\"";
    // The quote is escaped once for the quoted argument and then again as a string value: `"`
    // becomes `\"` and then `\\"`.
    QTest::newRow("quote and dollar") << "/opt/a\"b$c/VynShareTool" << "\"/opt/a\\\\\"b\\\\$c/VynShareTool\"";
    QTest::newRow("chinese") << "/opt/工具/VynShareTool" << "\"/opt/工具/VynShareTool\"";
    // A percent sign is doubled so that it is not read as a field code.
    QTest::newRow("percent") << "/opt/50%off/VynShareTool" << "\"/opt/50%%off/VynShareTool\"";
    QTest::newRow("field code look-alike") << "/opt/%f %u/VynShareTool" << "\"/opt/%%f %%u/VynShareTool\"";
    // Four backslashes in the file turn into two through the string escapes, and then into one
    // through the quoting.
    QTest::newRow("backslash") << "/opt/a\\b/VynShareTool" << "\"/opt/a\\\\\\\\b/VynShareTool\"";
    QTest::newRow("backtick") << "/opt/a`b/VynShareTool" << "\"/opt/a\\\\`b/VynShareTool\"";
    QTest::newRow("single quote, reserved") << "/opt/it's;#~|&<>()*?/VynShareTool"
                                           << "\"/opt/it's;#~|&<>()*?/VynShareTool\"";
    // Tab and line feed are written as the string escapes \t and \n.
    QTest::newRow("tab and line feed") << "/opt/a\tb\nc/VynShareTool" << "\"/opt/a\\tb\\nc/VynShareTool\"";
    QTest::newRow("everything") << "/opt/\"50%\" \\$HOME/Vyn" << "\"/opt/\\\\\"50%%\\\\\" \\\\\\\\\\\\$HOME/Vyn\"";
}

namespace {

// The program an Exec value of a desktop entry starts, read by the entry format's rules in
// their order: the escapes of a string value, the quoting of one argument, the field codes.
QString execProgram(const QString &value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // First pass, the string escapes. A lone backslash at the very end is kept as it is.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        const QChar next = value[++i];
        // known and meant run in parallel: the escape letter's index in known picks the character,
        // so s at index 1 gives a blank.
        const QString known = QStringLiteral("\\stnr");
        const QString meant = QStringLiteral("\\ \t\n\r");
        if (known.contains(next))
            unescaped += meant[known.indexOf(next)];
        else
            return QStringLiteral("<bad string escape>");
    }
    // Second pass: the whole value must be a single double-quoted argument.
    if (unescaped.size() < 2 || !unescaped.startsWith(QLatin1Char('"')) || !unescaped.endsWith(QLatin1Char('"')))
        return QStringLiteral("<not one quoted argument>");
    QString argument;
    for (qsizetype i = 1; i + 1 < unescaped.size(); ++i) {
        QChar c = unescaped[i];
        if (c == QLatin1Char('\\')) {
            c = unescaped[++i];
            if (!QStringLiteral("\"`$\\").contains(c) || i + 1 >= unescaped.size())
                return QStringLiteral("<bad quoting escape>");
        } else if (QStringLiteral("\"`$").contains(c)) {
            return QStringLiteral("<unescaped in quotes>");
        } else if (c == QLatin1Char('%')) {
            // Any character after % other than a second % is a field code such as %f, and so is
            // the closing quote.
            if (unescaped[++i] != QLatin1Char('%'))
                return QStringLiteral("<field code>");
        }
        argument += c;
    }
    return argument;
}

} // namespace

void TestPlatformLayers::autoRunEntryWrittenAndRemoved()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    const QString entry = m_config->filePath("autostart/VynShareTool.desktop");
    Platform::SetAutoRunEntry(true, program);
    QVERIFY(QFile::exists(entry));
    // The entry must hold the row's Exec value exactly.
    QCOMPARE(Platform::AutoRunEntry(), exec);
    QFile f(entry);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    // Decoding the expected Exec by the entry format's rules must give back the program path, so
    // the row's expectation is checked as well.
    QCOMPARE(execProgram(exec), program);
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(validate.waitForFinished(10000), "desktop-file-validate (Debian's desktop-file-utils) must be installed");
    // The test passes only with exit status 0 and no warnings on standard output; standard error
    // becomes the failure message.
    QVERIFY2(validate.exitCode() == 0 && validate.readAllStandardOutput().isEmpty(), validate.readAllStandardError());

    Platform::SetAutoRunEntry(false, program);
    QVERIFY(!QFile::exists(entry));
    QCOMPARE(Platform::AutoRunEntry(), QString());
    // A second disable, with no file left, must still do nothing harmful.
    Platform::SetAutoRunEntry(false, program); // nothing to remove: no error
    QVERIFY(!QFile::exists(entry));
}

// No desktop entry can hold such a path: none is written rather than a broken one.
void TestPlatformLayers::autoRunEntryRefusesControlCharacters()
{
    // \x01 is a control character.
    Platform::SetAutoRunEntry(true, QStringLiteral("/opt/a\x01b/VynShareTool"));
    QVERIFY(!QFile::exists(m_config->filePath("autostart/VynShareTool.desktop")));
    QCOMPARE(Platform::AutoRunEntry(), QString());
}

void TestPlatformLayers::autoRunUsesRunningProgram()
{
    // SetAutoRun takes the path of the running test program, quoted.
    SetAutoRun(true);
    QCOMPARE(Platform::AutoRunEntry(), "\"" + QCoreApplication::applicationFilePath() + "\"");
    SetAutoRun(false);
    QCOMPARE(Platform::AutoRunEntry(), QString());
}

void TestPlatformLayers::autoRunErrorsIgnored()
{
    // The configuration folder is a file: the entry cannot be written, and nothing raises.
    QFile blocker(m_config->filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // XDG_CONFIG_HOME now points at a plain file, so no autostart folder can be made under it.
    qputenv("XDG_CONFIG_HOME", blocker.fileName().toUtf8());
    SetAutoRun(true);
    QCOMPARE(Platform::AutoRunEntry(), QString());
    SetAutoRun(false);
}

void TestPlatformLayers::fileVersion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    // The length is passed explicitly so the NUL and the bytes after it are kept. "\x7f" is split
    // from "ELF" because E would otherwise be read as a hex digit.
    QTest::newRow("four parts") << QByteArray("\x7f" "ELF junk VYNVERSION:1.0.9.0\0more", 33) << "1.0.9.0";
    // A marker with no digits is skipped, and the next marker is read.
    QTest::newRow("bare marker first") << QByteArray("VYNVERSION:\0xx VYNVERSION:2.3.4.5\0", 35) << "2.3.4.5";
    // Missing parts are read as 0.
    QTest::newRow("short version padded") << QByteArray("VYNVERSION:2.3\0", 15) << "2.3.0.0";
    QTest::newRow("leading zeros") << QByteArray("VYNVERSION:01.002.0.7") << "1.2.0.7";
    QTest::newRow("no marker") << QByteArray("1.0.0.1 without marker") << "";
    QTest::newRow("five parts") << QByteArray("VYNVERSION:1.2.3.4.5") << "";
    // Parts above 65535 give no version at all.
    QTest::newRow("part above 16 bits") << QByteArray("VYNVERSION:70000.1.1.1") << "";
    QTest::newRow("empty file") << QByteArray() << "";
}

void TestPlatformLayers::fileVersion()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QFile f(m_config->filePath("VynShareTool"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QCOMPARE(Platform::FileVersion(f.fileName()), expected);
}

void TestPlatformLayers::fileVersionOfMissingFile()
{
    // A file that does not exist reads as an empty version.
    QCOMPARE(Platform::FileVersion(m_config->filePath("VynShareTool")), QString());
}

void TestPlatformLayers::fileVersionOfBuiltProgram()
{
    // VYN_BINARY_DIR and VYN_VERSION come from the build. The test is skipped until the program
    // exists.
    const QString program = QStringLiteral(VYN_BINARY_DIR "/Src/VynShareTool") + Platform::ExecutableSuffix();
    if (!QFile::exists(program))
        QSKIP("the program has not been built");
    QCOMPARE(Platform::FileVersion(program), QStringLiteral(VYN_VERSION));
}

QTEST_GUILESS_MAIN(TestPlatformLayers)
#include "tst_platform_layers.moc"
