/*
 * Runs the manual part upload of the search windows. BatchSyncExecute asks for options and builds
 * one item per selected row in grid order. PostPartUpload sends the items and reads the reply
 * through DecideUploadReply's decision table, which chooses an error box, following a progress
 * key, or writing back at once. The write-back, AfterUploadPartCallBack, gives each row the
 * platform did not refuse the state syncType + 1. It writes the state to the source first, through
 * a TWriteSourceState callback or the SQL update that tableWriter builds from a TWriteBackTable,
 * and then shows it in the grid.
 */
#include "uBatchUpload.h"

#include "uDbConnection.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uSynchronousWait.h"
#include "uUpLoadProgress.h"

#include <QWidget>

#include <algorithm>
#include <memory>

// ---- items and request ------------------------------------------------------------------

static double numberOf(const QString &exactDecimal)
{
    // A stock or price that cannot be read is treated as 0 in the price calculation and does not
    // fail the item.
    return exactDecimal.trimmed().toDouble(); // empty (null) and unreadable text count 0
}

JsonPairs UploadPartDescriptionPairs(const TPartRow &row, const QString &shopNo)
{
    return {
        {QStringLiteral("shopno"), shopNo},
        {QStringLiteral("partno"), row.PartNo},
        {QStringLiteral("partname"), row.PartName},
        {QStringLiteral("partnum"), row.PartNum},
        {QStringLiteral("partuniversalnum"), row.PartUniversalNum},
        {QStringLiteral("oeno"), row.OENo},
        {QStringLiteral("partspec"), row.PartSpec},
        {QStringLiteral("modename"), row.ModeName},
        {QStringLiteral("partuniversalmode"), row.PartUniversalMode},
        {QStringLiteral("brand"), row.Brand},
        {QStringLiteral("area"), row.Area},
        {QStringLiteral("make"), row.Make},
        {QStringLiteral("standard"), row.Standard},
        {QStringLiteral("unit"), row.Unit},
    };
}

TUploadPartItem TUploadPartItem::FromRow(const TPartRow &row, const TSyncOptions &o, const QString &shopNo)
{
    // The price texts are computed from the numeric stock and from the row's value of whichever
    // price field each choice names.
    const TItemPriceTexts prices = ForPartItem(row.PartNo, [&] {
        return ItemPriceTexts(o.PlatPriceField, o.SyncPlatPriceRate, o.CirclePriceField, o.SyncCirclePriceRate,
                              numberOf(row.StockAmount),
                              [&row](const QString &field) { return numberOf(row.value(field)); });
    });

    TUploadPartItem item;
    item.Pairs = UploadPartDescriptionPairs(row, shopNo);
    // Appended after the description pairs, so every item starts with "shopno" through "unit", and
    // its stock and price keys follow in this order.
    item.Pairs += {
        {QStringLiteral("stockshowtype"), QString::number(o.SyncStockAmountType)},
        {QStringLiteral("amount"), DecimalText(row.StockAmount)},
        {QStringLiteral("issaling"), QString::number(o.SyncType)},
        {QStringLiteral("platpriceshowtype"), QString::number(o.SyncPlatPriceType)},
        {QStringLiteral("price"), prices.Price},
        {QStringLiteral("money"), prices.Money},
        {QStringLiteral("circlepriceshowtype"), QString::number(o.SyncCirclePriceType)},
        {QStringLiteral("circleprice"), prices.CirclePrice},
    };
    return item;
}

QString UploadPartItemsJson(const QList<TUploadPartItem> &items)
{
    QList<JsonPairs> objects;
    objects.reserve(items.size());
    for (const TUploadPartItem &item : items)
        objects.append(item.Pairs);
    return JsonArrayAscii(objects);
}

static QList<TSelectedPartRow> inGridOrder(QList<TSelectedPartRow> rows)
{
    // A stable sort keeps rows with the same GridRow in the order they were selected. For example,
    // rows 5, 2, 5' come out as 2, 5, 5'.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TSelectedPartRow &a, const TSelectedPartRow &b) { return a.GridRow < b.GridRow; });
    return rows;
}

QList<TUploadPartItem> BuildUploadItems(QList<TSelectedPartRow> rows, const TSyncOptions &options,
                                        const QString &shopNo)
{
    // The items follow grid order, whatever order the selection came in. This is the same order
    // the write-back walks.
    rows = inGridOrder(std::move(rows));
    QList<TUploadPartItem> items;
    items.reserve(rows.size());
    for (const TSelectedPartRow &r : rows)
        items.append(TUploadPartItem::FromRow(r.Row, options, shopNo));
    return items;
}

// ---- reply ------------------------------------------------------------------------------

