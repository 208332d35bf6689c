/*
 * Imitates the platform's batch upload and its result polling. upload validates the multipart
 * form, the compact JSON and each item against one known item form. It then stores the operator
 * and items and answers in the mode set by answerAtOnce, answerInBackground or answerRaw. In
 * background mode it files a Job under a key number; each poll advances that job by its step and
 * reports counts, and remove forgets it. Queued poll replies take precedence over job progress.
 * Each refused request is added to m_validationErrors and answered with success false.
 */
#include "UploadEndpoints.h"

#include "MultipartParser.h"

#include <rapidjson/document.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace StandIn {

QStringList ReceivedItem::keys() const
{
    QStringList out;
    for (const auto &p : pairs)
        out << p.first;
    return out;
}

QString ReceivedItem::value(const QString &key) const
{
    for (const auto &p : pairs)
        if (p.first == key)
            return p.second;
    return {};
}

bool ReceivedItem::has(const QString &key) const
{
    return keys().contains(key);
}

// The Excel source's item: the show types before the stock and price keys, and the flag
// that says which of them the item carries.
static const QStringList &excelItemKeys()
{
    // This order is the order keys must appear in an item, since checkItem refuses a key that
    // comes before one already seen.
    static const QStringList keys = {
        "shopno", "partno", "partname", "partnum", "partuniversalnum", "oeno", "partspec", "modename",
        "partuniversalmode", "brand", "area", "make", "standard", "unit", "stockshowtype", "issaling",
        "platpriceshowtype", "amount", "price", "money", "flagupdatepricetype", "circlepriceshowtype", "circleprice"};
    return keys;
}

// Empty when the keys of an Excel item agree with its flag.
static QString excelFlagError(const ReceivedItem &item)
{
    // Maps each flag to the price keys an item with it must carry, and the other two of the three
    // must be absent. Flag "1" needs price and forbids amount and money, and "-1" forbids all
    // three.
    static const QMap<QString, QStringList> carried = {{"-1", {}},
                                                       {"0", {"amount", "price", "money"}},
                                                       {"1", {"price"}},
                                                       {"2", {"amount"}}};
    const QString flag = item.value(QStringLiteral("flagupdatepricetype"));
    if (!carried.contains(flag))
        return QStringLiteral("unknown \"flagupdatepricetype\" \"%1\"").arg(flag);
    for (const char *key : {"amount", "price", "money"})
        if (item.has(QString::fromLatin1(key)) != carried[flag].contains(QString::fromLatin1(key)))
            return QStringLiteral("\"%1\" does not agree with \"flagupdatepricetype\" %2").arg(QString::fromLatin1(key), flag);
    return {};
}

const QList<UploadEndpoints::ItemForm> &UploadEndpoints::BatchItemForms()
{
    // Tried in this order when the first item picks a form. Each entry holds a label, the ordered
    // allowed keys, the keys every item needs and an optional extra check. "local" puts amount
    // before issaling and has no flag; "excel" adds the flag check.
    static const QList<ItemForm> forms = {
        {QStringLiteral("local"),
         {"shopno", "partno", "partname", "partnum", "partuniversalnum", "oeno", "partspec", "modename",
          "partuniversalmode", "brand", "area", "make", "standard", "unit", "stockshowtype", "amount", "issaling",
          "platpriceshowtype", "price", "money", "circlepriceshowtype", "circleprice"},
         {"shopno", "partno", "stockshowtype", "issaling", "platpriceshowtype", "price", "money",
          "circlepriceshowtype", "circleprice"},
         {}},
        {QStringLiteral("excel"), excelItemKeys(),
         {"shopno", "partno", "stockshowtype", "issaling", "platpriceshowtype", "flagupdatepricetype",
          "circlepriceshowtype", "circleprice"},
         excelFlagError},
    };
    return forms;
}

static QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

static QByteArray failure(const QString &msg)
{
    return json({{"success", false}, {"msg", msg}});
}

static QJsonArray partList(const QStringList &partNos)
{
    QJsonArray list;
    for (const QString &p : partNos)
        list.append(QJsonObject{{"partno", p}, {"msg", QStringLiteral("配件信息不完整")}});
    return list;
}

