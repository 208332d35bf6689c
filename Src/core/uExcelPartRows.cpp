#include "uExcelPartRows.h"

#include "uStagingDatabase.h"
#include "uWorkbookReader.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

const QList<TExcelColumn> &ExcelColumns()
{
    static const QList<TExcelColumn> columns = {
        {QStringLiteral("PartNo"), QStringLiteral("配件编码"), false, &TPartRow::PartNo},
        {QStringLiteral("PartName"), QStringLiteral("配件名称"), false, &TPartRow::PartName},
        {QStringLiteral("PartNum"), QStringLiteral("零件号"), false, &TPartRow::PartNum},
        {QStringLiteral("PartUniversalNum"), QStringLiteral("通用件号"), false, &TPartRow::PartUniversalNum},
        {QStringLiteral("OENo"), QStringLiteral("OE号"), false, &TPartRow::OENo},
        {QStringLiteral("ModeName"), QStringLiteral("配件车型"), false, &TPartRow::ModeName},
        {QStringLiteral("PartUniversalMode"), QStringLiteral("通用车型"), false, &TPartRow::PartUniversalMode},
        {QStringLiteral("Brand"), QStringLiteral("配件品牌"), false, &TPartRow::Brand},
        {QStringLiteral("Area"), QStringLiteral("配件产地"), false, &TPartRow::Area},
        {QStringLiteral("Make"), QStringLiteral("品质"), false, &TPartRow::Make},
        {QStringLiteral("PartSpec"), QStringLiteral("配件规格"), false, &TPartRow::PartSpec},
        {QStringLiteral("Standard"), QStringLiteral("配件标准"), false, &TPartRow::Standard},
        {QStringLiteral("Unit"), QStringLiteral("销售单位"), false, &TPartRow::Unit},
        {QStringLiteral("StockAmount"), QStringLiteral("库存"), true, &TPartRow::StockAmount},
        {QStringLiteral("SalePrice1"), QStringLiteral("价格1"), true, &TPartRow::SalePrice1},
        {QStringLiteral("SalePrice2"), QStringLiteral("价格2"), true, &TPartRow::SalePrice2},
        {QStringLiteral("SalePrice3"), QStringLiteral("价格3"), true, &TPartRow::SalePrice3},
        {QStringLiteral("SalePrice4"), QStringLiteral("价格4"), true, &TPartRow::SalePrice4},
        {QStringLiteral("SalePrice5"), QStringLiteral("价格5"), true, &TPartRow::SalePrice5},
    };
    return columns;
}

// Whether a text already reads as ExcelDecimalText writes it: [-] digits without a leading
// zero (or a single "0"), at most 18 of them, then at most 6 decimals that do not end in 0.
static bool isCanonicalDecimal(const QString &t)
{
    const QChar *p = t.constData();
    const QChar *end = p + t.size();
    const bool negative = p != end && *p == QLatin1Char('-');
    if (negative)
        ++p;
    const QChar *wholeFrom = p;
    while (p != end && p->unicode() >= '0' && p->unicode() <= '9')
        ++p;
    const qsizetype whole = p - wholeFrom;
    if (whole == 0 || whole > 18 || (whole > 1 && *wholeFrom == QLatin1Char('0')))
        return false;
    if (p == end)
        return !(negative && whole == 1 && *wholeFrom == QLatin1Char('0'));
    if (*p++ != QLatin1Char('.'))
        return false;
    const QChar *fracFrom = p;
    while (p != end && p->unicode() >= '0' && p->unicode() <= '9')
        ++p;
    const qsizetype frac = p - fracFrom;
    return p == end && frac >= 1 && frac <= 6 && *(end - 1) != QLatin1Char('0');
}

