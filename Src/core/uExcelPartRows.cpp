#include "uExcelPartRows.h"

#include "uStagingDatabase.h"
#include "uWorkbookReader.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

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

// The rows of one stretch of the sheet, converted on a thread of their own.
struct Stretch {
    int first = 0; // index of the first row below the header
    int count = 0;
    QList<TPartRow> rows;
    // where a stock or price stopped the load, -1 when nothing did
    int stopIndex = -1;
    QString stopCaption;
    QString stopText;
};

} // namespace

TExcelRows ExcelPartRows(const TWorkbookReader &book, qint64 firstRowNo)
{
    TExcelRows out;
    if (book.IsEmpty())
        return out;
    const QList<TExcelColumn> &columns = ExcelColumns();
    QList<int> sheetColumn(columns.size(), -1);
    const int header = book.FirstRow();
    for (int c = book.FirstCol(); c <= book.LastCol(); ++c) {
        if (!book.CellExists(header, c))
            continue;
        const QString caption = book.CellText(header, c);
        for (int f = 0; f < columns.size(); ++f)
            if (columns[f].caption == caption)
                sheetColumn[f] = c;
    }

    // The mapped cells are taken from the workbook first; turning them into texts is most of
    // the work, and the stretches of a full sheet share it between threads.
    const int rowCount = book.LastRow() - header;
    const int width = int(columns.size());
    std::vector<TWorkbookReader::TCell> cells(size_t(rowCount) * size_t(width));
    for (int i = 0; i < rowCount; ++i)
        for (int f = 0; f < width; ++f)
            if (sheetColumn[f] >= 0)
                cells[size_t(i) * width + f] = book.Cell(header + 1 + i, sheetColumn[f]);

    const QString zero = QStringLiteral("0");
    auto convert = [&](Stretch &s) {
        s.rows.reserve(s.count);
        for (int i = s.first; i < s.first + s.count; ++i) {
            TPartRow row;
            row.RowNo = QString::number(firstRowNo + i);
            for (int f = 0; f < width; ++f) {
                const TExcelColumn &column = columns[f];
                if (sheetColumn[f] < 0) {
                    if (column.decimal)
                        row.*column.member = zero;
                    continue;
                }
                const QString text = TWorkbookReader::TextOf(cells[size_t(i) * width + f]);
                if (!column.decimal) {
                    row.*column.member = text;
                    continue;
                }
                // a cell of blanks reads as an empty one
                if (text.trimmed().isEmpty())
                    continue;
                bool ok = false;
                row.*column.member = ExcelDecimalText(text, ok);
                if (!ok) {
                    s.stopIndex = i;
                    s.stopCaption = column.caption;
                    s.stopText = text.left(100);
                    return;
                }
            }
            row.VynSyncState = SyncState::NotSynced;
            row.VynSyncStateDesc = SyncState::caption(SyncState::NotSynced);
            TStagingDatabase::FitRow(row);
            s.rows.append(std::move(row));
        }
    };

    constexpr int stretchRows = 4096;
    const int stretchCount = qBound(1, rowCount / stretchRows, qMax(1, QThread::idealThreadCount()));
    std::vector<Stretch> stretches(static_cast<size_t>(stretchCount));
    for (int k = 0; k < stretchCount; ++k) {
        stretches[k].first = int(qint64(rowCount) * k / stretchCount);
        stretches[k].count = int(qint64(rowCount) * (k + 1) / stretchCount) - stretches[k].first;
    }
    if (stretchCount == 1)
        convert(stretches[0]);
    else
        QtConcurrent::blockingMap(stretches, convert);

    out.rows.reserve(rowCount);
    for (Stretch &s : stretches) {
        out.rows.append(std::move(s.rows));
        if (s.stopIndex >= 0) {
            out.stopText = QStringLiteral("Excel第%1行“%2”列的内容不是数字：%3\n加载已停止，此行之前的%4行已加载。")
                               .arg(header + 2 + s.stopIndex)
                               .arg(s.stopCaption, s.stopText)
                               .arg(out.rows.size());
            break;
        }
    }
    return out;
}