UploadEndpoints::UploadEndpoints(HttpServer &http, QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("UploadEndpoints"));
    http.route("/uploadtool/parts/batchUploadPartByTool", [this](const HttpRequest &r) { return upload(r); });
    http.route("/baselist/searchAsynResultNode", [this](const HttpRequest &r) { return poll(r); });
    http.route("/baselist/deleteAsynResultNode", [this](const HttpRequest &r) { return remove(r); });
}

UploadEndpoints *UploadEndpoints::of(QObject *standIn)
{
    // findChild with an empty name matches by type alone among direct children; a null standIn
    // gives null.
    return standIn ? standIn->findChild<UploadEndpoints *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void UploadEndpoints::answerAtOnce(const QStringList &refusedPartNos, bool withList)
{
    // Each answer mode replaces the previous one, and its settings stay until another mode is set.
    m_mode = Mode::AtOnce;
    m_refused = refusedPartNos;
    m_withList = withList;
}

void UploadEndpoints::answerInBackground(const QString &keyNo, const QStringList &refusedPartNos, int partsPerPoll)
{
    m_mode = Mode::Background;
    m_keyNo = keyNo;
    m_refused = refusedPartNos;
    // A negative partsPerPoll makes upload choose about a third of the items per poll; zero makes
    // the first poll finish the job.
    m_perPoll = partsPerPoll;
}

void UploadEndpoints::answerRaw(const QByteArray &body)
{
    m_mode = Mode::Raw;
    m_raw = body;
}

void UploadEndpoints::queuePollReplies(const QList<QByteArray> &bodies)
{
    for (const QByteArray &b : bodies)
        m_pollReplies.enqueue(b);
}

QString UploadEndpoints::Validate(const HttpRequest &request, QString &operatorName, QList<ReceivedItem> &items)
{
    return Validate(request, BatchItemForms(), operatorName, items);
}

// The platform reads a price as a number: plain or with an exponent, never NaN or infinity.
static bool isNumberText(const QString &text)
{
    // Accepts "12", "-3.5", "3,5" and "1E-5"; refuses "+1", ".5", "1e5" and "NaN".
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(?:[.,][0-9]+)?(?:E-?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

// Empty when the item keeps to `form`: known keys in the form's order, each once, every value
// a non-empty string, prices as numbers, the required keys there.
static QString checkItem(const rapidjson::Value &element, const UploadEndpoints::ItemForm &form, ReceivedItem &item)
{
    // Reset first; on failure item keeps only the pairs accepted before the broken key.
    item = ReceivedItem();
    int lastIndex = -1;
    for (const auto &m : element.GetObject()) {
        const QString key = QString::fromUtf8(m.name.GetString(), int(m.name.GetStringLength()));
        const int index = int(form.keys.indexOf(key));
        if (index < 0)
            return QStringLiteral("unknown key \"%1\"").arg(key);
        // A strictly growing index enforces the form's order and also refuses a key given twice.
        if (index <= lastIndex)
            return QStringLiteral("key \"%1\" out of order").arg(key);
        lastIndex = index;
        if (!m.value.IsString())
            return QStringLiteral("value of \"%1\" is not a string").arg(key);
        // An empty value is an error, because an item leaves out a key it has no value for.
        if (m.value.GetStringLength() == 0)
            return QStringLiteral("empty pair \"%1\" must be left out").arg(key);
        const QString value = QString::fromUtf8(m.value.GetString(), int(m.value.GetStringLength()));
        static const QStringList prices = {QStringLiteral("price"), QStringLiteral("money"),
                                           QStringLiteral("circleprice")};
        if (prices.contains(key) && !isNumberText(value))
            return QStringLiteral("value of \"%1\" is not a number: %2").arg(key, value);
        item.pairs.append({key, value});
    }
    for (const QString &key : form.required)
        if (!item.has(key))
            return QStringLiteral("an item without \"%1\"").arg(key);
    // Required keys are checked only after all pairs, and the form's own check, if any, runs last.
    return form.check ? form.check(item) : QString();
}

QString UploadEndpoints::Validate(const HttpRequest &request, const QList<ItemForm> &forms, QString &operatorName,
                                  QList<ReceivedItem> &items)
{
    items.clear();
    QByteArray data;
    // The form, the JSON text and the items are checked in this order, and the first failure is
    // returned.
    const QString formError = ValidateUploadForm(request, operatorName, data);
    if (!formError.isEmpty())
        return formError;
    const QString itemsError = ValidateItems(data, forms, items);
    if (!itemsError.isEmpty())
        return itemsError;
    // An empty array passes the item checks but is refused here.
    if (items.isEmpty())
        return QStringLiteral("\"data\" holds no item");
    return {};
}

QString UploadEndpoints::ValidateUploadForm(const HttpRequest &request, QString &operatorName, QByteArray &data)
{
    QList<FormField> fields;
    const QString formError = CheckForm(request.method, request.header("Content-Type"), request.body,
                                        {{QStringLiteral("operator"), FieldRule::Utf8Text},
                                         {QStringLiteral("data"), FieldRule::Utf8Text}},
                                        fields);
    if (!formError.isEmpty())
        return formError;
    // fields holds exactly operator then data, since CheckForm enforced the names and their order.
    operatorName = QString::fromUtf8(fields[0].value);
    if (operatorName.isEmpty())
        return QStringLiteral("empty operator");
    data = fields[1].value;
    return {};
}

QString UploadEndpoints::ValidateItems(const QByteArray &data, const QList<ItemForm> &forms, QList<ReceivedItem> &items)
{
    items.clear();
    // The byte format is checked before parsing, so only compact ASCII JSON reaches rapidjson.
    const QString jsonError = CheckCompactAsciiJson(data);
    if (!jsonError.isEmpty())
        return QStringLiteral("\"data\": ") + jsonError;
    rapidjson::Document doc;
    // kParseIterativeFlag parses without recursion, keeping deeply nested input off the call
    // stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(data.constData(), data.size());
    if (doc.HasParseError() || !doc.IsArray())
        return QStringLiteral("\"data\" is not a JSON array");
    const ItemForm *form = nullptr;
    for (const auto &element : doc.GetArray()) {
        if (!element.IsObject())
            return QStringLiteral("an element of \"data\" is not an object");
        ReceivedItem item;
        QString error;
        // Once the first item has chosen a form, every later item must fit that same form, so a
        // mix of local and excel items fails.
        if (form) {
            error = checkItem(element, *form, item);
        } else {
            // the first item decides the form; the error reported is that of a form that knows
            // all of the item's keys, if any does
            for (const ItemForm &f : forms) {
                const QString e = checkItem(element, f, item);
                if (e.isEmpty()) {
                    form = &f;
                    error.clear();
                    break;
                }
                // Keeps the first error, but a non-"unknown key" error replaces an "unknown key"
                // one. An item with flag "1" and no price is reported for its flag, not as unknown
                // to the local form.
                if (error.isEmpty() || (error.startsWith(QLatin1String("unknown key")) && !e.startsWith(QLatin1String("unknown key"))))
                    error = e;
            }
        }
        if (!error.isEmpty())
            return error;
        items.append(item);
    }
    return {};
}

QString UploadEndpoints::ValidateKeyRequest(const HttpRequest &request, QString &keyNo)
{
    QList<FormField> fields;
    const QString error = CheckForm(request.method, request.header("Content-Type"), request.body,
                                    {{QStringLiteral("keyno"), FieldRule::Utf8Text}}, fields);
    if (!error.isEmpty())
        return error;
    keyNo = QString::fromUtf8(fields[0].value);
    // An empty keyno passes CheckForm, since the value may be empty, but is refused here.
    return keyNo.isEmpty() ? QStringLiteral("empty keyno") : QString();
}

HttpResponse UploadEndpoints::upload(const HttpRequest &request)
{
    QString op;
    QList<ReceivedItem> items;
    const QString error = Validate(request, op, items);
    if (!error.isEmpty()) {
        m_validationErrors << error;
        return HttpResponse::json(failure(QStringLiteral("参数错误：") + error));
    }
    // Only a valid upload replaces the stored operator and items.
    m_operator = op;
    m_items = items;

    switch (m_mode) {
    case Mode::Raw:
        // Raw mode sends the configured bytes unchanged, labelled as JSON.
        return HttpResponse::json(m_raw);
    case Mode::AtOnce: {
        // Only items whose partno is in the refused list are named; with withList false,
        // resultPartsInfoList is JSON null instead of an array.
        QStringList refused;
        for (const ReceivedItem &i : items)
            if (m_refused.contains(i.value(QStringLiteral("partno"))))
                refused << i.value(QStringLiteral("partno"));
        const QJsonValue list = m_withList ? QJsonValue(partList(refused)) : QJsonValue(QJsonValue::Null);
        return HttpResponse::json(json({{"success", true},
                                        {"msg", ""},
                                        {"data", QJsonObject{{"result", "0"}, {"keyno", ""}, {"resultPartsInfoList", list}}}}));
    }
    case Mode::Background:
        break;
    }
    // Without a fixed key number each upload gets a new one, K1, K2 and so on, counting across
    // uploads.
    const QString key = m_keyNo.isEmpty() ? QStringLiteral("K%1").arg(++m_keyCounter) : m_keyNo;
    Job job;
    job.total = int(items.size());
    for (const ReceivedItem &i : items)
        if (m_refused.contains(i.value(QStringLiteral("partno"))))
            job.refused << i.value(QStringLiteral("partno"));
    // The default step is a third rounded up and at least one: 7 items give (7 + 2) / 3 = 3 per
    // poll, so polls report 3, 6 and then 7 done.
    job.perPoll = m_perPoll < 0 ? qMax(1, (job.total + 2) / 3) : m_perPoll;
    m_jobs.insert(key, job);
    return HttpResponse::json(json({{"success", true},
                                    {"msg", ""},
                                    {"data", QJsonObject{{"result", "0"}, {"keyno", key}, {"resultPartsInfoList", QJsonArray()}}}}));
}

HttpResponse UploadEndpoints::poll(const HttpRequest &request)
{
    QString key;
    const QString error = ValidateKeyRequest(request, key);
    if (!error.isEmpty()) {
        m_validationErrors << error;
        return HttpResponse::json(failure(QStringLiteral("参数错误：") + error));
    }
    // Every valid key is recorded, even when a queued reply or the not-found failure answers it.
    m_polled << key;
    if (!m_pollReplies.isEmpty())
        return HttpResponse::json(m_pollReplies.dequeue());
    if (!m_jobs.contains(key))
        return HttpResponse::json(failure(QStringLiteral("上传任务不存在")));

    Job &job = m_jobs[key];
    // done grows by perPoll and stops at total, so later polls repeat the final answer.
    job.done = job.perPoll <= 0 ? job.total : qMin(job.total, job.done + job.perPoll);
    // refused parts are met last, so the counts grow with the parts processed
    const int failed = qMax(0, job.done - (job.total - int(job.refused.size())));
    // With 7 items, 2 refused and 6 done, failed is max(0, 6 - 5) = 1, so execcountok is "5" and
    // execcountfail "1".
    QJsonObject data{{"execcountok", QString::number(job.done - failed)}, {"execcountfail", QString::number(failed)}};
    // resultcode is "0" while parts remain, "1" when all are done with none refused, and "2" when
    // done with refusals, with strlist naming them.
    if (job.done < job.total) {
        data.insert("resultcode", "0");
    } else if (job.refused.isEmpty()) {
        data.insert("resultcode", "1");
    } else {
        data.insert("resultcode", "2");
        data.insert("strlist", partList(job.refused));
    }
    return HttpResponse::json(json({{"success", true}, {"msg", ""}, {"data", data}}));
}

HttpResponse UploadEndpoints::remove(const HttpRequest &request)
{
    QString key;
    const QString error = ValidateKeyRequest(request, key);
    if (!error.isEmpty()) {
        m_validationErrors << error;
        return HttpResponse::json(failure(QStringLiteral("参数错误：") + error));
    }
    m_removed << key;
    // Removing an unknown key still answers success. Later polls of a removed key get the
    // not-found failure unless a queued reply answers first.
    m_jobs.remove(key);
    return HttpResponse::json(json({{"success", true}, {"msg", ""}}));
}

} // namespace StandIn
