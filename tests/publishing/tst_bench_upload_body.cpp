/*
 * Benchmarks building the multipart upload body for 10,000 selected rows in two ways. One way goes
 * through BuildUploadItems, UploadPartItemsJson and TPartUploadRequest::Form. The other is a
 * hand-written build that appends the same bytes into one buffer. initTestCase first checks that
 * both give identical bytes, so the two benchmarks time the same output.
 */
#include "uBatchUpload.h"

#include <QTest>

// Building the upload body for 10,000 selected rows, against a plain string build of the same
// bytes.
class BenchUploadBody : public QObject
{
    Q_OBJECT

    QList<TSelectedPartRow> m_rows;
    // The rows are listed, the platform price is SalePrice1 at rate 1.5 and the circle price is
    // SalePrice2 at rate 1.2. plain() hard-codes the same fields, so the two must change together.
    const TSyncOptions m_options{1, 0, 1.5, "SalePrice1", 0, 1.2, "SalePrice2", 0};
    // A fixed boundary lets the two bodies be compared byte for byte.
    const QByteArray m_boundary = "--------Bench0123456789";

    QByteArray viaItems() const
    {
        const TPartUploadRequest request{QStringLiteral("张三"),
                                         UploadPartItemsJson(BuildUploadItems(m_rows, m_options, "S0001"))};
        return request.Form(m_boundary).body();
    }

    static void appendEscaped(QByteArray &out, const QString &text)
    {
        static const char hex[] = "0123456789ABCDEF";
        out += '"';
        for (const QChar c : text) {
            const ushort u = c.unicode();
            switch (u) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (u < 32 || u > 127) {
                    const char esc[6] = {'\\', 'u', hex[(u >> 12) & 15], hex[(u >> 8) & 15], hex[(u >> 4) & 15], hex[u & 15]};
                    out.append(esc, 6);
                } else {
                    out += char(u);
                }
            }
        }
        out += '"';
    }

    // The same bytes, appended straight into one buffer.
    QByteArray plain() const
    {
        QByteArray json;
        // Capacity of 420 bytes per row is reserved before the build starts.
        json.reserve(m_rows.size() * 420);
        json += '[';
        bool firstItem = true;
        for (const TSelectedPartRow &s : m_rows) {
            const TPartRow &r = s.Row;
            if (!firstItem)
                json += ',';
            firstItem = false;
            json += '{';
            bool first = true;
            // An empty value writes nothing, and commas go only between pairs actually written, so
            // absent fields leave no trace.
            auto pair = [&](const char *key, const QString &value) {
                if (value.isEmpty())
                    return;
                if (!first)
                    json += ',';
                first = false;
                json += '"';
                json += key;
                json += "\":";
                appendEscaped(json, value);
            };
            // For example, a SalePrice1 of "100.250000" at rate 1.5 gives a price of 150.375.
            const double price = r.SalePrice1.toDouble() * m_options.SyncPlatPriceRate;
            pair("shopno", "S0001");
            pair("partno", r.PartNo);
            pair("partname", r.PartName);
            pair("partnum", r.PartNum);
            pair("partuniversalnum", r.PartUniversalNum);
            pair("oeno", r.OENo);
            pair("partspec", r.PartSpec);
            pair("modename", r.ModeName);
            pair("partuniversalmode", r.PartUniversalMode);
            pair("brand", r.Brand);
            pair("area", r.Area);
            pair("make", r.Make);
            pair("standard", r.Standard);
            pair("unit", r.Unit);
            pair("stockshowtype", QString::number(m_options.SyncStockAmountType));
            pair("amount", DecimalText(r.StockAmount));
            pair("issaling", QString::number(m_options.SyncType));
            pair("platpriceshowtype", QString::number(m_options.SyncPlatPriceType));
            pair("price", FloatText(price));
            // Money is the rated price times the stock amount, matching the item built by
            // BuildUploadItems.
            pair("money", FloatText(price * r.StockAmount.toDouble()));
            pair("circlepriceshowtype", QString::number(m_options.SyncCirclePriceType));
            pair("circleprice", FloatText(r.SalePrice2.toDouble() * m_options.SyncCirclePriceRate));
            json += '}';
        }
        json += ']';
        // The body holds two form-data parts, operator and then data, each with the same headers,
        // and ends with the closing boundary followed by "--".
        const QByteArray head = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
        return "--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"operator\"\r\n" + head
               + QStringLiteral("张三").toUtf8() + "\r\n--" + m_boundary
               + "\r\nContent-Disposition: form-data; name=\"data\"\r\n" + head + json + "\r\n--" + m_boundary + "--\r\n";
    }

private slots:
    void initTestCase()
    {
        for (int i = 0; i < 10000; ++i) {
            TPartRow r;
            r.PartNo = QStringLiteral("BP-%1/%2").arg(i, 6, 10, QLatin1Char('0')).arg(i % 7);
            r.PartName = QStringLiteral("前刹车片（陶瓷）%1").arg(i % 13);
            r.PartNum = QStringLiteral("04465-%1").arg(i);
            r.OENo = QStringLiteral("OE%1").arg(i * 3);
            r.Brand = QStringLiteral("博世");
            r.ModeName = QStringLiteral("丰田 卡罗拉 2014-2018");
            r.Area = QStringLiteral("德国");
            r.Make = QStringLiteral("原厂");
            r.Unit = QStringLiteral("套");
            r.StockAmount = QStringLiteral("%1.500000").arg(i % 40);
            r.SalePrice1 = QStringLiteral("%1.250000").arg(100 + i % 300);
            // Every fifth row has no SalePrice2, which covers an empty circle price source.
            r.SalePrice2 = i % 5 ? QStringLiteral("%1.000000").arg(90 + i % 200) : QString();
            m_rows.append({i, r});
        }
        // Both builds must agree before any timing runs, otherwise the benchmarks would compare
        // different work.
        QCOMPARE(viaItems(), plain());
    }

    void buildBodyViaItems()
    {
        QByteArray body;
        QBENCHMARK {
            body = viaItems();
        }
        // This sanity check on size shows a full body was built: more than 300 bytes per row.
        QVERIFY(body.size() > 10000 * 300);
    }

    void buildBodyPlain()
    {
        QByteArray body;
        QBENCHMARK {
            body = plain();
        }
        QVERIFY(body.size() > 10000 * 300);
    }
};

QTEST_GUILESS_MAIN(BenchUploadBody)
#include "tst_bench_upload_body.moc"
