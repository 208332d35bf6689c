/*
 * Table-driven Qt tests hand-build HTTP requests and pass them to UploadEndpoints::Validate and
 * UploadEndpoints::ValidateKeyRequest, then check which rule each request breaks. Each _data
 * function builds multipart bodies from small lambdas and pairs each body with the start of the
 * error text it must produce. The matching test function wraps the method, one Content-Type header
 * and the body in a StandIn::HttpRequest and calls the validator. It then checks the returned
 * error: an empty rule means the request must pass, and an accepted request must also yield items,
 * or the key K1.
 */
#include "HttpServer.h"
#include "MultipartParser.h"
#include "UploadEndpoints.h"

#include <QTest>

using StandIn::UploadEndpoints;

// The stand-in reads every request as strictly as the platform; each broken rule is named.
class TestUploadWireRules : public QObject
{
    Q_OBJECT
private slots:
    // The stand-in reads an upload as strictly as the platform: each broken rule is named.
    void standInRefusesMalformedRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        // The test matches with startsWith, so a rule needs only the head of the message, and the
        // rows below cut long messages short.
        QTest::addColumn<QString>("rule"); // empty: accepted

        // The boundary is unquoted on purpose; the "quoted boundary" row shows that the same value
        // in quotes is refused.
        const QByteArray type = "multipart/form-data; boundary=b-1";
        // These part headers end with the blank line, so whatever part() appends after them is the
        // field's value.
        const QByteArray utf8 = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
        // The caller's headers must end in CRLF CRLF themselves; rows that need a different
        // Content-Disposition write the part by hand instead of calling this.
        const auto part = [](const QByteArray &name, const QByteArray &headers, const QByteArray &value) {
            return "Content-Disposition: form-data; name=\"" + name + "\"\r\n" + headers + value;
        };
        // For example, form({p}) gives "--b-1\r\n" + p + "\r\n--b-1--\r\n": a delimiter before
        // each part, a CRLF after it, and the closing delimiter last.
        const auto form = [](const QList<QByteArray> &parts) {
            QByteArray out;
            for (const QByteArray &p : parts)
                out += "--b-1\r\n" + p + "\r\n";
            return out + "--b-1--\r\n";
        };
        // The smallest item the validator accepts: the required keys only, in the order it
        // requires, all values strings.
        const QByteArray item = R"({"shopno":"S1","partno":"A","stockshowtype":"0","issaling":"0",)"
                                R"("platpriceshowtype":"0","price":"1","money":"1","circlepriceshowtype":"0",)"
                                R"("circleprice":"0"})";
        // Field order is operator first, then data, with operator fixed to "u", so rows built from
        // upload break only the JSON rules.
        const auto upload = [&](const QByteArray &data) {
            return form({part("operator", utf8, "u"), part("data", utf8, data)});
        };
        // The copy is needed because QByteArray::replace changes its object in place and item is
        // const; every occurrence of from is replaced, and the patterns used here each occur once
        // in item.
        const auto withItem = [&](const QByteArray &from, const QByteArray &to) {
            QByteArray i = item;
            return upload("[" + i.replace(from, to) + "]");
        };

