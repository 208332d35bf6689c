/*
 * Sends the stock and prices of a local source's parts to the platform in pages.
 * AutoSyncStatements builds a count statement and a list template that share the same joins and
 * filter. RunAutoSyncPass counts the rows, turns the total into pages, and queries each page by
 * appending its row offset to the template. It turns each record into a JSON item and hands each
 * page to the Upload hook. The optional hooks let the caller stop the pass between pages and
 * records, and they add up the time spent in statements, item building and uploads.
 */
#include "uAutoSyncPass.h"

#include "uDbConnection.h"
#include "uErrors.h"

#include <QElapsedTimer>

namespace
{

// Numbers the rows by a.Rid so that a page can be picked with "RowNo > offset". The CTE and the
// inner select are closed at the end of AutoSyncStatements.
const QString ListHead = QStringLiteral(
    "with tempList as (select ROW_NUMBER() OVER (ORDER BY a.Rid) RowNo, a.VynSyncState, a.VynSyncStateDesc, a.PartNo, "
    "a.StockAmount, a.SalePrice1, a.SalePrice2, a.SalePrice3, a.SalePrice4, a.SalePrice5 from (      select ");

// Adds the time since `timer` started to `slot` when measuring.
class Stopwatch
{
public:
    // With a null slot nothing is timed or written, so callers can pass slot(...) straight through
    // when no Times is set.
    explicit Stopwatch(qint64 *slot) : m_slot(slot)
    {
        if (m_slot)
            m_timer.start();
    }
    ~Stopwatch()
    {
        if (m_slot)
            *m_slot += m_timer.nsecsElapsed();
    }

private:
    qint64 *m_slot;
    QElapsedTimer m_timer;
};

// Picks one counter of hooks.Times through a pointer to member. The result is null when Times is
// unset.
qint64 *slot(const TAutoSyncHooks &hooks, qint64 TAutoSyncTimes::*member)
{
    return hooks.Times ? &(hooks.Times->*member) : nullptr;
}

void checkStop(const TAutoSyncHooks &hooks)
{
    // An unset StopRequested never stops the pass.
    if (hooks.StopRequested && hooks.StopRequested())
        throw SilentAbort();
}

double numberOf(const QString &text)
{
    return text.trimmed().toDouble(); // the exact decimal text, "." as separator
}

} // namespace

TAutoSyncStatements AutoSyncStatements(TLocalProduct product, const TFieldConfig &mapping, const QString &stockNo,
                                       const QString &compNo)
{
    const TLocalProductSql &s = LocalProductSql(product);
    TAutoSyncStatements st;
    // The list and count statements get identical joins and where clauses, so the count matches
    // the rows the pages can reach.
    st.List = ListHead + s.head + LocalStockAndPriceColumns(product, mapping, stockNo) + s.fromPiece;
    st.Count = s.countHead;
    const QString joins = LocalJoins(product, stockNo, compNo);
    st.List += joins;
    st.Count += joins;
    st.List += "where 1=1 " + s.stateListedOrNot;
    st.Count += "where 1=1 " + s.stateListedOrNot;
    // The template ends at "RowNo >  ", and AutoSyncPageStatement appends the offset there.
    st.List += QStringLiteral(") a ) ") +
               QStringLiteral(" select top %1 * from tempList where RowNo >  ").arg(AutoSyncPageSize);
    return st;
}

qint64 AutoSyncPageCount(qint64 total)
{
    // Rounds up. For example, a total of 1201 with pages of 500 gives (1201 + 499) / 500 = 3
    // pages, and zero or a negative total gives no pages.
    return total <= 0 ? 0 : (total + AutoSyncPageSize - 1) / AutoSyncPageSize;
}

QString AutoSyncPageStatement(const QString &listTemplate, qint64 total, qint64 page)
{
    // A total that fits one page always reads from offset 0. Otherwise page 3 of 1201 gives offset
    // 1000, so "top 500" returns rows 1001 to 1201.
    if (total <= AutoSyncPageSize)
        return listTemplate + QStringLiteral(" 0 ");
    return listTemplate + QString::number((page - 1) * AutoSyncPageSize);
}

