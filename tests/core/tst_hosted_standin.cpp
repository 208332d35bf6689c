#include "HostedFixture.h"
#include "uJson.h"
#include "uMultipart.h"
#include "uNetQuarnService.h"

#include <QTest>

// The stand-in's hosted service is as strict as the program must be: a request whose form
// differs from the expected one is refused with a reason.
class TestHostedStandIn : public QObject
{
    Q_OBJECT
private slots:
    void refusesWrongForms_data();
    void refusesWrongForms();
    void writeBackChangesTheState_data();
    void writeBackChangesTheState();
};

namespace
{

// A form built field by field: "*name=value" is UTF-8 / 8bit, "name=value" without charset.
TMultipartForm formOf(const QStringList &fields)
{
    TMultipartForm form;
    for (const QString &f : fields) {
        const bool utf8 = f.startsWith('*');
        // mid drops the star before splitting, and section(0, 0) keeps the text before the first
        // '=', so "*partno=QP" gives the name "partno".
        const QString name = f.mid(utf8 ? 1 : 0).section('=', 0, 0);
        // Everything after the first '=' is the value, so "stockno=" still sends the field with an
        // empty value.
        const QString value = f.section('=', 1);
        if (utf8)
            form.AddUtf8Field(name, value);
        else
            form.AddPlainField(name, value);
    }
    return form;
}

} // namespace

void TestHostedStandIn::refusesWrongForms_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("accepted");

    const QString page = "PartsInfo/findPageVynPartsInfo.do";
    // The trailing fields every page request ends with; rows put their criteria in front of them.
    const QStringList tail = {"stockno=", "compno=C01", "start=0", "limit=5"};
    // The only accepted page row: criteria as UTF-8, then the tail, with the account Q1001 in the
    // query matching the base URL's account.
    QTest::newRow("page as the window sends it")
        << page << "Q1001" << (QStringList{"*partno=QP", "*vynsyncstate=4"} + tail) << true;
    QTest::newRow("page without the account") << page << "" << tail << false;
    QTest::newRow("page for another account") << page << "Q2" << tail << false;
    QTest::newRow("criterion without charset") << page << "Q1001" << (QStringList{"partno=QP"} + tail) << false;
    QTest::newRow("criteria out of order")
        << page << "Q1001" << (QStringList{"*brand=a", "*partno=QP"} + tail) << false;
    QTest::newRow("universal mode without its blank")
        << page << "Q1001" << (QStringList{"*partuniversalmode=x"} + tail) << false;
    QTest::newRow("empty criterion sent") << page << "Q1001" << (QStringList{"*partno="} + tail) << false;
    QTest::newRow("limit missing") << page << "Q1001" << QStringList{"stockno=", "compno=C01", "start=0"} << false;
    QTest::newRow("start not a number") << page << "Q1001"
                                        << QStringList{"stockno=", "compno=C01", "start=x", "limit=5"} << false;
    QTest::newRow("stockno as UTF-8") << page << "Q1001" << QStringList{"*stockno=", "compno=C01", "start=0", "limit=5"}
                                      << false;
    // A vynsyncstate criterion of 5 is refused, unlike the 4 of the accepted row.
    QTest::newRow("state filter 5") << page << "Q1001" << (QStringList{"*vynsyncstate=5"} + tail) << false;
    QTest::newRow("warehouses as sent") << "Other/getStockInfo.do"
                                        << "Q1001" << QStringList{"*compno=C01"} << true;
    QTest::newRow("warehouses without charset") << "Other/getStockInfo.do"
                                                << "Q1001" << QStringList{"compno=C01"} << false;
    // The company list takes no fields, so even a well-formed one is refused.
    QTest::newRow("companies with a field") << "Company/getallcompany.do"
                                            << "Q1001" << QStringList{"*compno=C01"} << false;
    QTest::newRow("write-back fields swapped") << "PartsInfo/updateVynSyncState.do"
                                               << "Q1001" << QStringList{"vynsyncstate=1", "*partno=QP00001"} << false;
    QTest::newRow("write-back state as UTF-8") << "PartsInfo/updateVynSyncState.do"
                                               << "Q1001" << QStringList{"*partno=QP00001", "*vynsyncstate=1"} << false;
    QTest::newRow("login fields without charset")
        << "User/vynLoginSubmit.do"
        << "" << QStringList{"compno=Q1001", "username=demo", "password=demo123"} << false;
}

