/*
 * Checks how a parts-catalogue row becomes an upload item and how batches of items are turned into
 * a request, a reply decision and the database updates that follow. Each data-driven test pairs a
 * `_data` slot that fills a QTest table with a slot of the same name that fetches one row and
 * compares against it. An item is built from a row, the sync options and a shop number. Its
 * key/value pairs then go through the JSON writer, and the same key list is checked on every row.
 * The reply cases are numbered 1 to 7 by the decision row they must reach, and those numbers also
 * decide the expected action.
 */
#include "uBatchUpload.h"
#include "uUpLoadProgress.h"

#include <QTest>

// QTest::addColumn and QFETCH need both structs registered as metatypes; without these two lines
// the table columns below will not compile.
Q_DECLARE_METATYPE(TPartRow)
Q_DECLARE_METATYPE(TSyncOptions)

// Items, the request's wire form, the reply decisions and the write-back statements.
class TestUploadItems : public QObject
{
    Q_OBJECT

    static TPartRow row(const QString &partNo, const QString &stock, const QString &price1)
    {
        // Only the part number, stock and first sale price vary between rows; every other field
        // stays empty unless a test sets it.
        TPartRow r;
        r.PartNo = partNo;
        r.PartName = QStringLiteral("刹车片");
        r.StockAmount = stock;
        r.SalePrice1 = price1;
        return r;
    }

private slots:
    // Every row gives the expected array element without its surrounding brackets, so that the
    // JSON text stays readable in the table.
    void item_data()
    {
        QTest::addColumn<TPartRow>("row");
        QTest::addColumn<TSyncOptions>("options");
        QTest::addColumn<QString>("shopNo");
        QTest::addColumn<QString>("json");

        // Both option sets use the same price source "SalePrice1" and differ in their first field,
        // their rate and their circle price source. In these rows, issaling follows that first
        // field: "1" here and "0" for the next set.
        const TSyncOptions rate15{1, 0, 1.5, "SalePrice1", 0, 1.0, "SalePrice1", 0};
        // The circle price source is "SalePrice2", which is why only the row that sets SalePrice2
        // gets a non-zero circleprice under this set.
        const TSyncOptions rate1{0, 0, 1.0, "SalePrice1", 0, 1.0, "SalePrice2", 0};

        TPartRow full = row("A1", "4.000000", "10.000000");
        full.OENo = "OE/1";
        full.PartNum = "PN1";
        full.PartUniversalNum = "U1";
        full.Brand = "博世";
        full.ModeName = "桑塔纳";
        full.PartUniversalMode = "捷达";
        full.Area = "德国";
        full.PartSpec = "10*20";
        full.Standard = "GB";
        full.Make = "原厂";
        full.Unit = "个";
        // price = 10 × 1.5 = 15, money = price × stock = 15 × 4 = 60, and circleprice is the
        // unscaled SalePrice1, 10. The stock "4.000000" is sent as "4".
        QTest::newRow("price 10 x rate 1.5 x stock 4, every column")
            << full << rate15 << "S0001"
            << "{\"shopno\":\"S0001\",\"partno\":\"A1\",\"partname\":\"\\u5239\\u8F66\\u7247\",\"partnum\":\"PN1\","
               "\"partuniversalnum\":\"U1\",\"oeno\":\"OE\\/"
               "1\",\"partspec\":\"10*20\",\"modename\":\"\\u6851\\u5854\\u7EB3\","
               "\"partuniversalmode\":\"\\u6377\\u8FBE\",\"brand\":\"\\u535A\\u4E16\",\"area\":\"\\u5FB7\\u56FD\","
               "\"make\":\"\\u539F\\u5382\",\"standard\":\"GB\",\"unit\":\"\\u4E2A\",\"stockshowtype\":\"0\","
               "\"amount\":\"4\","
               "\"issaling\":\"1\",\"platpriceshowtype\":\"0\",\"price\":\"15\",\"money\":\"60\","
               "\"circlepriceshowtype\":\"0\","
               "\"circleprice\":\"10\"}";

        // An empty price gives 0 for price, money and circleprice. The empty optional columns
        // (partnum through unit) are left out of the JSON altogether.
        QTest::newRow("null price")
            << row("A2", "3.000000", "") << rate15 << "S0001"
            << "{\"shopno\":\"S0001\",\"partno\":\"A2\",\"partname\":\"\\u5239\\u8F66\\u7247\",\"stockshowtype\":\"0\","
               "\"amount\":\"3\",\"issaling\":\"1\",\"platpriceshowtype\":\"0\",\"price\":\"0\",\"money\":\"0\","
               "\"circlepriceshowtype\":\"0\",\"circleprice\":\"0\"}";

        // The trailing zeros are dropped: amount 12.500000 becomes "12.5" and money is 12.5 × 2 =
        // 25. The circle price "7.333333" is passed through as written.
        TPartRow frac = row("A3", "12.500000", "2.000000");
        frac.SalePrice2 = "7.333333";
        QTest::newRow("stock 12.500000, price 2, rate 1")
            << frac << rate1 << "S0001"
            << "{\"shopno\":\"S0001\",\"partno\":\"A3\",\"partname\":\"\\u5239\\u8F66\\u7247\",\"stockshowtype\":\"0\","
               "\"amount\":\"12.5\",\"issaling\":\"0\",\"platpriceshowtype\":\"0\",\"price\":\"2\",\"money\":\"25\","
               "\"circlepriceshowtype\":\"0\",\"circleprice\":\"7.333333\"}";

        // An empty shop number and an empty part name drop their keys, so the element starts at
        // "partno".
        TPartRow noName = row("A4", "1.000000", "5.500000");
        noName.PartName.clear();
        QTest::newRow("empty part name, empty shop")
            << noName << rate1 << ""
            << "{\"partno\":\"A4\",\"stockshowtype\":\"0\",\"amount\":\"1\",\"issaling\":\"0\",\"platpriceshowtype\":"
               "\"0\","
               "\"price\":\"5.5\",\"money\":\"5.5\",\"circlepriceshowtype\":\"0\",\"circleprice\":\"0\"}";

        // Only the stock display mode changes here: stockshowtype becomes "1", while amount and
        // money (6.25 × 2 = 12.5) are still sent.
        TSyncOptions hiddenStock = rate1;
        hiddenStock.SyncStockAmountType = 1;
        QTest::newRow("stock hidden still sends the stock")
            << row("A5", "6.250000", "2.000000") << hiddenStock << "S0001"
            << "{\"shopno\":\"S0001\",\"partno\":\"A5\",\"partname\":\"\\u5239\\u8F66\\u7247\",\"stockshowtype\":\"1\","
               "\"amount\":\"6.25\",\"issaling\":\"0\",\"platpriceshowtype\":\"0\",\"price\":\"2\",\"money\":\"12.5\","
               "\"circlepriceshowtype\":\"0\",\"circleprice\":\"0\"}";

        // Both price display fields set to 1 give price 0, money 0 and circleprice 0, even though
        // SalePrice1 is 9.
        QTest::newRow("prices hidden")
            << row("A6", "2.000000", "9.000000") << TSyncOptions{0, 1, 0, QString(), 1, 0, QString(), 0} << "S0001"
            << "{\"shopno\":\"S0001\",\"partno\":\"A6\",\"partname\":\"\\u5239\\u8F66\\u7247\",\"stockshowtype\":\"0\","
               "\"amount\":\"2\",\"issaling\":\"0\",\"platpriceshowtype\":\"1\",\"price\":\"0\",\"money\":\"0\","
               "\"circlepriceshowtype\":\"1\",\"circleprice\":\"0\"}";

        // An empty stock leaves out "amount" and forces money to 0, while price (3 × 1) is still
        // sent.
        QTest::newRow("null stock: no amount, money 0")
            << row("A7", "", "3.000000") << rate1 << "S0001"
            << "{\"shopno\":\"S0001\",\"partno\":\"A7\",\"partname\":\"\\u5239\\u8F66\\u7247\",\"stockshowtype\":\"0\","
               "\"issaling\":\"0\",\"platpriceshowtype\":\"0\",\"price\":\"3\",\"money\":\"0\","
               "\"circlepriceshowtype\":\"0\",\"circleprice\":\"0\"}";

        QTest::newRow("quote, backslash and control characters in a part number")
            << row("A\"8\\\t", "-1.500000", "0.1") << TSyncOptions{0, 0, 3, "SalePrice1", 0, 1, QString(), 0} << "S0001"
            << "{\"shopno\":\"S0001\",\"partno\":\"A\\\"8\\\\\\t\",\"partname\":\"\\u5239\\u8F66\\u7247\","
               "\"stockshowtype\":\"0\","
               "\"amount\":\"-1.5\",\"issaling\":\"0\",\"platpriceshowtype\":\"0\",\"price\":\"0.3\",\"money\":\"-0."
               "45\","
               "\"circlepriceshowtype\":\"0\",\"circleprice\":\"0\"}";
    }
    void item()
    {
        QFETCH(TPartRow, row);
        QFETCH(TSyncOptions, options);
        QFETCH(QString, shopNo);
        QFETCH(QString, json);
        // FromRow takes the row, the options and the shop number, and its pairs are what both the
        // JSON writer and the key check read.
        const TUploadPartItem item = TUploadPartItem::FromRow(row, options, shopNo);
        // UploadPartItemsJson wraps its elements in an array, so a single item must produce
        // exactly "[" + element + "]".
        QCOMPARE(UploadPartItemsJson({item}), QLatin1Char('[') + json + QLatin1Char(']'));
        // Pairs keep every key even when the JSON leaves out an empty value, so the key list must
        // match UploadPartItemKeys() in full and in order on every row.
        QStringList keys;
        for (const auto &p : item.Pairs)
            keys << p.first;
        QCOMPARE(keys, UploadPartItemKeys());
    }