namespace
{

// Where a page's columns are, found once per page.
struct TRecordColumns {
    // A value of -1 means the page has no such column, or the option names no field. itemOf then
    // sends empty text for it.
    int PartNo = -1;
    int StockAmount = -1;
    int PlatPrice = -1;
    int CirclePrice = -1;
};

TRecordColumns columnsOf(const TDbRows &rows, const TAutoSyncSettings &o)
{
    TRecordColumns c;
    c.PartNo = rows.columnIndex(QStringLiteral("PartNo"));
    c.StockAmount = rows.columnIndex(QStringLiteral("StockAmount"));
    if (!o.PlatPriceField.isEmpty())
        c.PlatPrice = rows.columnIndex(o.PlatPriceField);
    if (!o.CirclePriceField.isEmpty())
        c.CirclePrice = rows.columnIndex(o.CirclePriceField);
    return c;
}

TAutoSyncPartItem itemOf(const QVariantList &values, const TRecordColumns &c, const TAutoSyncSettings &o)
{
    // A missing column gives empty text, and numberOf turns that into 0.
    const auto text = [&values](int column) { return column < 0 ? QString() : DecimalValueText(values.value(column)); };
    const QString stock = text(c.StockAmount);

    // the two price fields have their own columns (the same one when they are the same field)
    const TItemPriceTexts prices = ItemPriceTexts(
        o.PlatPriceField, o.SyncPlatPriceRate, o.CirclePriceField, o.SyncCirclePriceRate, numberOf(stock),
        [&](const QString &field) { return numberOf(text(field == o.PlatPriceField ? c.PlatPrice : c.CirclePrice)); });

    TAutoSyncPartItem item;
    item.Pairs = {
        {QStringLiteral("shopno"), o.ShopNo},
        {QStringLiteral("partno"), c.PartNo < 0 ? QString() : values.value(c.PartNo).toString()},
        {QStringLiteral("stockshowtype"), QString::number(o.SyncStockAmountType)},
        {QStringLiteral("amount"), DecimalText(stock)},
        {QStringLiteral("issaling"), QStringLiteral("-1")},
        {QStringLiteral("platpriceshowtype"), QString::number(o.SyncPlatPriceType)},
        {QStringLiteral("price"), prices.Price},
        {QStringLiteral("money"), prices.Money},
        {QStringLiteral("circlepriceshowtype"), QString::number(o.SyncCirclePriceType)},
        {QStringLiteral("circleprice"), prices.CirclePrice},
    };
    return item;
}

} // namespace

TAutoSyncPartItem TAutoSyncPartItem::FromRecord(const TDbRows &rows, int row, const TAutoSyncSettings &o)
{
    // The columns are looked up again on each call. An out-of-range row gives an empty value list,
    // so every value comes from an empty variant.
    return itemOf(rows.rows.value(row), columnsOf(rows, o), o);
}

void RunAutoSyncPass(TLocalProduct product, TDbConnection &db, const TAutoSyncSettings &settings,
                     const TAutoSyncHooks &hooks)
{
    // A closed connection returns before any statement runs, so the hooks and the counters are not
    // touched.
    if (!db.Connected())
        return;
    TAutoSyncStatements st;
    qint64 total = 0;
    {
        // The time spent building the statements counts toward StatementNs together with the count
        // query.
        Stopwatch w(slot(hooks, &TAutoSyncTimes::StatementNs));
        st = AutoSyncStatements(product, settings.FieldConfig, settings.StockNo, settings.CompNo);
        const TDbRows count = db.Query(st.Count);
        // A count with no rows leaves total at 0, so no page is read and nothing is uploaded.
        if (!count.rows.isEmpty())
            total = count.value(0, QStringLiteral("total")).toLongLong();
    }
    const qint64 pages = AutoSyncPageCount(total);
    for (qint64 page = 1; page <= pages; ++page) {
        // A single-page pass is not asked to stop before its page. It is still asked before each
        // record.
        if (pages > 1)
            checkStop(hooks);
        TDbRows rows;
        {
            Stopwatch w(slot(hooks, &TAutoSyncTimes::StatementNs));
            rows = db.Query(AutoSyncPageStatement(st.List, total, page));
        }
        if (rows.rows.isEmpty())
            continue;
        TPartUploadRequest request;
        {
            Stopwatch w(slot(hooks, &TAutoSyncTimes::ItemNs));
            const TRecordColumns columns = columnsOf(rows, settings);
            QList<JsonPairs> items;
            items.reserve(rows.rows.size());
            for (const QVariantList &values : std::as_const(rows.rows)) {
                checkStop(hooks);
                // a part whose price comes out as no number keeps what the platform last took
                // for it; the rest of the page still goes
                try {
                    items.append(itemOf(values, columns, settings).Pairs);
                } catch (const NotFiniteNumberError &) {
                }
            }
            // A page whose every record failed sends nothing. Leaving the block still adds the
            // elapsed time to ItemNs.
            if (items.isEmpty())
                continue;
            request.Operator = settings.UserName;
            request.Data = JsonArrayAscii(items);
            if (hooks.Times)
                hooks.Times->Items += items.size();
        }
        // Releases the page's rows before the upload, which may take a while.
        rows = TDbRows();
        // Times everything until the end of the loop body, including the Uploads counter.
        Stopwatch w(slot(hooks, &TAutoSyncTimes::UploadNs));
        if (hooks.Upload)
            hooks.Upload(request);
        if (hooks.Times)
            ++hooks.Times->Uploads;
    }
}
