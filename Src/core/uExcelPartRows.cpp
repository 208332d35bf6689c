#include "uExcelPartRows.h"

#include "uStagingDatabase.h"
#include "uWorkbookReader.h"

#include <QRegularExpression>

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

QString ExcelDecimalText(const QString &text, bool &ok)
{
    static const QRegularExpression number(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?(?:[eE]([+-]?\\d{1,4}))?$"));
    ok = false;
    const QRegularExpressionMatch m = number.match(text.trimmed());
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return {};
    // All digits with the point's place, the exponent moving the point.
    QString digits = m.captured(2) + m.captured(3);
    int point = int(m.captured(2).size()) + (m.captured(4).isEmpty() ? 0 : m.captured(4).toInt());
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
    if (m.captured(1) == QLatin1String("-") && out != QLatin1String("0"))
        out.prepend(QLatin1Char('-'));
    return out;
}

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

    const QString zero = QStringLiteral("0");
    out.rows.reserve(book.LastRow() - header);
    qint64 rowNo = firstRowNo;
    for (int r = header + 1; r <= book.LastRow(); ++r) {
        TPartRow row;
        row.RowNo = QString::number(rowNo);
        for (int f = 0; f < columns.size(); ++f) {
            const TExcelColumn &column = columns[f];
            if (sheetColumn[f] < 0) {
                row.*column.member = column.decimal ? zero : QString();
                continue;
            }
            const QString text = book.CellText(r, sheetColumn[f]);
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
                out.stopText = QStringLiteral("Excel第%1行“%2”列的内容不是数字：%3\n加载已停止，此行之前的%4行已加载。")
                                   .arg(r + 1)
                                   .arg(column.caption, text.left(100))
                                   .arg(out.rows.size());
                return out;
            }
        }
        row.VynSyncState = SyncState::NotSynced;
        row.VynSyncStateDesc = SyncState::caption(SyncState::NotSynced);
        TStagingDatabase::FitRow(row);
        out.rows.append(std::move(row));
        ++rowNo;
    }
    return out;
}