    // The ticked rows arrive in an order different from their grid row numbers 9, 2 and 5, and the
    // build must sort them by that number.
    void rowsTickedBottomUpKeepGridOrder()
    {
        const TSyncOptions o{0, 0, 1, "SalePrice1", 0, 1, "SalePrice1", 0};
        const QList<TSelectedPartRow> ticked = {
            {9, row("C", "1", "1")}, {2, row("A", "1", "1")}, {5, row("B", "1", "1")}};
        QStringList partNos;
        // Pair 1 is the part number because "shopno" comes first; that holds here because the shop
        // "S1" is not empty.
        for (const TUploadPartItem &i : BuildUploadItems(ticked, o, "S1"))
            partNos << i.Pairs.at(1).second;
        // Sorting by grid row number 2, 5, 9 gives A, B, C, whatever order the rows were ticked
        // in.
        QCOMPARE(partNos, (QStringList{"A", "B", "C"}));
    }

    void requestWireForm()
    {
        const TPartUploadRequest request{QStringLiteral("张三"), QStringLiteral("[{\"partno\":\"A1\"}]")};
        // The boundary is passed in, so the body can be compared byte for byte.
        const TMultipartForm form = request.Form("Bnd-42");
        QCOMPARE(form.contentType(), QByteArray("multipart/form-data; boundary=Bnd-42"));
        // The operator part comes before the data part, each carries the same three headers, the
        // values are raw UTF-8, and the closing boundary ends with "--" and CRLF.
        const QByteArray expected = "--Bnd-42\r\n"
                                    "Content-Disposition: form-data; name=\"operator\"\r\n"
                                    "Content-Type: text/plain; charset=UTF-8\r\n"
                                    "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                                    QStringLiteral("张三").toUtf8() +
                                    "\r\n--Bnd-42\r\n"
                                    "Content-Disposition: form-data; name=\"data\"\r\n"
                                    "Content-Type: text/plain; charset=UTF-8\r\n"
                                    "Content-Transfer-Encoding: 8bit\r\n\r\n"
                                    "[{\"partno\":\"A1\"}]\r\n"
                                    "--Bnd-42--\r\n";
        QCOMPARE(form.body(), expected);
    }

