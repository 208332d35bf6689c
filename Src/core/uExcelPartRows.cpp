#include "uExcelPartRows.h"

#include "uStagingDatabase.h"
#include "uWorkbookReader.h"

#include <QHash>

#include <cstring>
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

// Fills the part rows from the cells as the sheet is read: a mapped cell goes into its row's
// field, every other cell is passed over.
class RowFiller : public TWorkbookReader::TCellSink
{
public:
    RowFiller(int header, QList<TPartRow> &rows, std::vector<qint8> fieldOf)
        : m_header(header), m_rows(rows.data()), m_rowCount(int(rows.size())), m_stopIndex(m_rowCount),
          m_fieldOf(std::move(fieldOf)), m_texts(TextSlots)
    {
        for (const TExcelColumn &column : ExcelColumns())
            m_width.push_back(TStagingDatabase::FieldWidth(column.field));
    }

    // The first row, in sheet order, whose stock or price is no number; -1 when none is.
    int stopIndex() const { return m_stopField < 0 ? -1 : m_stopIndex; }
    const QString &stopCaption() const { return ExcelColumns()[m_stopField].caption; }
    const QString &stopText() const { return m_stopText; }

    void Cell(const TWorkbookReader::TCell &cell) override
    {
        const int i = cell.row - m_header - 1;
        if (i < 0 || i >= m_rowCount || i > m_stopIndex || size_t(cell.col) >= m_fieldOf.size())
            return;
        const int f = m_fieldOf[size_t(cell.col)];
        if (f < 0)
            return;
        const TExcelColumn &column = ExcelColumns()[f];
        // rows below a stop are dropped; in the stop's row only a stock or price left of it counts
        if (i == m_stopIndex && (!column.decimal || f >= m_stopField))
            return;
        QString &field = m_rows[i].*column.member;
        if (!column.decimal) {
            field = fieldText(cell, f);
            return;
        }
        QString text = textOf(cell);
        // a cell of blanks reads as an empty one
        if (QStringView(text).trimmed().isEmpty()) {
            field = QString();
            return;
        }
        bool ok = false;
        QString decimal = ExcelDecimalText(text, ok);
        if (ok) {
            field = std::move(decimal);
            return;
        }
        m_stopIndex = i;
        m_stopField = f;
        m_stopText = text.left(100);
    }

private:
    // A text field keeps at most its width in characters, each one or two units long: a
    // longer text is cut to twice the width before it is copied, the row's fit cuts it exactly.
    // A shared string that comes again in the same field shares one copy.
    QString fieldText(const TWorkbookReader::TCell &cell, int f)
    {
        if (cell.kind != TWorkbookReader::TCell::Text)
            return textOf(cell);
        const QStringView text = cell.text.left(2 * qsizetype(m_width[size_t(f)]));
        if (cell.sharedString < 0)
            return text.toString();
        const quint64 key = quint64(cell.sharedString) * quint64(ExcelColumns().size()) + quint64(f);
        TextSlot &slot = m_texts[size_t(key & (TextSlots - 1))];
        if (slot.key != key) {
            slot.key = key;
            slot.text = text.toString();
        }
        return slot.text;
    }

    // Numbers that come again share one text: a sheet of parts repeats its stock and prices.
    QString textOf(const TWorkbookReader::TCell &cell)
    {
        if (cell.kind != TWorkbookReader::TCell::Number || cell.shown != TWorkbookReader::TCell::AsNumber)
            return TWorkbookReader::TextOf(cell);
        quint64 key;
        std::memcpy(&key, &cell.number, sizeof key);
        const auto found = m_numbers.constFind(key);
        if (found != m_numbers.cend())
            return *found;
        if (m_numbers.size() >= 65536)
            m_numbers.clear();
        return *m_numbers.insert(key, TWorkbookReader::NumberText(cell.number));
    }

    const int m_header;
    TPartRow *const m_rows;
    const int m_rowCount;
    int m_stopIndex;
    int m_stopField = -1;
    QString m_stopText;
    const std::vector<qint8> m_fieldOf;
    std::vector<int> m_width; // of each field's column; 0 for stock and prices
    QHash<quint64, QString> m_numbers;
    static constexpr size_t TextSlots = 4096;
    struct TextSlot {
        quint64 key = ~quint64(0);
        QString text;
    };
    std::vector<TextSlot> m_texts; // the texts of shared strings, by string and field
};

} // namespace

TExcelRows ExcelPartRows(const TWorkbookReader &book, qint64 firstRowNo)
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
    const QString zero = QStringLiteral("0");
    const QString notSynced = SyncState::caption(SyncState::NotSynced);
    out.rows.resize(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        TPartRow &row = out.rows[i];
        row.RowNo = QString::number(firstRowNo + i);
        for (int f = 0; f < columns.size(); ++f)
            if (sheetColumn[f] < 0 && columns[f].decimal)
                row.*columns[f].member = zero;
        row.VynSyncState = SyncState::NotSynced;
        row.VynSyncStateDesc = notSynced;
    }

    RowFiller filler(header, out.rows, std::move(fieldOf));
    book.ReadCells(filler);
    if (filler.stopIndex() >= 0) {
        out.rows.resize(filler.stopIndex());
        out.stopText = QStringLiteral("Excel第%1行“%2”列的内容不是数字：%3\n加载已停止，此行之前的%4行已加载。")
                           .arg(header + 2 + filler.stopIndex())
                           .arg(filler.stopCaption(), filler.stopText())
                           .arg(out.rows.size());
    }
    for (TPartRow &row : out.rows)
        TStagingDatabase::FitRow(row);
    return out;
}