QString ExcelDecimalText(const QString &text, bool &ok)
{
    if (isCanonicalDecimal(text)) {
        ok = true;
        return text;
    }
    ok = false;
    // [+-] digits [. digits] [e [+-] up to four digits], blanks around
    const QString t = text.trimmed();
    const QChar *p = t.constData();
    const QChar *end = p + t.size();
    auto digitRun = [&p, end] {
        const QChar *from = p;
        while (p != end && p->unicode() >= '0' && p->unicode() <= '9')
            ++p;
        return QString(from, p - from);
    };
    bool negative = false;
    if (p != end && (*p == QLatin1Char('+') || *p == QLatin1Char('-')))
        negative = *p++ == QLatin1Char('-');
    const QString intDigits = digitRun();
    QString fracDigits;
    if (p != end && *p == QLatin1Char('.')) {
        ++p;
        fracDigits = digitRun();
    }
    if (intDigits.isEmpty() && fracDigits.isEmpty())
        return {};
    int exponent = 0;
    if (p != end && (*p == QLatin1Char('e') || *p == QLatin1Char('E'))) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == QLatin1Char('+') || *p == QLatin1Char('-')))
            negativeExponent = *p++ == QLatin1Char('-');
        const QString e = digitRun();
        if (e.isEmpty() || e.size() > 4)
            return {};
        exponent = negativeExponent ? -e.toInt() : e.toInt();
    }
    if (p != end)
        return {};
    // All digits with the point's place, the exponent moving the point.
    QString digits = intDigits + fracDigits;
    int point = int(intDigits.size()) + exponent;
    while (point <= 0) {
        digits.prepend(QLatin1Char('0'));
        ++point;
    }
    while (digits.size() < point)
        digits.append(QLatin1Char('0'));
    QString whole = digits.left(point);
    QString frac = digits.mid(point);
    if (frac.size() > 6) {
        const bool up = frac.at(6) >= QLatin1Char('5');
        frac.truncate(6);
        if (up) {
            // carry through the fraction and the whole part
            QString all = whole + frac;
            int i = int(all.size()) - 1;
            while (i >= 0 && all.at(i) == QLatin1Char('9'))
                all[i--] = QLatin1Char('0');
            if (i >= 0)
                all[i] = QChar(all.at(i).unicode() + 1);
            else
                all.prepend(QLatin1Char('1'));
            whole = all.left(all.size() - 6);
            frac = all.right(6);
        }
    }
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    if (whole.size() > 18)
        return {};
    ok = true;
    QString out = frac.isEmpty() ? whole : whole + QLatin1Char('.') + frac;
    if (negative && out != QLatin1String("0"))
        out.prepend(QLatin1Char('-'));
    return out;
}

namespace
{

// The texts of numbers, one copy for the cells that hold the same number: a sheet of parts
// repeats its stock and often its prices. Small whole numbers have a place each; any other
// number is kept while the table is at most half full, and after that only looked up, so
// that a list whose prices never repeat pays no evictions and no growing.
class NumberTexts
{
public:
    NumberTexts() : m_wholes(WholeCount), m_slots(SlotCount) {}

    // TWorkbookReader::NumberText(value), shared
    QString text(double value)
    {
        if (value >= 0 && value < WholeCount && value == std::trunc(value)) {
            QString &whole = m_wholes[size_t(value)];
            if (whole.isNull())
                whole = TWorkbookReader::NumberText(value);
            return whole;
        }
        quint64 key;
        std::memcpy(&key, &value, sizeof key);
        size_t at = size_t((key * 0x9E3779B97F4A7C15ull) >> 51);
        for (;; at = (at + 1) & (SlotCount - 1)) {
            const Slot &slot = m_slots[at];
            if (slot.text.isNull())
                break;
            if (slot.key == key)
                return slot.text;
        }
        QString text = TWorkbookReader::NumberText(value);
        if (m_used < SlotCount / 2) {
            m_slots[at] = {key, text};
            ++m_used;
        }
        return text;
    }

private:
    static constexpr int WholeCount = 10000;
    static constexpr size_t SlotCount = size_t(1) << 13; // the hash above gives 13 bits
    struct Slot {
        quint64 key = 0;
        QString text; // null while the slot is free: a number's text never is
    };
    std::vector<QString> m_wholes;
    std::vector<Slot> m_slots;
    size_t m_used = 0;
};

// What a sheet column fills.
struct FieldInfo {
    QString TPartRow::*member;
    bool decimal;
    int width; // of a text field's column
};

// Fills the part rows from the cells as the sheet is read: a mapped cell goes into its row's
// field, every other cell is passed over. A row is made when the first cell for it or for a
// row below it comes, so that it is written while it is at hand; finish() makes the rows that
// no cell reached. Rows that are complete go to `hand` in pieces: as the sheet is read when its
// rows come in order, else all in finish().
class RowFiller : public TWorkbookReader::TCellSink
{
public:
    // Hands rows[from, to) over; false when no more are wanted.
    using Hand = std::function<bool(int from, int to)>;

