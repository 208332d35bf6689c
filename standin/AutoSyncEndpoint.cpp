/*
 * Stands in for the timed stock upload on the local HTTP server. The constructor routes the upload
 * path to receive, which counts every request and checks it with Validate. A rejected request has
 * its reason recorded and gets a 400. An accepted one is recorded with its arrival time on the
 * endpoint's own clock, uploadReceived is emitted, and the answer follows the test's settings.
 * clear empties the records and the count but keeps the failure settings and the clock.
 */
#include "AutoSyncEndpoint.h"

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
    // Looks only among the direct children of the given object, and yields null for a null one.
    return standIn ? standIn->findChild<AutoSyncEndpoint *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void AutoSyncEndpoint::clear()
{
    m_uploads.clear();
    m_validationErrors.clear();
    m_requests = 0;
}

QString AutoSyncEndpoint::Validate(const HttpRequest &request, AutoSyncUpload &upload)
{
    // Reset first, so a rejected request leaves nothing of an earlier upload in the caller's
    // struct.
    upload = AutoSyncUpload();
    QByteArray data;
    const QString formError = UploadEndpoints::ValidateUploadForm(request, upload.operatorName, data);
    if (!formError.isEmpty())
        return formError;
    static const QList<UploadEndpoints::ItemForm> forms = {
        {QStringLiteral("timed"), ItemKeys(), {QStringLiteral("partno")}, {}}};
    return UploadEndpoints::ValidateItems(data, forms, upload.items);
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
    // Hanging wins over a failure status; in both cases the upload is already recorded and
    // signalled.
    if (m_hang)
        return HttpResponse::hanging();
    if (m_failStatus)
        return {m_failStatus, "text/plain; charset=utf-8", "failure on demand", false};
    return HttpResponse::json(R"({"success":true,"msg":""})");
}

} // namespace StandIn