    // The row column is the decision row the reply must reach; rows 1 to 5 are error boxes, 6
    // follows a key and 7 writes back. A failures value of -1 means the decision carries no list.
    void replyDecision_data()
    {
        QTest::addColumn<bool>("requestOk");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("keyNo");
        QTest::addColumn<int>("failures"); // -1: no list

        // Rows that show the generic error compare against UploadErrorText itself, so changing
        // that text does not break these cases.
        const QString err = UploadErrorText;
        // When the request itself failed, the body is ignored even if it reads as success. The box
        // shows the generic text, a newline and the transport error, trimmed of the spaces the
        // test call adds.
        QTest::newRow("1 request failed")
            << false << QByteArray("{\"success\":true}") << 1 << err + "\nConnection refused"
            << "" << -1;
        // Text that is not JSON, a top-level array and an object without "success" all stop at row
        // 2.
        QTest::newRow("2 not JSON") << true << QByteArray("<html>") << 2 << err << "" << -1;
        QTest::newRow("2 an array") << true << QByteArray("[{\"success\":true}]") << 2 << err << "" << -1;
        QTest::newRow("2 no success") << true << QByteArray("{\"msg\":\"x\"}") << 2 << err << "" << -1;
        // success false shows the platform's msg as given.
        QTest::newRow("3 refused with msg")
            << true << QByteArray("{\"success\":false,\"msg\":\"店铺未认证\"}") << 3 << "店铺未认证"
            << "" << -1;
        // success given as the string "true" is not taken as success: it is treated like a refusal
        // and shows msg, or the generic text when msg is absent.
        QTest::newRow("3 string true shows msg")
            << true << QByteArray("{\"success\":\"true\",\"msg\":\"m\",\"data\":{}}") << 3 << "m"
            << "" << -1;
        QTest::newRow("3 string true without msg")
            << true << QByteArray("{\"success\":\"true\"}") << 3 << err << "" << -1;
        // The surrounding spaces are tolerated, and an empty msg falls back to the generic text.
        QTest::newRow("3 empty msg") << true << QByteArray(" {\"success\":false,\"msg\":\"\"} ") << 3 << err << ""
                                     << -1;
        QTest::newRow("4 no data") << true << QByteArray("{\"success\":true}") << 4 << err << "" << -1;
        QTest::newRow("4 data not object")
            << true << QByteArray("{\"success\":true,\"data\":\"x\"}") << 4 << err << "" << -1;
        // Row 4 covers a successful reply whose data cannot be used: data missing or not an
        // object, or keyno missing.
        QTest::newRow("4 no keyno") << true
                                    << QByteArray(
                                           "{\"success\":true,\"data\":{\"result\":\"0\",\"resultPartsInfoList\":[]}}")
                                    << 4 << err << "" << -1;
        // result "1" ends at row 5 whether it is given as text or as a number, and even when a
        // keyno is present.
        QTest::newRow("5 result 1")
            << true
            << QByteArray("{\"success\":true,\"data\":{\"result\":\"1\",\"keyno\":\"\",\"resultPartsInfoList\":[]}}")
            << 5 << err << "" << -1;
        QTest::newRow("5 result number 1")
            << true
            << QByteArray("{\"success\":true,\"data\":{\"result\":1,\"keyno\":\"K\",\"resultPartsInfoList\":[]}}") << 5
            << err << "" << -1;
        // A non-empty keyno, as text or as a number (123 becomes "123"), takes row 6. A null
        // failure list does not matter there.
        QTest::newRow("6 keyno text")
            << true
            << QByteArray(
                   "{\"success\":true,\"data\":{\"result\":\"0\",\"keyno\":\"K1\",\"resultPartsInfoList\":null}}")
            << 6 << ""
            << "K1" << -1;
        QTest::newRow("6 keyno number")
            << true << QByteArray("{\"success\":true,\"data\":{\"result\":0,\"keyno\":123,\"resultPartsInfoList\":[]}}")
            << 6 << ""
            << "123" << -1;
        // An empty keyno leads to write-back, and the failure list is handed on with its single
        // entry.
        QTest::newRow("7 one refused") << true
                                       << QByteArray("{\"success\":true,\"data\":{\"result\":\"0\",\"keyno\":\"\","
                                                     "\"resultPartsInfoList\":[{\"partno\":\"A1\"}]}}")
                                       << 7 << ""
                                       << "" << 1;
        // Control bytes before and after the JSON are stripped before parsing.
        QTest::newRow("6 control bytes around the reply")
            << true
            << QByteArray("\x01\x1F\r\n{\"success\":true,\"data\":{\"result\":\"0\",\"keyno\":\"K2\","
                          "\"resultPartsInfoList\":[]}}\x0B\x01")
            << 6 << ""
            << "K2" << -1;
        // An empty array still counts as a list, so failures is 0 rather than -1.
        QTest::newRow("7 empty list")
            << true
            << QByteArray("{\"success\":true,\"data\":{\"result\":\"0\",\"keyno\":\"\",\"resultPartsInfoList\":[]}}")
            << 7 << ""
            << "" << 0;
        // a list that is there but neither an array nor empty names nothing: no write-back
        for (const QByteArray &list : {QByteArray("\"A1\""), QByteArray("{\"partno\":\"A1\"}"), QByteArray("1"),
                                       QByteArray("false"), QByteArray("true"), QByteArray("\" \"")})
            QTest::addRow("4 list %s", list.constData())
                << true
                << QByteArray("{\"success\":true,\"data\":{\"result\":\"0\",\"keyno\":\"\",\"resultPartsInfoList\":" +
                              list + "}}")
                << 4 << err << "" << -1;
        // Despite the "4" in its name, a null success is treated like a missing success and stops
        // at row 2.
        QTest::newRow("4 success null") << true << QByteArray("{\"success\":null,\"msg\":\"m\"}") << 2 << err << ""
                                        << -1;
        // A null result cannot be read, so the reply ends at row 4 and not at row 5 or later.
        QTest::newRow("4 result null")
            << true
            << QByteArray("{\"success\":true,\"data\":{\"result\":null,\"keyno\":\"\",\"resultPartsInfoList\":[]}}")
            << 4 << err << "" << -1;
        // An empty-text or null list still reaches write-back, but with no list at all (-1). A
        // null keyno counts as empty.
        QTest::newRow("7 list empty text")
            << true
            << QByteArray("{\"success\":true,\"data\":{\"result\":\"0\",\"keyno\":\"\",\"resultPartsInfoList\":\"\"}}")
            << 7 << ""
            << "" << -1;
        QTest::newRow("7 list null, keyno null")
            << true
            << QByteArray("{\"success\":true,\"data\":{\"result\":\"0\",\"keyno\":null,\"resultPartsInfoList\":null}}")
            << 7 << ""
            << "" << -1;
    }
    void replyDecision()
    {
        QFETCH(bool, requestOk);
        QFETCH(QByteArray, body);
        QFETCH(int, row);
        QFETCH(QString, boxText);
        QFETCH(QString, keyNo);
        QFETCH(int, failures);
        // The transport error is passed with surrounding spaces so that the trimming on row 1 is
        // exercised.
        const TUploadReplyDecision d = DecideUploadReply(requestOk, body, " Connection refused ");
        QCOMPARE(d.Row, row);
        QCOMPARE(d.BoxText, boxText);
        QCOMPARE(d.KeyNo, keyNo);
        // A non-array FailureList is mapped to -1 so that "no list" and "empty list" stay
        // distinct.
        QCOMPARE(d.FailureList.isArray() ? int(d.FailureList.items().size()) : -1, failures);
        using A = TUploadReplyDecision::Action;
        // The action follows from the row alone: 1 to 5 give ErrorBox, 6 gives FollowKey and 7
        // gives WriteBack.
        const A expected = row <= 5 ? A::ErrorBox : row == 6 ? A::FollowKey : A::WriteBack;
        QCOMPARE(d.Kind, expected);
    }

