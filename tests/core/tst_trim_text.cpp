/*
 * Data-driven checks of TrimText on QString and QByteArray. Each row's input must come back with
 * every character or byte at or below U+0020 cut from both ends, NUL and the other control codes
 * included. U+007F, non-ASCII blanks such as U+3000 and U+00A0, and everything between the first
 * and last kept character must stay. Each _data slot fills an in/out table, and its paired slot
 * fetches one row at a time and compares.
 */
#include "uPublicFunction.h"

#include <QTest>

// Trimming removes the characters up to the blank at both ends and nothing else.
class TestTrimText : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void bytes_data();
    void bytes();
};

void TestTrimText::text_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // A null input must give a result equal to a null text, not fail on having nothing to look at.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("nothing to trim") << "pw"
                                     << "pw";
    QTest::newRow("blanks at both ends") << "  pw  "
                                         << "pw";
    QTest::newRow("blank at the start") << " pw"
                                        << "pw";
    QTest::newRow("blank at the end") << "pw "
                                      << "pw";
    QTest::newRow("tab") << "\tpw\t"
                         << "pw";
    QTest::newRow("CR and LF") << "\r\npw\r\n"
                               << "pw";
    QTest::newRow("U+0001 and U+0008") << "\x01pw\x08"
                                       << "pw";
    QTest::newRow("U+000B, U+000C and U+001F") << "\x0B\x0Cpw\x1F"
                                               << "pw";
    // NUL is built from QChar(0) because a char literal would end the C string at its first \0.
    QTest::newRow("NUL") << QString(QChar(0)) + "pw" + QChar(0) << "pw";
    QTest::newRow("U+0021 stays") << "!pw!"
                                  << "!pw!";
    QTest::newRow("U+3000 stays") << QStringLiteral("\u3000pw\u3000") << QStringLiteral("\u3000pw\u3000");
    QTest::newRow("U+00A0 stays") << QStringLiteral("\u00A0pw\u00A0") << QStringLiteral("\u00A0pw\u00A0");
    QTest::newRow("U+2028 stays") << QStringLiteral("pw\u2028") << QStringLiteral("pw\u2028");
    QTest::newRow("U+0085 stays") << QStringLiteral("\u0085pw") << QStringLiteral("\u0085pw");
    QTest::newRow("U+007F stays") << "\x7Fpw\x7F"
                                  << "\x7Fpw\x7F";
    // Only the outer blanks go: the U+3000 they uncover stays, so trimming stops at the first
    // character above U+0020 rather than skipping every kind of whitespace.
    QTest::newRow("U+3000 behind a blank stays")
        << QStringLiteral(" \u3000pw\u3000 ") << QStringLiteral("\u3000pw\u3000");
    QTest::newRow("inside kept") << " p w\t\x01\r\nx "
                                 << "p w\t\x01\r\nx";
    QTest::newRow("all blank") << " \t\r\n\x01 "
                               << "";
    QTest::newRow("one blank") << " "
                               << "";
    // Both code units of the surrogate pair lie above U+0020, so only the trailing blank goes and
    // the pair is not split.
    QTest::newRow("surrogate pair stays") << QStringLiteral("\U0001F600 ") << QStringLiteral("\U0001F600");
}

void TestTrimText::text()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(TrimText(in), out);
}

void TestTrimText::bytes_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("JSON with blanks and line breaks") << QByteArray(" \r\n{\"a\":1}\r\n\t") << QByteArray("{\"a\":1}");
    QTest::newRow("control bytes") << QByteArray("\x01\x02{}\x1F\x0B") << QByteArray("{}");
    // The explicit length 4 keeps both NULs; a QByteArray made from the bare literal would stop at
    // the first \0.
    QTest::newRow("NUL") << QByteArray("\0{}\0", 4) << QByteArray("{}");
    // In UTF-8, U+3000 is three bytes, each above 0x20, so byte-wise trimming leaves all of them.
    QTest::newRow("U+3000 in UTF-8 stays")
        << QByteArray("\xE3\x80\x80{}\xE3\x80\x80") << QByteArray("\xE3\x80\x80{}\xE3\x80\x80");
    QTest::newRow("U+00A0 in UTF-8 stays") << QByteArray("\xC2\xA0{} ") << QByteArray("\xC2\xA0{}");
    QTest::newRow("byte 0xA0 stays") << QByteArray("\xA0{}\xA0") << QByteArray("\xA0{}\xA0");
    QTest::newRow("inside kept") << QByteArray(" [1, 2]\n[3] ") << QByteArray("[1, 2]\n[3]");
    // Input made only of bytes at or below 0x20 trims to an empty array.
    QTest::newRow("all blank") << QByteArray(" \r\n\t\x01") << QByteArray();
}

void TestTrimText::bytes()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(TrimText(in), out);
}

// Runs the slots under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestTrimText)
#include "tst_trim_text.moc"