TUploadReplyDecision DecideUploadReply(bool requestOk, const QByteArray &body, const QString &requestError)
{
    using Action = TUploadReplyDecision::Action;
    TUploadReplyDecision d;
    // Fills in the decision for an error row and returns a copy of it, so each failed check ends
    // the decision in one line.
    auto error = [&d](int row, const QString &text) {
        d.Row = row;
        d.Kind = Action::ErrorBox;
        d.BoxText = text;
        return d;
    };
    if (!requestOk)
        return error(1, RequestFailureText(UploadErrorText, requestError));

    const JsonValue reply = ParseJson(TrimText(body));
    // A reply that is not a JSON object, or that has no value for "success", is row 2. The next
    // check looks at what "success" says.
    if (!reply.isObject() || !reply.hasValue(QStringLiteral("success")))
        return error(2, UploadErrorText);
    if (!IsSuccessReply(reply)) {
        const QString msg = ReplyText(reply.member(QStringLiteral("msg")));
        return error(3, msg.isEmpty() ? UploadErrorText : msg);
    }
    const JsonValue *data = reply.member(QStringLiteral("data"));
    // The data object must carry all of result, keyno and resultPartsInfoList. If any is missing,
    // the reply is treated like an unreadable one (row 4).
    if (!data || !data->isObject() || !data->hasValue(QStringLiteral("result")) ||
        !data->has(QStringLiteral("keyno")) || !data->has(QStringLiteral("resultPartsInfoList")))
        return error(4, UploadErrorText);
    if (ReplyText(data->member(QStringLiteral("result"))) != QLatin1String("0"))
        return error(5, UploadErrorText);

    const QString keyNo = ReplyText(data->member(QStringLiteral("keyno")));
    // A non-empty key number means the platform is still processing, so the result is followed
    // through the key rather than written back now.
    if (!keyNo.isEmpty()) {
        d.Row = 6;
        d.Kind = Action::FollowKey;
        d.KeyNo = keyNo;
        return d;
    }
    // a list that is there but cannot be read names no refused part, so nothing is written back
    bool usable = true;
    const JsonValue list = FailureListOf(data->member(QStringLiteral("resultPartsInfoList")), usable);
    if (!usable)
        return error(4, UploadErrorText);
    d.Row = 7;
    d.Kind = Action::WriteBack;
    // The list may be undefined. The write-back then finds no refused part and writes every row.
    d.FailureList = list;
    return d;
}

TUploadReplyDecision PostPartUpload(const QList<TUploadPartItem> &items)
{
    const TPartUploadRequest request{GlobalUserName, UploadPartItemsJson(items)};
    QByteArray body;
    QString errorText;
    // The items go as a multipart form built by TPartUploadRequest, under the signed-in user's
    // name.
    const bool ok = PostMultipartForm(PlatformBaseUrl() + QStringLiteral("/uploadtool/parts/batchUploadPartByTool"),
                                      request.Form(), body, errorText);
    return DecideUploadReply(ok, body, errorText);
}

// ---- write-back -------------------------------------------------------------------------

TWriteBackTable TWriteBackTable::ForSoftType(const QString &softType)
{
    if (softType == SoftType::LocalQuarn)
        return {QStringLiteral("partsinfo"), QStringLiteral("PartNo")};
    if (softType == SoftType::Bossed)
        return {QStringLiteral("Kucshp_info"), QStringLiteral("Peij_No")};
    if (softType == SoftType::SiHui)
        return {QStringLiteral("tbInfoPart"), QStringLiteral("PartCode")};
    // An unknown soft type gives an empty table, so the write-back changes only the grid.
    return {};
}

QString WriteBackStatement(const TWriteBackTable &table, int syncType, const QString &partNo)
{
    if (table.isEmpty())
        return {};
    QString quoted = partNo;
    // Doubles each single quote so that the part number stays inside the SQL literal. For example,
    // O'R becomes 'O''R'.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("update ") + table.Table + QStringLiteral(" set VynSyncState = ") +
           QString::number(syncType + 1) + QStringLiteral(" where ") + table.KeyColumn + QStringLiteral("='") + quoted +
           QLatin1Char('\'');
}

static bool namedInFailureList(const JsonValue &list, const QString &partNo)
{
    // A failure list that is not an array names no part, so every selected row counts as accepted.
    if (!list.isArray())
        return false;
    for (const JsonValue &element : list.items()) {
        if (!element.isObject())
            continue;
        const JsonValue *p = element.member(QStringLiteral("partno"));
        // List elements that are not objects, and null or missing part numbers, never match a row.
        if (p && p->type() != JsonValue::Type::Null && p->plainText() == partNo)
            return true;
    }
    return false;
}