    RowFiller(int header, qint64 firstRowNo, int rowCount, QList<TPartRow> &rows, std::vector<qint8> fieldOf,
              const QList<int> &sheetColumn, Hand hand, bool handInPieces)
        : m_header(header), m_firstRowNo(firstRowNo), m_rowCount(rowCount), m_rows(rows), m_stopIndex(rowCount),
          m_fieldOf(std::move(fieldOf)), m_hand(std::move(hand)), m_handInPieces(m_hand && handInPieces),
          m_texts(TextSlots), m_zero(QStringLiteral("0")), m_notSynced(SyncState::caption(SyncState::NotSynced))
    {
        const QList<TExcelColumn> &columns = ExcelColumns();
        for (int f = 0; f < columns.size(); ++f) {
            m_fields.push_back({columns[f].member, columns[f].decimal, TStagingDatabase::FieldWidth(columns[f].field)});
            if (sheetColumn[f] < 0 && columns[f].decimal)
                m_zeroFields.push_back(columns[f].member);
        }
    }

    static constexpr int HandedRows = 1024; // about a megabyte of rows and texts

    // The first row, in sheet order, whose stock or price is no number; -1 when none is.
    int stopIndex() const { return m_stopField < 0 ? -1 : m_stopIndex; }
    const QString &stopCaption() const { return ExcelColumns()[m_stopField].caption; }
    const QString &stopText() const { return m_stopText; }
    // The rows that are wanted: all of them, or those handed over when the taker wanted no more.
    int wanted() const { return m_refused ? m_handed : (stopIndex() >= 0 ? m_stopIndex : m_rowCount); }

    // Makes the rows that no cell reached and hands over those not handed yet.
    void finish()
    {
        const int count = wanted();
        if (count > 0 && !m_refused)
            row(count - 1);
        if (m_hand)
            hand(count);
    }

    void Cell(const TWorkbookReader::TCell &cell) override
    {
        const int i = cell.row - m_header - 1;
        // the rows above this one are complete
        if (m_handInPieces && i - m_handed >= HandedRows)
            hand(qMin(i, m_stopIndex));
        if (i < 0 || i >= m_rowCount || i > m_stopIndex || size_t(cell.col) >= m_fieldOf.size() || m_refused)
            return;
        const int f = m_fieldOf[size_t(cell.col)];
        if (f < 0)
            return;
        const FieldInfo &field = m_fields[size_t(f)];
        // rows below a stop are dropped; in the stop's row only a stock or price left of it counts
        if (i == m_stopIndex && (!field.decimal || f >= m_stopField))
            return;
        QString &target = row(i).*field.member;
        if (!field.decimal) {
            target = fieldText(cell, f, field.width);
            return;
        }
        const bool number =
            cell.kind == TWorkbookReader::TCell::Number && cell.shown == TWorkbookReader::TCell::AsNumber;
        QString text = number ? m_numbers.text(cell.number) : TWorkbookReader::TextOf(cell);
        // a cell of blanks reads as an empty one
        if (!number && QStringView(text).trimmed().isEmpty()) {
            target = QString();
            return;
        }
        bool ok = false;
        QString decimal = ExcelDecimalText(text, ok);
        if (ok) {
            target = std::move(decimal);
            return;
        }
        m_stopIndex = i;
        m_stopField = f;
        m_stopText = text.left(100);
    }

private:
    void hand(int upTo)
    {
        if (upTo <= m_handed || m_refused)
            return;
        row(upTo - 1);
        m_refused = !m_hand(m_handed, upTo);
        m_handed = upTo;
    }

