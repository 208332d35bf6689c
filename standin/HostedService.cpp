/*
 * Stands in for the hosted parts service on the local HTTP server. The constructor routes only the
 * address endpoint below the fixed path, sets up two companies and 3000 generated parts, and adds
 * the demo account; addAccount routes that account's five endpoints below its own path. Every
 * request runs through dispatch, which records it, answers with a queued or sticky reply the test
 * set, or else hands it to the endpoint's handler. Handlers check the multipart form against
 * ordered field rules with checkForm, record rule breaks in validationErrors, and read or change
 * the part list that every account shares.
 */
#include "HostedService.h"

#include "MultipartParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QUrl>

#include <cmath>

namespace StandIn
{

namespace
{

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

HttpResponse gbkJson(const QJsonObject &o)
{
    // The header names GBK; GB18030 writes every GBK character with the same bytes, so the Chinese
    // text in the reply arrives in GBK form.
    QStringEncoder gbk("GB18030");
    return {200, "application/json; charset=GBK", gbk.encode(QString::fromUtf8(json(o))), false};
}

// Each name is both the route suffix and the key for queued replies, sticky replies and received
// requests.
const QByteArray EpLoginUrl = "User/getLoginUrl.do";
const QByteArray EpLogin = "User/vynLoginSubmit.do";
const QByteArray EpCompanies = "Company/getallcompany.do";
const QByteArray EpStocks = "Other/getStockInfo.do";
const QByteArray EpPage = "PartsInfo/findPageVynPartsInfo.do";
const QByteArray EpUpdate = "PartsInfo/updateVynSyncState.do";

// How a field must arrive: its name, whether it is UTF-8 / 8bit text (else a field without
// charset), whether it must be there. The fields come in the order of the list.
struct HostedFieldRule {
    const char *name;
    bool utf8;
    bool required;
};

bool isUtf8Field(const FormField &f)
{
    // Headers are lowered first, so the match ignores case; both the UTF-8 content type and the
    // 8bit transfer encoding must be present.
    const QByteArray h = f.headers.toLower();
    return h.contains("content-type: text/plain; charset=utf-8") && h.contains("content-transfer-encoding: 8bit");
}

bool isPlainField(const FormField &f)
{
    // Any mention of "charset" in the part's headers makes the field not plain.
    return !f.headers.toLower().contains("charset");
}

// Empty when the form keeps the rules; the values by name in `values`.
QString checkForm(const HttpRequest &request, const QList<HostedFieldRule> &rules, QHash<QString, QString> &values)
{
    values.clear();
    if (request.method != "POST")
        return QStringLiteral("not a POST");
    const QByteArray contentType = request.header("Content-Type");
    if (!contentType.startsWith("multipart/form-data;") || !contentType.contains("boundary="))
        return QStringLiteral("not a multipart form");
    const QList<FormField> fields = ParseMultipart(contentType, request.body);
    // The boundary is taken as everything after "boundary=", trimmed, and the body must hold it as
    // the closing delimiter "--boundary--".
    if (!request.body.contains("--" + contentType.mid(contentType.indexOf("boundary=") + 9).trimmed() + "--"))
        return QStringLiteral("form without its closing boundary");
    // Fields are matched to rules in order: each field must match a rule after the one the
    // previous field matched, and only optional rules may be skipped on the way. E.g. with the
    // rules compno, username, password, all required, a form starting with username fails on
    // compno as "missing or out of order". A repeated field finds no later rule and is
    // "unexpected". An empty rule list accepts only a form without fields.
    int next = 0;
    for (const FormField &f : fields) {
        int at = next;
        while (at < rules.size() && f.name != QLatin1String(rules[at].name)) {
            if (rules[at].required)
                return QStringLiteral("field \"%1\" missing or out of order").arg(QLatin1String(rules[at].name));
            ++at;
        }
        if (at >= rules.size())
            return QStringLiteral("unexpected field \"%1\"").arg(f.name);
        const HostedFieldRule &rule = rules[at];
        if (rule.utf8 ? !isUtf8Field(f) : !isPlainField(f))
            return QStringLiteral("field \"%1\" has the wrong encoding").arg(f.name);
        values.insert(f.name, rule.utf8 ? QString::fromUtf8(f.value) : QString::fromLatin1(f.value));
        next = at + 1;
    }
    // Required rules after the last matched field must not be left out.
    for (int at = next; at < rules.size(); ++at)
        if (rules[at].required)
            return QStringLiteral("field \"%1\" missing").arg(QLatin1String(rules[at].name));
    return {};
}

// Captions for the states 0 to 3; any other state gets an empty caption.
QString captionOf(int state)
{
    switch (state) {
    case 0:
        return QStringLiteral("未同步");
    case 1:
        return QStringLiteral("未上架");
    case 2:
        return QStringLiteral("已上架");
    case 3:
        return QStringLiteral("已下架");
    default:
        return {};
    }
}

double round2(double v)
{
    // Rounds to two decimals, e.g. 27.2549 becomes 27.25.
    return std::round(v * 100.0) / 100.0;
}

} // namespace

HostedService::HostedService(HttpServer &http, QObject *parent) : QObject(parent), m_http(http)
{
    setObjectName(QStringLiteral("HostedService"));
    m_http.route(FixedPath + EpLoginUrl, [this](const HttpRequest &r) { return dispatch(EpLoginUrl, {}, r); });
    // findPage serves the first company's prices unscaled and raises the others' by a tenth.
    m_companies = {
        {QStringLiteral("C01"),
         QStringLiteral("总公司"),
         {{"K01", QStringLiteral("主仓库")}, {"K02", QStringLiteral("备件仓")}}},
        {QStringLiteral("C02"), QStringLiteral("城东分公司"), {{"K03", QStringLiteral("城东仓")}}},
    };
    generateParts(3000);
    addAccount(demoAccount());
}

HostedService *HostedService::of(QObject *standIn)
{
    return standIn ? standIn->findChild<HostedService *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

HostedAccount HostedService::demoAccount()
{
    return {QStringLiteral("Q1001"), QStringLiteral("demo"), QStringLiteral("demo123"), true, {}};
}

QString HostedService::fixedUrl() const
{
    return m_http.baseUrl() + QString::fromLatin1(FixedPath);
}

QString HostedService::accountBaseUrl(const QString &quarnNo) const
{
    return m_http.baseUrl() + QString::fromUtf8(accountPath(quarnNo, {}));
}

QByteArray HostedService::accountPath(const QString &quarnNo, const QByteArray &endpoint) const
{
    // E.g. account "Q1001" with endpoint "User/vynLoginSubmit.do" gives
    // "/hosted/a/Q1001/User/vynLoginSubmit.do". An empty endpoint leaves the trailing "/" that
    // accountBaseUrl relies on.
    return FixedPath + "a/" + QUrl::toPercentEncoding(quarnNo) + "/" + endpoint;
}

void HostedService::addAccount(const HostedAccount &account)
{
    // A second account with the same number replaces the first in the table.
    m_accounts.insert(account.quarnNo, account);
    // The endpoint and account number are captured by value, so each route dispatches with its own
    // endpoint and account.
    for (const QByteArray &ep : {EpLogin, EpCompanies, EpStocks, EpPage, EpUpdate})
        m_http.route(accountPath(account.quarnNo, ep),
                     [this, ep, q = account.quarnNo](const HttpRequest &r) { return dispatch(ep, q, r); });
}

void HostedService::generateParts(int count)
{
    static const char *const names[] = {"刹车片", "机油滤清器", "空气滤清器", "火花塞",
                                        "雨刮片", "正时皮带",   "减震器",     "水泵"};
    static const char *const brands[] = {"博世", "马勒", "曼牌", "NGK", "法雷奥"};
    static const char *const models[] = {"大众朗逸", "丰田卡罗拉", "本田思域", "日产轩逸"};
    static const char *const areas[] = {"上海", "广州", "德国", "日本"};
    static const char *const makes[] = {"原厂", "品牌", "副厂"};
    m_parts.clear();
    m_parts.reserve(count);
    // The values cycle with the index, so a test can predict any part. i = 0 gives "QP00001",
    // "PN-1000", "OE500000", unit "套", stocks K01 0, K02 0, K03 0.5, prices 20, 23.5, 27, 30.5, 34
    // and state 0. i = 1 gives "QP00002", unit "个", stocks 3, 1, 5.5 and prices starting at 21.25.
    // Prices repeat every 97 parts and states every 7.
    for (int i = 0; i < count; ++i) {
        HostedPart p;
        p.partNo = QStringLiteral("QP%1").arg(i + 1, 5, 10, QLatin1Char('0'));
        p.partName = QString::fromUtf8(names[i % 8]);
        p.partNum = QStringLiteral("PN-%1").arg(1000 + i * 7);
        p.partUniversalNum = QStringLiteral("UN-%1").arg(i % 50);
        p.oeNo = QStringLiteral("OE%1").arg(500000 + i * 13);
        p.partSpec = QStringLiteral("规格%1").arg(i % 6);
        p.modeName = QString::fromUtf8(models[i % 4]);
        p.partUniversalMode = QString::fromUtf8(models[(i + 1) % 4]);
        p.brand = QString::fromUtf8(brands[i % 5]);
        p.area = QString::fromUtf8(areas[i % 4]);
        p.make = QString::fromUtf8(makes[i % 3]);
        p.standard = QStringLiteral("GB%1").arg(i % 3);
        p.unit = i % 2 ? QStringLiteral("个") : QStringLiteral("套");
        p.stock.insert(QStringLiteral("K01"), (i * 3) % 40);
        p.stock.insert(QStringLiteral("K02"), i % 7);
        p.stock.insert(QStringLiteral("K03"), (i * 5) % 11 + 0.5);
        for (int k = 0; k < 5; ++k)
            p.prices[k] = round2(20.0 + (i % 97) * 1.25 + k * 3.5);
        static const int states[] = {0, 0, 1, 2, 0, 3, 1};
        p.state = states[i % 7];
        m_parts.append(p);
    }
}

int HostedService::stateOf(const QString &partNo) const
{
    // Linear scan; the first part with the number wins.
    for (const HostedPart &p : m_parts)
        if (p.partNo == partNo)
            return p.state;
    return -1;
}

void HostedService::queueReplies(const QByteArray &endpoint, const QList<std::optional<HttpResponse>> &replies)
{
    // Appended behind anything already queued for the endpoint.
    for (const auto &r : replies)
        m_queued[endpoint].enqueue(r);
}

void HostedService::failNext(const QByteArray &endpoint, const HttpResponse &response, int times)
{
    // A times of zero or less queues nothing.
    for (int i = 0; i < times; ++i)
        m_queued[endpoint].enqueue(response);
}

void HostedService::setReply(const QByteArray &endpoint, const HttpResponse &response)
{
    // Replaces any earlier sticky reply of the endpoint.
    m_sticky.insert(endpoint, response);
}

void HostedService::clearReplies()
{
    // Also drops the write-back reply, but keeps the received requests.
    m_queued.clear();
    m_sticky.clear();
    m_takenStateReply.reset();
}

QList<HttpRequest> HostedService::received(const QByteArray &endpoint) const
{
    QList<HttpRequest> out;
    // Requests for every account are kept in one list, in arrival order.
    for (const auto &r : m_received)
        if (r.first == endpoint)
            out << r.second;
    return out;
}

void HostedService::clearReceived()
{
    // Validation errors are cleared here too, while the replies set by the test stay.
    m_received.clear();
    m_validationErrors.clear();
}

HttpResponse HostedService::refuse(const QString &reason)
{
    // A refusal is still HTTP 200, carrying success false and the fixed prefix plus the reason,
    // which is also recorded.
    m_validationErrors << reason;
    return HttpResponse::json(json({{"success", false}, {"msg", QStringLiteral("参数错误：") + reason}}));
}

HttpResponse HostedService::dispatch(const QByteArray &endpoint, const QString &quarnNo, const HttpRequest &request)
{
    // Recorded before any override, so requests answered by a queued or sticky reply still show in
    // received.
    m_received.append({endpoint, request});
    auto queued = m_queued.find(endpoint);
    // A non-empty queue takes precedence over the sticky reply. An empty optional taken from it
    // skips the sticky reply as well and goes straight to the handler. Only once the queue is
    // drained does a sticky reply answer.
    if (queued != m_queued.end() && !queued->isEmpty()) {
        const std::optional<HttpResponse> next = queued->dequeue();
        if (next)
            return *next;
    } else if (m_sticky.contains(endpoint)) {
        return m_sticky.value(endpoint);
    }
    // The address endpoint belongs to no account, so it is answered before the account check. That
    // check refuses, e.g., a request under "/hosted/a/Q1001/" whose query has quarnno "Q1002".
    if (endpoint == EpLoginUrl)
        return getLoginUrl(request);
    // every account endpoint but the sign-in names its account in the query
    if (endpoint != EpLogin && QString::fromUtf8(request.queryItem("quarnno")) != quarnNo)
        return refuse(QStringLiteral("query key \"quarnno\" does not name this account"));
    if (endpoint == EpLogin)
        return loginSubmit(quarnNo, request);
    if (endpoint == EpCompanies)
        return companies(quarnNo, request);
    if (endpoint == EpStocks)
        return stocks(quarnNo, request);
    if (endpoint == EpPage)
        return findPage(quarnNo, request);
    return updateState(quarnNo, request);
}

HttpResponse HostedService::getLoginUrl(const HttpRequest &request)
{
    QHash<QString, QString> v;
    // The one plain, required field "quarnno". This reply is in GBK, errors included, so the
    // errors are recorded here rather than through refuse, which answers in UTF-8.
    const QString error = checkForm(request, {{"quarnno", false, true}}, v);
    if (!error.isEmpty()) {
        m_validationErrors << error;
        return gbkJson({{"success", false}, {"msg", QStringLiteral("参数错误：") + error}});
    }
    // Spaces around the account number are ignored.
    const auto it = m_accounts.find(v.value(QStringLiteral("quarnno")).trimmed());
    if (it == m_accounts.end())
        return gbkJson({{"success", false}, {"msg", QStringLiteral("Quarn账号不存在")}});
    if (!it->disabledReason.isEmpty())
        return gbkJson({{"success", false}, {"msg", it->disabledReason}, {"root", QJsonObject()}});
    QString url = accountBaseUrl(it->quarnNo);
    // Without the slash, the reply's address ends at the account number, e.g. "…/hosted/a/Q1001".
    if (!it->loginUrlWithSlash)
        url.chop(1);
    return gbkJson({{"success", true}, {"msg", ""}, {"root", QJsonObject{{"loginUrl", url}}}});
}

HttpResponse HostedService::loginSubmit(const QString &quarnNo, const HttpRequest &request)
{
    QHash<QString, QString> v;
    // Three UTF-8 fields in this order, all required; compno must equal the account number in the
    // path.
    const QString error =
        checkForm(request, {{"compno", true, true}, {"username", true, true}, {"password", true, true}}, v);
    if (!error.isEmpty())
        return refuse(error);
    const HostedAccount &a = m_accounts[quarnNo];
    // Wrong credentials still answer with top-level success true. The outcome is root.result: 1
    // with a message here, 0 below.
    if (v.value(QStringLiteral("compno")) != a.quarnNo || v.value(QStringLiteral("username")) != a.userName ||
        v.value(QStringLiteral("password")) != a.passWord)
        return HttpResponse::json(
            json({{"success", true},
                  {"msg", ""},
                  {"root", QJsonObject{{"result", 1}, {"msg", QStringLiteral("用户名或密码错误")}}}}));
    return HttpResponse::json(
        json({{"success", true}, {"msg", ""}, {"root", QJsonObject{{"result", 0}, {"msg", ""}}}}));
}

HttpResponse HostedService::companies(const QString &, const HttpRequest &request)
{
    QHash<QString, QString> v;
    // No fields are allowed, so any field is "unexpected".
    const QString error = checkForm(request, {}, v);
    if (!error.isEmpty())
        return refuse(error);
    QJsonArray list;
    for (const HostedCompany &c : m_companies)
        list.append(QJsonObject{{"compno", c.compNo}, {"compname", c.compName}});
    // This answer is a bare array, without the success and root wrapper.
    return HttpResponse::json(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

HttpResponse HostedService::stocks(const QString &, const HttpRequest &request)
{
    QHash<QString, QString> v;
    const QString error = checkForm(request, {{"compno", true, true}}, v);
    if (!error.isEmpty())
        return refuse(error);
    QJsonArray list;
    // An unknown company gives success true with an empty list.
    for (const HostedCompany &c : m_companies)
        if (c.compNo == v.value(QStringLiteral("compno")))
            for (const auto &s : c.stocks)
                list.append(QJsonObject{{"stockno", s.first}, {"stockname", s.second}});
    return HttpResponse::json(json({{"success", true}, {"msg", ""}, {"root", list}}));
}

HttpResponse HostedService::findPage(const QString &, const HttpRequest &request)
{
    static const char *const criteria[] = {
        "partno", "vynsyncstate", "partname", "partnum",  "partuniversalnum", "oeno", "modename", "partuniversalmode ",
        "brand",  "area",         "make",     "partspec", "standard"};
    // The text criteria are optional UTF-8 fields in the listed order, followed by four required
    // plain fields.
    QList<HostedFieldRule> rules;
    for (const char *c : criteria)
        rules.append({c, true, false});
    rules.append({"stockno", false, true});
    rules.append({"compno", false, true});
    rules.append({"start", false, true});
    rules.append({"limit", false, true});
    QHash<QString, QString> v;
    const QString error = checkForm(request, rules, v);
    if (!error.isEmpty())
        return refuse(error);
    // Every field that is sent must be non-empty except stockno, so an unused criterion must be
    // left out rather than sent blank.
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        if (it.key() != QLatin1String("stockno") && it.value().isEmpty())
            return refuse(QStringLiteral("empty field \"%1\"").arg(it.key()));

    bool startOk = false, limitOk = false;
    const qint64 start = v.value(QStringLiteral("start")).toLongLong(&startOk);
    const qint64 limit = v.value(QStringLiteral("limit")).toLongLong(&limitOk);
    // start is the zero-based index of the first row, and limit must be at least 1.
    if (!startOk || !limitOk || start < 0 || limit < 1)
        return refuse(QStringLiteral("\"start\" or \"limit\" is not a page"));

    const HostedCompany *company = nullptr;
    // If several companies had the number, the last would be taken.
    for (const HostedCompany &c : m_companies)
        if (c.compNo == v.value(QStringLiteral("compno")))
            company = &c;
    if (!company)
        return HttpResponse::json(json({{"success", false}, {"msg", QStringLiteral("价格来源不存在")}}));
    QStringList warehouses;
    for (const auto &s : company->stocks)
        warehouses << s.first;
    const QString stockNo = v.value(QStringLiteral("stockno"));
    // A blank stockno sums the stock of all the company's warehouses; otherwise the warehouse must
    // belong to the company. E.g. part QP00002 under C01 gives 3 + 1 = 4, or 1 with stockno K02.
    if (!stockNo.isEmpty()) {
        if (!warehouses.contains(stockNo))
            return HttpResponse::json(json({{"success", false}, {"msg", QStringLiteral("库存来源不存在")}}));
        warehouses = {stockNo};
    }

    int stateFilter = -1;
    if (v.contains(QStringLiteral("vynsyncstate"))) {
        bool ok = false;
        stateFilter = v.value(QStringLiteral("vynsyncstate")).toInt(&ok);
        // 0 to 3 select that state, and 4 selects parts in state 0 or 1.
        if (!ok || stateFilter < 0 || stateFilter > 4)
            return refuse(QStringLiteral("unknown \"vynsyncstate\""));
    }
    auto matches = [&](const HostedPart &p) {
        const QList<QPair<const char *, const QString *>> texts = {{"partno", &p.partNo},
                                                                   {"partname", &p.partName},
                                                                   {"partnum", &p.partNum},
                                                                   {"partuniversalnum", &p.partUniversalNum},
                                                                   {"oeno", &p.oeNo},
                                                                   {"modename", &p.modeName},
                                                                   {"partuniversalmode ", &p.partUniversalMode},
                                                                   {"brand", &p.brand},
                                                                   {"area", &p.area},
                                                                   {"make", &p.make},
                                                                   {"partspec", &p.partSpec},
                                                                   {"standard", &p.standard}};
        for (const auto &t : texts) {
            const QString wanted = v.value(QLatin1String(t.first));
            // Each given criterion must appear in its field as a substring, ignoring case, and all
            // of them must hold.
            if (!wanted.isEmpty() && !t.second->contains(wanted, Qt::CaseInsensitive))
                return false;
        }
        if (stateFilter == 4)
            return p.state == 0 || p.state == 1;
        return stateFilter < 0 || p.state == stateFilter;
    };

    // E.g. a base price of 23.5 is sent as 25.85 for the second company.
    const double priceFactor = company == &m_companies.first() ? 1.0 : 1.1;
    qint64 total = 0;
    QJsonArray root;
    for (const HostedPart &p : std::as_const(m_parts)) {
        if (!matches(p))
            continue;
        // total counts every match, but only matches with index start to start + limit − 1 are
        // returned. E.g. start 20 and limit 10 return rows 21 to 30, with the full count as total.
        // rowno is the one-based position among all matches.
        if (total >= start && total - start < limit) {
            double amount = 0;
            for (const QString &w : warehouses)
                amount += p.stock.value(w);
            QJsonObject prices;
            for (int k = 0; k < 5; ++k)
                prices.insert(QStringLiteral("saleprice%1").arg(k + 1), round2(p.prices[k] * priceFactor));
            root.append(QJsonObject{{"rowno", total + 1},
                                    {"partno", p.partNo},
                                    {"partname", p.partName},
                                    {"partnum", p.partNum},
                                    {"partuniversalnum", p.partUniversalNum},
                                    {"oeno", p.oeNo},
                                    {"partspec", p.partSpec},
                                    {"modename", p.modeName},
                                    {"partuniversalmode", p.partUniversalMode},
                                    {"brand", p.brand},
                                    {"area", p.area},
                                    {"make", p.make},
                                    {"standard", p.standard},
                                    {"unit", p.unit},
                                    {"stockamount", amount},
                                    {"partsInfoExpandPrice", prices},
                                    {"vynsyncstate", p.state},
                                    {"vynsyncstatedesc", captionOf(p.state)}});
        }
        ++total;
    }
    return HttpResponse::json(json({{"success", true}, {"msg", ""}, {"total", total}, {"root", root}}));
}

HttpResponse HostedService::updateState(const QString &, const HttpRequest &request)
{
    QHash<QString, QString> v;
    // partno is UTF-8 and vynsyncstate plain, both required; unlike the page filter, 4 is not
    // accepted here.
    const QString error = checkForm(request, {{"partno", true, true}, {"vynsyncstate", false, true}}, v);
    if (!error.isEmpty())
        return refuse(error);
    bool ok = false;
    const int state = v.value(QStringLiteral("vynsyncstate")).toInt(&ok);
    if (!ok || state < 0 || state > 3)
        return refuse(QStringLiteral("unknown \"vynsyncstate\""));
    for (HostedPart &p : m_parts) {
        if (p.partNo == v.value(QStringLiteral("partno"))) {
            // The state changes before the answer is chosen, so a write-back answered with the
            // test's reply still takes effect.
            p.state = state;
            if (m_takenStateReply)
                return *m_takenStateReply;
            return HttpResponse::json(json({{"success", true}, {"msg", ""}}));
        }
    }
    // For an unknown part number no state changes and the answer carries success false.
    return HttpResponse::json(json({{"success", false}, {"msg", QStringLiteral("配件不存在")}}));
}

} // namespace StandIn