void TestHostedStandIn::refusesWrongForms()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QStringList, fields);
    QFETCH(bool, accepted);
    HostedFixture fx;
    // The query item is added only when the row has one, so "page without the account" sends no
    // quarnno at all rather than an empty one.
    const QString url = fx.hosted->accountBaseUrl("Q1001") + path + (query.isEmpty() ? QString() : "?quarnno=" + query);
    QByteArray reply;
    QString error;
    // A refusal still comes back as a reply body the call accepts, so this fails only when the
    // request itself cannot be made.
    QVERIFY2(PostMultipartForm(url, formOf(fields), reply, error), qPrintable(error));
    const JsonValue json = ParseJson(reply);
    if (accepted) {
        QVERIFY2(fx.hosted->validationErrors().isEmpty(), qPrintable(fx.hosted->validationErrors().join('|')));
        // A page request is answered with an array of parts and the other paths with a success
        // object, so either passes.
        QVERIFY(json.isArray() || IsSuccessReply(json));
    } else {
        QCOMPARE(fx.hosted->validationErrors().size(), 1);
        QVERIFY(!IsSuccessReply(json));
        QVERIFY(json.text("msg").startsWith(QStringLiteral("参数错误")));
    }
}

// A test may have the taken states answered otherwise; what arrives is judged as strictly.
void TestHostedStandIn::writeBackChangesTheState_data()
{
    QTest::addColumn<bool>("emptyReply");
    QTest::newRow("the usual reply") << false;
    QTest::newRow("taken states answered with an empty body") << true;
}

void TestHostedStandIn::writeBackChangesTheState()
{
    QFETCH(bool, emptyReply);
    HostedFixture fx;
    if (emptyReply)
        fx.hosted->answerTakenStatesWith(StandIn::HttpResponse::text(QByteArray()));
    const QString partNo = fx.hosted->parts()[0].partNo;
    const QString url = NetQuarn::AccountUrl(GlobalLoginUrl, NetQuarn::UpdateStatePath, "Q1001");
    QCOMPARE(fx.hosted->stateOf(partNo), 0);
    QByteArray reply;
    QString error;
    // A write-back with SyncTypeSyncAndShelfToUp must take the part from state 0 to 2.
    QVERIFY(PostMultipartForm(url, UpdateVynSyncStateForm(partNo, SyncTypeSyncAndShelfToUp), reply, error));
    QCOMPARE(fx.hosted->stateOf(partNo), 2);
    if (emptyReply)
        QCOMPARE(reply, QByteArray());
    else
        QVERIFY(IsSuccessReply(ParseJson(reply)));
    // an unknown part is refused
    QVERIFY(PostMultipartForm(url, UpdateVynSyncStateForm(" " + partNo, SyncTypeOnlySync), reply, error));
    QVERIFY(!IsSuccessReply(ParseJson(reply)));
    QVERIFY(ParseJson(reply).isObject());
    QCOMPARE(fx.hosted->stateOf(partNo), 2);
    // and so is a form the program must not send
    QVERIFY(PostMultipartForm(url, formOf({"vynsyncstate=1", "*partno=" + partNo}), reply, error));
    QVERIFY(ParseJson(reply).text("msg").startsWith(QStringLiteral("参数错误")));
    QCOMPARE(fx.hosted->validationErrors().size(), 1);
    QCOMPARE(fx.hosted->stateOf(partNo), 2);
}

QTEST_MAIN(TestHostedStandIn)
#include "tst_hosted_standin.moc"
