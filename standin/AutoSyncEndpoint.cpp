#include "AutoSyncEndpoint.h"

#include "MultipartParser.h"

#include <rapidjson/document.h>

namespace StandIn
{

const QStringList &AutoSyncEndpoint::ItemKeys()
{
    static const QStringList keys = {
        "shopno", "partno", "stockshowtype",       "amount",     "issaling", "platpriceshowtype",
        "price",  "money",  "circlepriceshowtype", "circleprice"};
    return keys;
}

AutoSyncEndpoint::AutoSyncEndpoint(HttpServer &http, QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("AutoSyncEndpoint"));
    m_clock.start();
    http.route("/uploadtool/parts/autoSyncPartStockByTool", [this](const HttpRequest &r) { return receive(r); });
}

AutoSyncEndpoint *AutoSyncEndpoint::of(QObject *standIn)
{
    return standIn ? standIn->findChild<AutoSyncEndpoint *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void AutoSyncEndpoint::clear()
{
    m_uploads.clear();
    m_validationErrors.clear();
    m_requests = 0;
}

// Compact JSON: no white space outside strings, and ASCII only.
static QString compactAsciiProblem(const QByteArray &json)
{
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (uchar(c) >= 0x80)
            return QStringLiteral("\"data\" is not ASCII");
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            return QStringLiteral("\"data\" is not compact");
        }
    }
    return {};
}

QString AutoSyncEndpoint::Validate(const HttpRequest &request, AutoSyncUpload &upload)
{
    upload = AutoSyncUpload();
    if (request.method != "POST")
        return QStringLiteral("method %1 instead of POST").arg(QString::fromLatin1(request.method));
    const QByteArray contentType = request.header("Content-Type");
    if (!contentType.startsWith("multipart/form-data; boundary="))
        return QStringLiteral("Content-Type is not multipart/form-data with a boundary");
    const QList<FormField> fields = ParseMultipart(contentType, request.body);
    if (fields.size() != 2 || fields[0].name != QLatin1String("operator") || fields[1].name != QLatin1String("data"))
        return QStringLiteral("the fields are not exactly \"operator\" and \"data\"");
    for (const FormField &f : fields) {
        const QByteArray expected = "Content-Disposition: form-data; name=\"" + f.name.toUtf8() +
                                    "\"\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                                    "Content-Transfer-Encoding: 8bit";
        if (f.headers.trimmed() != expected)
            return QStringLiteral("field \"%1\" is not UTF-8 / 8bit text").arg(f.name);
    }
    upload.operatorName = QString::fromUtf8(fields[0].value);
    if (upload.operatorName.isEmpty())
        return QStringLiteral("empty operator");

    const QByteArray &data = fields[1].value;
    const QString form = compactAsciiProblem(data);
    if (!form.isEmpty())
        return form;
    rapidjson::Document doc;
    doc.Parse(data.constData(), data.size());
    if (doc.HasParseError() || !doc.IsArray())
        return QStringLiteral("\"data\" is not a JSON array");
    for (const auto &element : doc.GetArray()) {
        if (!element.IsObject())
            return QStringLiteral("an element of \"data\" is not an object");
        ReceivedItem item;
        int lastIndex = -1;
        for (const auto &m : element.GetObject()) {
            const QString key = QString::fromUtf8(m.name.GetString(), int(m.name.GetStringLength()));
            const int index = int(ItemKeys().indexOf(key));
            if (index < 0)
                return QStringLiteral("unknown key \"%1\"").arg(key);
            if (index <= lastIndex)
                return QStringLiteral("key \"%1\" out of order").arg(key);
            lastIndex = index;
            if (!m.value.IsString())
                return QStringLiteral("value of \"%1\" is not a string").arg(key);
            if (m.value.GetStringLength() == 0)
                return QStringLiteral("empty value of \"%1\"").arg(key);
            item.pairs.append({key, QString::fromUtf8(m.value.GetString(), int(m.value.GetStringLength()))});
        }
        if (item.value(QStringLiteral("partno")).isEmpty())
            return QStringLiteral("an item without \"partno\"");
        upload.items.append(item);
    }
    return {};
}

HttpResponse AutoSyncEndpoint::receive(const HttpRequest &request)
{
    ++m_requests;
    AutoSyncUpload upload;
    const QString error = Validate(request, upload);
    if (!error.isEmpty()) {
        m_validationErrors << error;
        return {400, "text/plain; charset=utf-8", error.toUtf8(), false};
    }
    upload.receivedMs = m_clock.elapsed();
    m_uploads.append(upload);
    emit uploadReceived();
    if (m_hang)
        return HttpResponse::hanging();
    if (m_failStatus)
        return {m_failStatus, "text/plain; charset=utf-8", "failure on demand", false};
    return HttpResponse::json(R"({"success":true,"msg":""})");
}

} // namespace StandIn
