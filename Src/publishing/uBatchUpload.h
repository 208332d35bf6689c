#pragma once

#include "uDataSyncConfig.h"
#include "uJson.h"
#include "uPartUploadRequest.h"
#include "uPublicStruct.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;
class TDbConnection;

// One part of a manual upload: the item keys in order, every value as text. A pair whose
// value is empty is left out when the list is written.
struct TUploadPartItem {
    JsonPairs Pairs;

    static TUploadPartItem FromRow(const TPartRow &row, const TSyncOptions &options, const QString &shopNo);
};

// The pairs that open every manual upload item, "shopno" to "unit": the shop and the part's
// description.
JsonPairs UploadPartDescriptionPairs(const TPartRow &row, const QString &shopNo);

// The JSON text of the part list: compact, ASCII only.
QString UploadPartItemsJson(const QList<TUploadPartItem> &items);

// What the batch-upload reply means, by the first matching row of the decision table.
struct TUploadReplyDecision {
    enum class Action {
        ErrorBox,  // rows 1 to 5: a box with BoxText, no write-back
        FollowKey, // row 6: the progress dialog for KeyNo, then the write-back
        WriteBack, // row 7: the summary box when the list holds elements, then the write-back
    };
    int Row = 0;
    Action Kind = Action::ErrorBox;
    QString BoxText;
    QString KeyNo;
    JsonValue FailureList; // undefined = none
};

inline const QString UploadErrorText = QStringLiteral("同步配件出错！");

// A request that failed (no connection, time-out, error status) is told with the request's own
// error text, so that the dealer never takes a lost upload for one that went through.
TUploadReplyDecision DecideUploadReply(bool requestOk, const QByteArray &body, const QString &requestError);

// Posts one part list to the platform's batch upload as the signed-in user and decides its reply.
TUploadReplyDecision PostPartUpload(const QList<TUploadPartItem> &items);

// Where a product keeps its parts' state: "update <Table> set VynSyncState = n where <KeyColumn>=Q".
// An empty table writes nothing to the source; the grid rows alone change.
struct TWriteBackTable {
    QString Table;
    QString KeyColumn;

    // By the text of the window's hidden soft-type edit: "0" partsinfo/PartNo,
    // "1" Kucshp_info/Peij_No, "2" tbInfoPart/PartCode, anything else none.
    static TWriteBackTable ForSoftType(const QString &softType);
    bool isEmpty() const { return Table.isEmpty(); }
};

// The statement that writes one accepted part's state; empty when the table is empty.
QString WriteBackStatement(const TWriteBackTable &table, int syncType, const QString &partNo);

// A row of the grid's selection: its row in the grid (for ordering and the grid update) and
// its values.
struct TSelectedPartRow {
    int GridRow = 0;
    TPartRow Row;
};

// Called after a row's state has been written to the source (or at once when the product
// writes nothing): the grid shows the row's new state.
using TRowStateChanged = std::function<void(int gridRow, int vynSyncState, const QString &vynSyncStateDesc)>;

// The write-back: every selected row not named in the failure list gets state syncType + 1,
// first in the source, then in the grid. A failing statement ends the write-back there
// (ActionError with the driver's text); the row at hand keeps its old state in the grid.
void AfterUploadPartCallBack(const QList<TSelectedPartRow> &selected, const JsonValue &aJsonArray, int syncType,
                             const TWriteBackTable &table, TDbConnection *connection,
                             const TRowStateChanged &onRowStateChanged);

// Writes one accepted part's state to its source; false when the source did not take it, so
// that the grid row keeps its state.
using TWriteSourceState = std::function<bool(const TSelectedPartRow &row, int syncType)>;

// The write-back with a source of any kind: a row is shown with its new state only after
// `writeSource` returned true; an error it throws ends the write-back there.
void AfterUploadPartCallBack(const QList<TSelectedPartRow> &selected, const JsonValue &aJsonArray, int syncType,
                             const TWriteSourceState &writeSource, const TRowStateChanged &onRowStateChanged);

// The whole upload command for any source: options dialog, upload, progress, write-back.
void BatchSyncExecute(QWidget *owner, const QList<TSelectedPartRow> &selected, const TWriteSourceState &writeSource,
                      const TRowStateChanged &onRowStateChanged);

// The "同步配件" command of the local search windows: the whole upload, from the options
// dialog to the write-back. `selected` may come in any order: rows are sent and written in
// grid order. Runs as a handler body: every box, and errors in the standard error box, are
// shown here; nothing is thrown.
void BatchSyncExecute(QWidget *owner, const QList<TSelectedPartRow> &selected, const TWriteBackTable &table,
                      TDbConnection *connection, const TRowStateChanged &onRowStateChanged);

// The items of `rows` in grid order, with the signed-in shop.
QList<TUploadPartItem> BuildUploadItems(QList<TSelectedPartRow> rows, const TSyncOptions &options,
                                        const QString &shopNo);
