/*
 * Checks, with Qt Test, the JSON helpers that write ASCII-only request text and read server
 * replies. The writing rows pin exact output: which characters are escaped, which pairs are
 * dropped from objects, and how doubles and decimal strings become number texts. The reading tests
 * feed raw reply bytes to ParseJson. They then check the ok flag, IsSuccessReply, and the
 * JsonValue accessors, which keep number text as written, read null as absent and refuse deep
 * nesting.
 */
#include "uJson.h"
#include "uPublicStruct.h"

#include <QLocale>
#include <QTest>

class TestJson : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function; without it the German default set in
    // floatTextUsesLocaleSeparator would stay for later rows and turn every decimal point into a
    // comma.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void asciiEscapes_data();
    void asciiEscapes();
    void objectsAndArrays();

    void floatText_data();
    void floatText();
    void floatTextUsesLocaleSeparator();
    void floatTextRefusesNonFinite_data();
    void floatTextRefusesNonFinite();
    void decimalText_data();
    void decimalText();

    void replyReading_data();
    void replyReading();
    void numbersKeepTheirText();
    void nesting_data();
    void nesting();
    void nullReadsAsAbsent();
};

void TestJson::asciiEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "AB-12" << R"("AB-12")";
    // The slash is escaped as well (\/), beside the quote and backslash.
    QTest::newRow("quote backslash slash") << R"(a"b\c/d)" << R"("a\"b\\c\/d")";
    QTest::newRow("one-letter escapes") << QString("\b\t\n\f\r") << R"("\b\t\n\f\r")";
    QTest::newRow("other control") << QString(QChar(1)) + QChar(0x1f) << R"("\u0001\u001F")";
    // The boundary of the ASCII output: U+007F is written as itself, while U+0080 and everything
    // above it, such as U+00E9, is escaped.
    QTest::newRow("127 stays, above is escaped") << QString(QChar(0x7f)) + QChar(0x80) + QChar(0xe9)
                                                 << QString("\"") + QChar(0x7f) + R"(\u0080\u00E9")";
    QTest::newRow("chinese upper-case hex") << QStringLiteral("配件") << R"("\u914D\u4EF6")";
    QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x98\x80") << R"("\uD83D\uDE00")";
}

void TestJson::asciiEscapes()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(JsonStringAscii(text), expected);
}

void TestJson::objectsAndArrays()
{
    // partname has an empty text and is left out of the written object, and b holds only an empty
    // pair, so it becomes {}.
    const JsonPairs a = {{"shopno", "S1"}, {"partno", "A 1"}, {"partname", ""}, {"price", "12.5"}};
    const JsonPairs b = {{"shopno", ""}};
    QCOMPARE(JsonArrayAscii({a, b}), QString(R"([{"shopno":"S1","partno":"A 1","price":"12.5"},{}])"));
    QCOMPARE(JsonArrayAscii({}), QString("[]"));
    // what we write parses back to the same texts
    bool ok = false;
    // The writer's escapes for non-ASCII text, quote, slash and backslash must come back unchanged
    // through ParseJson.
    const JsonValue parsed = ParseJson(JsonArrayAscii({{{"k", QStringLiteral("配\"/\\")}}}).toUtf8(), &ok);
    QVERIFY(ok);
    // items().value(0) gives a default value when the list is empty, so a failed parse fails the
    // comparison instead of indexing out of range.
    QCOMPARE(parsed.items().value(0).text("k"), QStringLiteral("配\"/\\"));
}

void TestJson::floatText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("12.5") << 12.5 << "12.5";
    QTest::newRow("3") << 3.0 << "3";
    QTest::newRow("0") << 0.0 << "0";
    // Negative zero is written as 0, never as -0.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("10 x 1.5") << 10 * 1.5 << "15";
    // FloatText rounds to 15 significant digits, so the binary error in 0.1+0.2 disappears, and
    // 1/3 shows exactly fifteen threes.
    QTest::newRow("0.1+0.2 rounds at 15 digits") << 0.1 + 0.2 << "0.3";
    QTest::newRow("1/3") << 1.0 / 3 << "0.333333333333333";
    QTest::newRow("negative") << -2.25 << "-2.25";
    // Fixed notation holds down to 1E-5. One step smaller switches to exponent form with an
    // upper-case E and no zero padding.
    QTest::newRow("smallest fixed") << 0.00001 << "0.00001";
    QTest::newRow("below fixed") << 0.000001 << "1E-6";
    QTest::newRow("15 integer digits") << 123456789012345.0 << "123456789012345";
    // Sixteen integer digits no longer fit 15 significant digits, so the value is rounded to
    // 1.23456789012346 and given the exponent E15.
    QTest::newRow("16 integer digits") << 1234567890123456.0 << "1.23456789012346E15";
    QTest::newRow("rounding carries") << 9.9999999999999999 << "10";
    // The product carries binary error in its last bits, but at 15 significant digits it prints as
    // the whole number 99999990.
    QTest::newRow("big money") << 99999.99 * 1000 << "99999990";
}