        // Two items in one array are accepted, so the check does not stop after the first element.
        QTest::newRow("valid") << QByteArray("POST") << type << upload("[" + item + "," + item + "]") << "";
        QTest::newRow("every key, escapes")
            << QByteArray("POST") << type
            << withItem(R"("partno":"A",)",
                        "\"partno\":\"A\\/1\\\"\\\\\\t\\u0001\\u914D\","
                        R"("partname":"n","partnum":"1","partuniversalnum":"1",)"
                        R"("oeno":"1","partspec":"1","modename":"1","partuniversalmode":"1","brand":"1","area":"1",)"
                        R"("make":"1","standard":"1","unit":"1",)")
            << "";
        // Only the method differs from the valid row, so the method check is the one that fails.
        QTest::newRow("GET") << QByteArray("GET") << type << upload("[" + item + "]") << "method must be POST";
        QTest::newRow("quoted boundary") << QByteArray("POST") << QByteArray("multipart/form-data; boundary=\"b-1\"")
                                         << upload("[" + item + "]") << "Content-Type must be 'multipart/form-data";
        // The same two fields in the other order are refused, so the check is on order as well as
        // on names.
        QTest::newRow("fields swapped") << QByteArray("POST") << type
                                        << form({part("data", utf8, "[" + item + "]"), part("operator", utf8, "u")})
                                        << "fields must be exactly operator, data in this order";
        QTest::newRow("a third field") << QByteArray("POST") << type
                                       << form({part("operator", utf8, "u"), part("data", utf8, "[" + item + "]"),
                                                part("x", utf8, "1")})
                                       << "fields must be exactly operator, data in this order";
        // A body with only operator gets the same message as one with a field too many.
        QTest::newRow("data missing") << QByteArray("POST") << type << form({part("operator", utf8, "u")})
                                      << "fields must be exactly operator, data in this order";
        // The added filename attribute is enough to make the Content-Disposition line differ from
        // the exact one required.
        QTest::newRow("a file part") << QByteArray("POST") << type
                                     << form({part("operator", utf8, "u"),
                                              "Content-Disposition: form-data; name=\"data\"; filename=\"d.json\"\r\n" +
                                                  utf8 + "[" + item + "]"})
                                     << "field \"data\": Content-Disposition must be exactly";
        // Only the charset is left out, and the valid rows send UTF-8 in upper case, so the
        // lower-case spelling in the message does not show the case that is required.
        QTest::newRow("no charset")
            << QByteArray("POST") << type
            << form({part("operator", "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\n", "u"),
                     part("data", utf8, "[" + item + "]")})
            << "field \"operator\": Content-Type must be 'text/plain; charset=utf-8'";
        QTest::newRow("quoted-printable")
            << QByteArray("POST") << type
            << form({part("operator", utf8, "u"),
                     part("data",
                          "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
                          "quoted-printable\r\n\r\n",
                          "[" + item + "]")})
            << "field \"data\": Content-Transfer-Encoding must be '8bit'";
        // The extra header comes before the usual two, so the part still has a valid Content-Type
        // and transfer encoding.
        QTest::newRow("an extra header") << QByteArray("POST") << type
                                         << form({part("operator", "Content-Length: 1\r\n" + utf8, "u"),
                                                  part("data", utf8, "[" + item + "]")})
                                         << "field \"operator\": only Content-Disposition";
        // Text before the first delimiter is refused, even though everything after it is a valid
        // upload.
        QTest::newRow("a preamble") << QByteArray("POST") << type << "hello\r\n" + upload("[" + item + "]")
                                    << "body must begin with the boundary";
        QTest::newRow("empty operator") << QByteArray("POST") << type
                                        << form({part("operator", utf8, ""), part("data", utf8, "[" + item + "]")})
                                        << "empty operator";
        // A single space after the bracket makes the JSON not compact.
        QTest::newRow("padded JSON") << QByteArray("POST") << type << upload("[ " + item + "]")
                                     << "\"data\": JSON must be compact";
        // A raw line break is refused under the ASCII rule, not the compactness rule.
        QTest::newRow("a line break") << QByteArray("POST") << type << upload("[\n" + item + "]")
                                      << "\"data\": JSON must be ASCII only";
        QTest::newRow("non-ASCII") << QByteArray("POST") << type
                                   << withItem("\"A\"", "\"" + QStringLiteral("汽").toUtf8() + "\"")
                                   << "\"data\": JSON must be ASCII only";
        // Inside strings, "/" has to be written as "\/", as the accepted escape row does.
        QTest::newRow("slash unescaped") << QByteArray("POST") << type << withItem("\"A\"", "\"A/1\"")
                                         << "\"data\": \"/\" must be escaped";
        // The same escape with upper-case hex is accepted in the "every key, escapes" row.
        QTest::newRow("lower-case hex") << QByteArray("POST") << type << withItem("\"A\"", "\"\\u914d\"")
                                        << "\"data\": \\u needs four upper-case";
        QTest::newRow("escaped letter") << QByteArray("POST") << type << withItem("\"A\"", "\"\\u0041\"")
                                        << "\"data\": \\u0041 where the character";
        QTest::newRow("line feed as \\u") << QByteArray("POST") << type << withItem("\"A\"", "\"\\u000A\"")
                                          << "\"data\": \\u000A where the character";
        // An optional key with an empty value has to be left out rather than sent empty.
        QTest::newRow("empty pair") << QByteArray("POST") << type
                                    << withItem(R"("partno":"A",)", R"("partno":"A","partname":"",)")
                                    << "empty pair \"partname\" must be left out";
        // Each of the shown required keys is refused when missing; price and shopno are the two
        // tried.
        QTest::newRow("missing key") << QByteArray("POST") << type << withItem(R"("price":"1",)", "")
                                     << "an item without \"price\"";
        QTest::newRow("missing shop") << QByteArray("POST") << type << withItem(R"("shopno":"S1",)", "")
                                      << "an item without \"shopno\"";
        // Swapping two keys is reported by naming the key that came too late.
        QTest::newRow("key order") << QByteArray("POST") << type
                                   << withItem(R"("shopno":"S1","partno":"A")", R"("partno":"A","shopno":"S1")")
                                   << "key \"shopno\" out of order";
        // A bare JSON number is refused; numeric fields are sent as strings.
        QTest::newRow("number value") << QByteArray("POST") << type << withItem("\"price\":\"1\"", "\"price\":1")
                                      << "value of \"price\" is not a string";
        // NAN, INF and -INF are refused by name in price, money and circleprice.
        QTest::newRow("price NAN") << QByteArray("POST") << type << withItem("\"price\":\"1\"", "\"price\":\"NAN\"")
                                   << "value of \"price\" is not a number: NAN";
        QTest::newRow("money INF") << QByteArray("POST") << type << withItem("\"money\":\"1\"", "\"money\":\"INF\"")
                                   << "value of \"money\" is not a number: INF";
        QTest::newRow("circle price -INF")
            << QByteArray("POST") << type << withItem("\"circleprice\":\"0\"", "\"circleprice\":\"-INF\"")
            << "value of \"circleprice\" is not a number: -INF";
        // A trailing blank is enough to make the value not a number.
        QTest::newRow("price with a blank")
            << QByteArray("POST") << type << withItem("\"price\":\"1\"", "\"price\":\"1 \"")
            << "value of \"price\" is not a number";
        // A comma decimal separator and the exponent form are both accepted.
        QTest::newRow("prices as the program writes them")
            << QByteArray("POST") << type
            << withItem(R"("price":"1","money":"1")", R"("price":"-0,5","money":"1.23456789012346E15")") << "";
        QTest::newRow("unknown key") << QByteArray("POST") << type
                                     << withItem(R"("partno":"A",)", R"("partno":"A","colour":"red",)")
                                     << "unknown key \"colour\"";
        // A repeated key is reported as out of order, not as a duplicate.
        QTest::newRow("a key twice") << QByteArray("POST") << type
                                     << withItem(R"("partno":"A",)", R"("partno":"A","partno":"B",)")
                                     << "key \"partno\" out of order";
        // The same item without brackets is refused, so data has to be an array even when it holds
        // one item.
        QTest::newRow("an object") << QByteArray("POST") << type << upload(item) << "\"data\" is not a JSON array";
        QTest::newRow("no item") << QByteArray("POST") << type << upload("[]") << "\"data\" holds no item";
        QTest::newRow("a string item") << QByteArray("POST") << type << upload("[\"A\"]")
                                       << "an element of \"data\" is not an object";
    }
    // Each row runs against a fresh request and fresh output variables, so no row sees what an
    // earlier one returned.
    void standInRefusesMalformedRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, rule);
        StandIn::HttpRequest request;
        request.method = method;
        request.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
        request.body = body;
        QString op;
        QList<StandIn::ReceivedItem> items;
        // An empty QString means the request was accepted; on success op and items have been
        // filled.
        const QString error = UploadEndpoints::Validate(request, op, items);
        if (rule.isEmpty()) {
            QCOMPARE(error, QString());
            // An accepted row must also give at least one parsed item, not only an empty error.
            QVERIFY(!items.isEmpty());
        } else {
            // On a mismatch, the actual error is printed so that the rule which fired can be seen.
            QVERIFY2(error.startsWith(rule), qPrintable(error));
        }
    }

    void keyRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("rule");
        // The head has only the keyno Disposition line; each row adds its own headers, value and
        // closing delimiter, with boundary "b" to match the header set in keyRequests.
        const QByteArray head = "--b\r\nContent-Disposition: form-data; name=\"keyno\"\r\n";
        const QByteArray utf8 = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
        QTest::newRow("valid") << QByteArray("POST") << head + utf8 + "K1\r\n--b--\r\n"
                               << "";
        QTest::newRow("GET") << QByteArray("GET") << head + utf8 + "K1\r\n--b--\r\n"
                             << "method must be POST";
        // The value between the blank line and the CRLF before the closing delimiter is empty.
        QTest::newRow("empty key") << QByteArray("POST") << head + utf8 + "\r\n--b--\r\n"
                                   << "empty keyno";
        // This part breaks two rules, no charset and quoted-printable, and the expected text shows
        // that the Content-Type message is the one reported.
        QTest::newRow("quoted-printable")
            << QByteArray("POST")
            << head + "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nK1\r\n--b--\r\n"
            << "field \"keyno\": Content-Type must be";
        // The message names the field that came, "key", after the one that is expected.
        QTest::newRow("other name") << QByteArray("POST")
                                    << "--b\r\nContent-Disposition: form-data; name=\"key\"\r\n" + utf8 +
                                           "K1\r\n--b--\r\n"
                                    << "fields must be exactly keyno in this order, not key";
    }
    void keyRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(QString, rule);
        StandIn::HttpRequest request;
        request.method = method;
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("multipart/form-data; boundary=b")));
        request.body = body;
        QString key;
        const QString error = UploadEndpoints::ValidateKeyRequest(request, key);
        // Both cases are handled in one check, so a wrong acceptance or a wrong message always
        // prints the error.
        QVERIFY2(rule.isEmpty() ? error.isEmpty() : error.startsWith(rule), qPrintable(error));
        // K1 is the value each accepted row sends, so the key must come back without its CRLF.
        if (rule.isEmpty())
            QCOMPARE(key, QString("K1"));
    }
};

// The tests run without a GUI application object, since only sockets and parsing are used.
QTEST_GUILESS_MAIN(TestUploadWireRules)
#include "tst_upload_wire_rules.moc"