void AfterUploadPartCallBack(const QList<TSelectedPartRow> &selected, const JsonValue &aJsonArray, int syncType,
                             const TWriteSourceState &writeSource, const TRowStateChanged &onRowStateChanged)
{
    const int state = syncType + 1;
    // Operation type 0 shows the "not listed" caption. Any other type shows "listed".
    const QString desc =
        syncType == 0 ? SyncState::caption(SyncState::NotListed) : SyncState::caption(SyncState::Listed);
    for (const TSelectedPartRow &r : inGridOrder(selected)) {
        if (namedInFailureList(aJsonArray, r.Row.PartNo))
            continue;
        // An exception from writeSource leaves this loop. Rows already handled keep their new
        // state, and the rest are not touched.
        if (writeSource && !writeSource(r, syncType))
            continue;
        // The grid changes only after the source took the state, so the grid never shows a state
        // the source lacks.
        if (onRowStateChanged)
            onRowStateChanged(r.GridRow, state, desc);
    }
}

static TWriteSourceState tableWriter(const TWriteBackTable &table, TDbConnection *connection)
{
    // Captures the table by value and the connection as a raw pointer. The connection must outlive
    // the write-back.
    return [table, connection](const TSelectedPartRow &r, int syncType) {
        const QString statement = WriteBackStatement(table, syncType, r.Row.PartNo);
        // An empty table builds no statement, so no connection is needed. Such a row counts as
        // written.
        if (!statement.isEmpty()) {
            if (!connection)
                throw ActionError(QStringLiteral("没有数据库连接"));
            // A failing statement is not caught here, so it ends the write-back in the caller's
            // loop.
            connection->Execute(statement);
        }
        return true;
    };
}

void AfterUploadPartCallBack(const QList<TSelectedPartRow> &selected, const JsonValue &aJsonArray, int syncType,
                             const TWriteBackTable &table, TDbConnection *connection,
                             const TRowStateChanged &onRowStateChanged)
{
    AfterUploadPartCallBack(selected, aJsonArray, syncType, tableWriter(table, connection), onRowStateChanged);
}

// ---- the command ------------------------------------------------------------------------

void BatchSyncExecute(QWidget *owner, const QList<TSelectedPartRow> &selected, const TWriteBackTable &table,
                      TDbConnection *connection, const TRowStateChanged &onRowStateChanged)
{
    BatchSyncExecute(owner, selected, tableWriter(table, connection), onRowStateChanged);
}

void BatchSyncExecute(QWidget *owner, const QList<TSelectedPartRow> &selected, const TWriteSourceState &writeSource,
                      const TRowStateChanged &onRowStateChanged)
{
    using Action = TUploadReplyDecision::Action;
    // Opened outside the handler's edge: an error of the write-back is shown before the program
    // may end.
    const TOutcomeWriteBack writeBack;
    // Everything below runs inside the handler, which reports the errors thrown in it. The
    // write-back outcome object above lives beyond this call.
    RunHandler([&] {
        if (selected.isEmpty())
            Msg::WarningAbort(QStringLiteral("请选择要同步的记录！"));

        const std::unique_ptr<TFrmDataSyncConfig> config(new TFrmDataSyncConfig(owner));
        // Cancelling the dialog ends the command without sending anything.
        if (config->exec() != QDialog::Accepted)
            return;
        const TSyncOptions options = config->SyncOptions();
        // Sorted once here, so the items and the write-back use the same order. n counts the rows
        // sent, and the summary and the progress lookup use it.
        const QList<TSelectedPartRow> rows = inGridOrder(selected);
        const int n = int(rows.size());

        // Once sent, the platform may hold the parts: the upload, its processing and the
        // write-back run to their end, and the dealer sees how it ended.
        const TUnleavableWaits sent;
        const TUploadReplyDecision d = PostPartUpload(BuildUploadItems(rows, options, GlobalShopNo));
        switch (d.Kind) {
        case Action::ErrorBox:
            Msg::Box(Msg::CaptionHint, d.BoxText, Msg::Icon::Warning);
            return;
        case Action::FollowKey: {
            JsonValue failures;
            // The rows are written back only when the follow-up by key returns true. The failures
            // it fills in name the refused parts.
            if (AfterUploadPartSearchResult(d.KeyNo, n, failures))
                AfterUploadPartCallBack(rows, failures, options.SyncType, writeSource, onRowStateChanged);
            return;
        }
        case Action::WriteBack: {
            OutcomeKnown();
            // A failure list that is not an array counts as no refusals. For example, 10 rows sent
            // with 3 refused give the summary 10, 7, 3.
            const int k = d.FailureList.isArray() ? int(d.FailureList.items().size()) : 0;
            if (k >= 1)
                Msg::Box(Msg::CaptionHint, UploadSummaryText(n, n - k, k), Msg::Icon::Warning);
            AfterUploadPartCallBack(rows, d.FailureList, options.SyncType, writeSource, onRowStateChanged);
            return;
        }
        }
    });
}
