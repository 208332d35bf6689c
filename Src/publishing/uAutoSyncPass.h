#pragma once

#include "uJson.h"
#include "uLocalSearchSql.h"
#include "uPartUploadRequest.h"
#include "uPublicStruct.h"

#include <QList>
#include <QString>

#include <functional>

class TDbConnection;

// The database passes of timed publication: every part of a local source in state 1 or 2
// is read page by page and its stock and prices are sent to the timed-upload endpoint. The
// four passes differ only in the product's SQL vocabulary (TLocalProductSql): the Bossed
// pass with a company list reads the BossedWD vocabulary, the one without it BossedOther's.

constexpr int AutoSyncPageSize = 500;
inline const QString AutoSyncPartStockPath = QStringLiteral("/uploadtool/parts/autoSyncPartStockByTool");

// What a pass reads besides the database: copies made before the thread started.
struct TAutoSyncSettings : TSyncPriceOptions {
    QString ShopNo;
    QString UserName;
    TFieldConfig FieldConfig;
    QString StockNo; // empty: all warehouses
    QString CompNo;
};

// The list statement's template (each page appends its offset) and the count statement.
struct TAutoSyncStatements {
    QString List;
    QString Count;
};
TAutoSyncStatements AutoSyncStatements(TLocalProduct product, const TFieldConfig &mapping, const QString &stockNo,
                                       const QString &compNo);

// Pages of a total (0 for none) and the statement of page 1..count.
qint64 AutoSyncPageCount(qint64 total);
QString AutoSyncPageStatement(const QString &listTemplate, qint64 total, qint64 page);

// One part of a timed upload: stock and prices only, every value a JSON string.
struct TAutoSyncPartItem {
    JsonPairs Pairs;

    static TAutoSyncPartItem FromRecord(const TDbRows &rows, int row, const TAutoSyncSettings &settings);
};

// Time spent in one or more passes, for measuring.
struct TAutoSyncTimes {
    qint64 StatementNs = 0;
    qint64 ItemNs = 0; // items and the request body
    qint64 UploadNs = 0;
    qint64 Uploads = 0;
    qint64 Items = 0;
};

struct TAutoSyncHooks {
    // Asked before every page of a multi-page pass and before every record; true throws
    // SilentAbort and the page at hand is not sent.
    std::function<bool()> StopRequested;
    // Sends one page; its result and reply are not read.
    std::function<void(const TPartUploadRequest &)> Upload;
    TAutoSyncTimes *Times = nullptr;
};

// One pass on an open connection (a closed one: nothing happens). A failing statement
// throws ActionError with the driver's text.
void RunAutoSyncPass(TLocalProduct product, TDbConnection &db, const TAutoSyncSettings &settings,
                     const TAutoSyncHooks &hooks);