    // Rows are only ever added within the room reserved for all of them, so that a row stays
    // where it is while rows below it are made.
    TPartRow &row(int i)
    {
        TPartRow *rows = m_rows.data();
        for (qsizetype k = m_rows.size(); k <= i; ++k) {
            Q_ASSERT(k < m_rows.capacity());
            TPartRow &r = m_rows.emplaceBack();
            char number[24];
            r.RowNo = QString::fromLatin1(number,
                                          std::to_chars(number, number + sizeof number, m_firstRowNo + k).ptr - number);
            for (QString TPartRow::*member : m_zeroFields)
                r.*member = m_zero;
            r.VynSyncState = SyncState::NotSynced;
            r.VynSyncStateDesc = m_notSynced;
        }
        return rows[i];
    }

    // A text field keeps at most its width in characters. A shared string that more than one
    // cell uses shares one copy in each field.
    QString fieldText(const TWorkbookReader::TCell &cell, int f, int width)
    {
        if (cell.kind == TWorkbookReader::TCell::Number && cell.shown == TWorkbookReader::TCell::AsNumber)
            return TStagingDatabase::FittedText(m_numbers.text(cell.number), width);
        if (cell.kind != TWorkbookReader::TCell::Text)
            return TStagingDatabase::FittedText(TWorkbookReader::TextOf(cell), width);
        const QStringView text = TStagingDatabase::Fitted(cell.text, width);
        if (!cell.sharedStringRepeats)
            return text.toString();
        const quint64 key = quint64(cell.sharedString) * quint64(m_fields.size()) + quint64(f);
        TextSlot &slot = m_texts[size_t(key & (TextSlots - 1))];
        if (slot.key != key) {
            slot.key = key;
            slot.text = text.toString();
        }
        return slot.text;
    }

    const int m_header;
    const qint64 m_firstRowNo;
    const int m_rowCount;
    QList<TPartRow> &m_rows;
    int m_stopIndex;
    int m_stopField = -1;
    QString m_stopText;
    const std::vector<qint8> m_fieldOf;
    const Hand m_hand;
    const bool m_handInPieces;
    int m_handed = 0;       // rows handed over
    bool m_refused = false; // no more rows are wanted
    std::vector<FieldInfo> m_fields;
    std::vector<QString TPartRow::*> m_zeroFields; // stock and prices without a column
    NumberTexts m_numbers;
    static constexpr size_t TextSlots = 4096;
    struct TextSlot {
        quint64 key = ~quint64(0);
        QString text;
    };
    std::vector<TextSlot> m_texts; // the texts of shared strings, by string and field
    const QString m_zero;
    const QString m_notSynced;
};

// The rows of a sheet whose rows come in order, made on a thread of their own while the
// calling thread hands the complete ones to the taker: storing them costs about as much as
// making them, and each piece is still at hand when it is stored.
class RowMaker
{
public:
    RowMaker(const TWorkbookReader &book, const TExcelRowTaker &take) : m_book(book), m_take(take) {}