    void writeBackStatement_data()
    {
        QTest::addColumn<QString>("softType");
        QTest::addColumn<int>("syncType");
        QTest::addColumn<QString>("partNo");
        QTest::addColumn<QString>("statement");
        // The soft type picks the table and key column, and the sync type picks the state: 0
        // writes 1 and 1 writes 2.
        QTest::newRow("Quarn, only sync") << "0" << 0 << "A1"
                                          << "update partsinfo set VynSyncState = 1 where PartNo='A1'";
        QTest::newRow("Bossed, listed") << "1" << 1 << "B-2"
                                        << "update Kucshp_info set VynSyncState = 2 where Peij_No='B-2'";
        // Every apostrophe in the part number is doubled inside the SQL literal, so "''" becomes
        // "''''".
        QTest::newRow("SiHui, apostrophes") << "2" << 1 << "O'Neil''s"
                                            << "update tbInfoPart set VynSyncState = 2 where PartCode='O''Neil''''s'";
        // A soft type outside "0" to "2", or an empty one, yields an empty statement, so nothing
        // is written back.
        QTest::newRow("other soft type") << "3" << 1 << "A1"
                                         << "";
        QTest::newRow("empty soft type") << "" << 0 << "A1"
                                         << "";
    }
    void writeBackStatement()
    {
        QFETCH(QString, softType);
        QFETCH(int, syncType);
        QFETCH(QString, partNo);
        QFETCH(QString, statement);
        QCOMPARE(WriteBackStatement(TWriteBackTable::ForSoftType(softType), syncType, partNo), statement);
    }

    void summaryText()
    {
        // The three counts are joined with bare carriage returns, including one after the last
        // count.
        QCOMPARE(UploadSummaryText(3, 2, 1), QString("本次上传总数：3条，\r成功：2条，\r失败：1条\r"));
    }
};

QTEST_GUILESS_MAIN(TestUploadItems)
#include "tst_upload_items.moc"