void TestJson::floatText()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FloatText(value), expected);
}

void TestJson::floatTextRefusesNonFinite_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("NaN") << qQNaN();
    QTest::newRow("infinity") << qInf();
    QTest::newRow("minus infinity") << -qInf();
    // 1e308 * 10 overflows to infinity when the program runs, so it is tested alongside the
    // literal infinities.
    QTest::newRow("overflowing product") << 1e308 * 10;
}

// The platform would take "NAN" or "INF" as a price: such a value never becomes a price text.
void TestJson::floatTextRefusesNonFinite()
{
    QFETCH(double, value);
    QVERIFY_THROWS_EXCEPTION(NotFiniteNumberError, FloatText(value));
    const auto item = [value] {
        // The lookup returns the bad value for any field name, so whichever value ItemPriceTexts
        // reads raises the error.
        return ItemPriceTexts("SalePrice1", 1, QString(), 0, 1, [value](const QString &) { return value; });
    };
    QVERIFY_THROWS_EXCEPTION(NotFiniteNumberError, item());
    try {
        // ForPartItem must wrap the bare error in an ActionError that names the part.
        // NotFiniteNumberError is caught first, so an error that escapes unwrapped fails with its
        // own message.
        ForPartItem("P-1", item);
        QFAIL("no error");
    } catch (const NotFiniteNumberError &) {
        QFAIL("the part is not named");
    } catch (const ActionError &e) {
        QCOMPARE(e.message(), QString("配件“P-1”的价格或金额超出范围，无法发布！"));
    }
}

void TestJson::floatTextUsesLocaleSeparator()
{
    // German uses a comma as the decimal separator. Both FloatText and DecimalText follow the
    // default locale, and neither adds a group separator: 1234,5, not 1.234,5.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(FloatText(1234.5), QString("1234,5"));
    QCOMPARE(DecimalText("1234.500000"), QString("1234,5"));
}

void TestJson::decimalText_data()
{
    QTest::addColumn<QString>("exact");
    QTest::addColumn<QString>("expected");
    QTest::newRow("12.500000") << "12.500000" << "12.5";
    QTest::newRow("3.000000") << "3.000000" << "3";
    QTest::newRow("zero") << "0.000000" << "0";
    // Trailing zeros and a bare point are dropped, and a negative zero becomes 0, matching
    // FloatText.
    QTest::newRow("negative zero") << "-0.000000" << "0";
    QTest::newRow("negative") << "-4.250000" << "-4.25";
    // A missing integer digit is supplied, and leading zeros are removed (007.10 gives 7.1).
    QTest::newRow("no integer digit") << ".5" << "0.5";
    QTest::newRow("leading zeros") << "007.10" << "7.1";
    // DecimalText works on the digits as text, so all 24 significant digits survive, more than a
    // double holds.
    QTest::newRow("beyond double precision") << "123456789012345678.123456" << "123456789012345678.123456";
    QTest::newRow("integer") << "42" << "42";
    // Empty input yields empty output rather than 0.
    QTest::newRow("empty") << "" << "";
}

void TestJson::decimalText()
{
    QFETCH(QString, exact);
    QFETCH(QString, expected);
    QCOMPARE(DecimalText(exact), expected);
}

void TestJson::replyReading_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("msg");
    // Blanks around the document are allowed.
    QTest::newRow("success true") << QByteArray(R"( {"success":true,"msg":"ok"} )") << true << true << "ok";
    // Only a JSON boolean true counts as success. The string "true" and the number 1 do not, yet
    // msg is still read.
    QTest::newRow("success as string") << QByteArray(R"({"success":"true","msg":"x"})") << true << false << "x";
    QTest::newRow("success 1") << QByteArray(R"({"success":1})") << true << false << "";
    QTest::newRow("success false") << QByteArray(R"({"success":false,"msg":"用户名错误"})") << true << false
                                   << QStringLiteral("用户名错误");
    QTest::newRow("no success") << QByteArray(R"({"msg":"m"})") << true << false << "m";
    // A top-level array parses but is not a success reply, and text("msg") on it is empty.
    QTest::newRow("array") << QByteArray(R"([{"success":true}])") << true << false << "";
    // Input that is not JSON gives ok false, and the accessors on the result still return empty
    // text.
    QTest::newRow("html") << QByteArray("<html>error</html>") << false << false << "";
    QTest::newRow("trailing garbage") << QByteArray(R"({"success":true} x)") << false << false << "";
    QTest::newRow("empty") << QByteArray() << false << false << "";
    // A UTF-8 byte-order mark before the document is skipped.
    QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{\"success\":true}") << true << true << "";
}

void TestJson::replyReading()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, parses);
    QFETCH(bool, success);
    QFETCH(QString, msg);
    bool ok = false;
    const JsonValue v = ParseJson(reply, &ok);
    QCOMPARE(ok, parses);
    QCOMPARE(IsSuccessReply(v), success);
    QCOMPARE(v.text("msg"), msg);
}