    // Runs `filler` (made with hand()) over the sheet and ends when every row it hands over has
    // been taken. Returns how many rows the taker took before it wanted no more, -1 when it
    // took them all. Throws what reading the sheet threw.
    int run(RowFiller &filler, const TPartRow *rows)
    {
        std::exception_ptr failure;
        auto make = [&] {
            try {
                m_book.ReadCells(filler);
                filler.finish();
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard lock(m_lock);
            m_done = true;
            m_changed.notify_all();
        };
        std::thread maker;
        try {
            maker = std::thread(make);
        } catch (const std::system_error &) {
            make(); // no thread to be had: every row is made first, then taken
        }
        // Every way out of here waits for the maker, which writes the rows and the filler.
        struct Joined {
            std::thread &thread;
            ~Joined()
            {
                if (thread.joinable())
                    thread.join();
            }
        } joined{maker};
        int refusedAt = -1;
        int taken = 0;
        for (;;) {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [&] { return m_ready > taken || m_done; });
            const int ready = m_ready;
            const bool done = m_done;
            lock.unlock();
            if (ready > taken && m_refused.load(std::memory_order_relaxed)) {
                taken = ready;
            } else if (ready > taken) {
                // At most a piece at a time, however far the maker has got meanwhile: a busy
                // machine hands the taker no larger pieces than a quiet one.
                const int upTo = qMin(ready, taken + RowFiller::HandedRows);
                bool wanted = false;
                try {
                    wanted = m_take(rows + taken, upTo - taken);
                } catch (...) {
                    // the maker stops making rows at its next piece
                    m_refused.store(true, std::memory_order_relaxed);
                    throw;
                }
                if (!wanted) {
                    m_refused.store(true, std::memory_order_relaxed);
                    refusedAt = upTo;
                }
                taken = upTo;
            } else if (done) {
                break;
            }
        }
        if (maker.joinable())
            maker.join();
        if (failure)
            std::rethrow_exception(failure);
        return refusedAt;
    }

    // The filler's Hand: rows[from, to) are complete.
    RowFiller::Hand hand()
    {
        return [this](int, int to) {
            const std::lock_guard lock(m_lock);
            m_ready = to;
            m_changed.notify_all();
            return !m_refused.load(std::memory_order_relaxed);
        };
    }

private:
    const TWorkbookReader &m_book;
    const TExcelRowTaker &m_take;
    // Standard ones, as the thread is: ThreadSanitizer follows them, unlike Qt's futex-based lock.
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_ready = 0; // rows complete
    bool m_done = false;
    std::atomic<bool> m_refused = false;
};

} // namespace

TExcelRows ExcelPartRows(const TWorkbookReader &book, qint64 firstRowNo, const TExcelRowTaker &take)
{
    TExcelRows out;
    if (book.IsEmpty())
        return out;
    const QList<TExcelColumn> &columns = ExcelColumns();
    QList<int> sheetColumn(columns.size(), -1);
    for (const TWorkbookReader::THeaderCell &cell : book.HeaderCells())
        for (int f = 0; f < columns.size(); ++f)
            if (columns[f].caption == cell.text)
                sheetColumn[f] = cell.col;
    std::vector<qint8> fieldOf(size_t(book.LastCol()) + 1, -1);
    for (int f = 0; f < columns.size(); ++f)
        if (sheetColumn[f] >= 0)
            fieldOf[size_t(sheetColumn[f])] = qint8(f);

    const int header = book.FirstRow();
    const int rowCount = book.LastRow() - header;
    if (rowCount <= 0)
        return out;
    out.rows.reserve(rowCount);
    const TPartRow *rows = out.rows.constData();
    int wanted = 0;
    auto finished = [&](RowFiller &filler, int refusedAt) {
        wanted = refusedAt >= 0 ? refusedAt : filler.wanted();
        if (filler.stopIndex() >= 0)
            out.stopText = QStringLiteral("Excel第%1行“%2”列的内容不是数字：%3\n加载已停止，此行之前的%4行已加载。")
                               .arg(header + 2 + filler.stopIndex())
                               .arg(filler.stopCaption(), filler.stopText())
                               .arg(wanted);
    };
    if (take && book.RowsInOrder() && rowCount > RowFiller::HandedRows) {
        RowMaker maker(book, take);
        RowFiller filler(header, firstRowNo, rowCount, out.rows, std::move(fieldOf), sheetColumn, maker.hand(), true);
        finished(filler, maker.run(filler, rows));
    } else {
        RowFiller::Hand hand;
        if (take)
            hand = [&](int from, int to) { return take(rows + from, to - from); };
        RowFiller filler(header, firstRowNo, rowCount, out.rows, std::move(fieldOf), sheetColumn, std::move(hand),
                         book.RowsInOrder());
        book.ReadCells(filler);
        filler.finish();
        finished(filler, -1);
    }
    out.rows.resize(wanted);
    return out;
}
