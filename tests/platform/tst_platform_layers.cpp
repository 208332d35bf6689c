#include "AutoRun.h"
#include "FileVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPlatformLayers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void autoRunEntryWrittenAndRemoved_data();
    void autoRunEntryWrittenAndRemoved();
    void autoRunUsesRunningProgram();
    void autoRunErrorsIgnored();
    void fileVersion_data();
    void fileVersion();
    void fileVersionOfMissingFile();
    void fileVersionOfBuiltProgram();

private:
    std::unique_ptr<QTemporaryDir> m_config;
};

void TestPlatformLayers::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
}

void TestPlatformLayers::autoRunEntryWrittenAndRemoved_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/vyn/VynShareTool" << "\"/opt/vyn/VynShareTool\"";
    QTest::newRow("blank") << "/opt/my tools/VynShareTool" << "\"/opt/my tools/VynShareTool\"";
    QTest::newRow("quote and dollar") << "/opt/a\"b$c/VynShareTool" << "\"/opt/a\\\\\"b\\\\$c/VynShareTool\"";
    QTest::newRow("chinese") << "/opt/工具/VynShareTool" << "\"/opt/工具/VynShareTool\"";
}

void TestPlatformLayers::autoRunEntryWrittenAndRemoved()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    const QString entry = m_config->filePath("autostart/VynShareTool.desktop");
    Platform::SetAutoRunEntry(true, program);
    QVERIFY(QFile::exists(entry));
    QCOMPARE(Platform::AutoRunEntry(), exec);
    QFile f(entry);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nType=Application\n"));

    Platform::SetAutoRunEntry(false, program);
    QVERIFY(!QFile::exists(entry));
    QCOMPARE(Platform::AutoRunEntry(), QString());
    Platform::SetAutoRunEntry(false, program); // nothing to remove: no error
    QVERIFY(!QFile::exists(entry));
}

void TestPlatformLayers::autoRunUsesRunningProgram()
{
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
    qputenv("XDG_CONFIG_HOME", blocker.fileName().toUtf8());
    SetAutoRun(true);
    QCOMPARE(Platform::AutoRunEntry(), QString());
    SetAutoRun(false);
}

void TestPlatformLayers::fileVersion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("four parts") << QByteArray("\x7f" "ELF junk VYNVERSION:1.0.9.0\0more", 33) << "1.0.9.0";
    QTest::newRow("bare marker first") << QByteArray("VYNVERSION:\0xx VYNVERSION:2.3.4.5\0", 35) << "2.3.4.5";
    QTest::newRow("short version padded") << QByteArray("VYNVERSION:2.3\0", 15) << "2.3.0.0";
    QTest::newRow("leading zeros") << QByteArray("VYNVERSION:01.002.0.7") << "1.2.0.7";
    QTest::newRow("no marker") << QByteArray("1.0.0.1 without marker") << "";
    QTest::newRow("five parts") << QByteArray("VYNVERSION:1.2.3.4.5") << "";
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
    QCOMPARE(Platform::FileVersion(m_config->filePath("VynShareTool")), QString());
}

void TestPlatformLayers::fileVersionOfBuiltProgram()
{
    const QString program = QStringLiteral(VYN_BINARY_DIR "/Src/VynShareTool") + Platform::ExecutableSuffix();
    if (!QFile::exists(program))
        QSKIP("the program has not been built");
    QCOMPARE(Platform::FileVersion(program), QStringLiteral(VYN_VERSION));
}

QTEST_GUILESS_MAIN(TestPlatformLayers)
#include "tst_platform_layers.moc"