void TestJson::numbersKeepTheirText()
{
    bool ok = false;
    // c is beyond the 64-bit integer range, yet its digits come back unchanged, because numbers
    // keep their source text.
    const JsonValue v = ParseJson(R"({"a":1.50,"b":"1.50","c":12345678901234567890,"d":null,"e":{"x":[1,"y"]}})", &ok);
    QVERIFY(ok);
    QVERIFY(v.member("a")->isNumber());
    QVERIFY(v.member("b")->isString());
    QCOMPARE(v.text("a"), QString("1.50"));
    // jsonText writes a number bare and a string quoted, so 1.50 and "1.50" stay distinct.
    QCOMPARE(v.member("a")->jsonText(), QString("1.50"));
    QCOMPARE(v.member("b")->jsonText(), QString(R"("1.50")"));
    QCOMPARE(v.text("c"), QString("12345678901234567890"));
    QCOMPARE(v.text("missing"), QString());
    // Nested values are written back compactly, with their number and string members kept apart.
    QCOMPARE(v.member("e")->jsonText(), QString(R"({"x":[1,"y"]})"));
}

void TestJson::nesting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parses");
    // arrays(3) gives [[[]]].
    const auto arrays = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    // objects(3) gives {"a":{"a":{}}}: depth-1 wrappers, then {}, then depth-1 closing braces.
    const auto objects = [](int depth) {
        QByteArray t;
        for (int i = 0; i < depth - 1; ++i)
            t += "{\"a\":";
        return t + "{}" + QByteArray(depth - 1, '}');
    };
    // The limit is 512 levels, counted alike for arrays and objects, and one level more fails.
    QTest::newRow("512 arrays") << arrays(512) << true;
    QTest::newRow("513 arrays") << arrays(513) << false;
    QTest::newRow("512 objects") << objects(512) << true;
    QTest::newRow("513 objects") << objects(513) << false;
    // The limit holds at any position, not only at the top.
    QTest::newRow("deep inside a reply") << QByteArray("{\"success\":true,\"data\":") + arrays(600) + "}" << false;
    // a 32 KB reply of nothing but opening brackets, and far deeper ones
    QTest::newRow("32700 open brackets") << QByteArray(32700, '[') << false;
    // Inputs far past the limit, never closed, must still return with ok false.
    QTest::newRow("a million open brackets") << QByteArray(1000000, '[') << false;
    // Arrays and objects count toward the same depth: 200000 repeats give 400000 levels.
    QTest::newRow("a million mixed") << QByteArray("[{\"a\":").repeated(200000) << false;
    // 100001 sibling empty arrays sit at depth 2, so width is not limited, only depth.
    QTest::newRow("wide is fine") << "[" + QByteArray("[],").repeated(100000) + "[]]" << true;
}

void TestJson::nesting()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, parses);
    // ok starts opposite to the expected result, so the comparison proves that ParseJson set it.
    bool ok = !parses;
    const JsonValue v = ParseJson(text, &ok);
    QCOMPARE(ok, parses);
    // A failed parse yields an undefined value, never a partial tree.
    QCOMPARE(v.isDefined(), parses);
}

void TestJson::nullReadsAsAbsent()
{
    bool ok = false;
    const JsonValue v = ParseJson(R"({"shopno":null,"msg":null,"data":{"x":null,"y":"1"},"list":[null,"a"]})", &ok);
    QVERIFY(ok);
    // no reader ever sees the text "null"
    QCOMPARE(v.text("shopno"), QString());
    QCOMPARE(v.member("msg")->plainText(), QString());
    // plainText alone can't tell null from an empty string, but isNull can.
    QVERIFY(v.member("msg")->isNull());
    // where a value is required, null is none
    QVERIFY(!v.hasValue("shopno"));
    // valueOf returns nullptr for a null member just as for a missing one.
    QCOMPARE(v.valueOf("msg"), nullptr);
    QVERIFY(v.member("data")->hasValue("y"));
    QVERIFY(!v.member("data")->hasValue("x"));
    QVERIFY(!v.member("data")->hasValue("z"));
    // Inside an array a null stays an item, so positions are kept.
    QCOMPARE(v.member("list")->items().size(), 2);
    QCOMPARE(v.member("list")->items()[0].plainText(), QString());
    // a string that begins with U+FEFF keeps it
    QCOMPARE(ParseJson("[\"\xEF\xBB\xBFx\",\"\\uFEFFy\"]").jsonText(), QString("[\"") + QChar(0xFEFF) + "x\",\"" + QChar(0xFEFF) + "y\"]");
    // written back, null stays null
    QCOMPARE(v.member("list")->jsonText(), QString(R"([null,"a"])"));
    // A top-level null parses, but not as an object.
    QVERIFY(!ParseJson("null").isObject());
}

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
