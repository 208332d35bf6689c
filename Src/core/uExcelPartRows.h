#pragma once

#include "uPublicStruct.h"

#include <QList>
#include <QString>

#include <functional>

class TWorkbookReader;

// A workbook column that fills a part-row field: the header caption that names it.
struct TExcelColumn {
    QString field;   // TPartRow column name
    QString caption; // header cell text, matched exactly
    bool decimal;    // stock or price
    QString TPartRow::*member;
};

// The nineteen captions in the grid's (and the template's) column order.
const QList<TExcelColumn> &ExcelColumns();

// A stock or price text as the staging column keeps it: a plain decimal with '.', at most 6
// decimals (rounded half away from zero), no trailing zeros, at most 18 integer digits.
// Blanks around the number are ignored. `ok` false when the text is no such number.
QString ExcelDecimalText(const QString &text, bool &ok);

// The part rows of a workbook's first sheet: the first row of the used area holds the
// captions (rightmost wins); every row below it down to the last one of the used area
// becomes a row, empty ones included, numbered from `firstRowNo`. A field without a column
// reads empty text, a stock or price without a column "0"; an empty stock or price cell
// stays empty. Texts are cut to their column widths.
struct TExcelRows {
    QList<TPartRow> rows;
    // Set when a stock or price cell is no number: the load stops there, `rows` holds the
    // rows above it, and this names the sheet row and the column caption.
    QString stopText;
};
// Takes `count` rows, of the rows being made, once they are final; false ends the load.
using TExcelRowTaker = std::function<bool(const TPartRow *rows, qsizetype count)>;
// With `take`, every row of the result is handed to it, in order, on the calling thread,
// before ExcelPartRows returns: when the sheet's rows come in order, a piece at a time while
// the rows below are still being made (on a thread of their own for a large sheet), so that
// each piece is stored while it is at hand; else all at the end. When `take` returns false
// the load ends there and `rows` holds the rows handed over.
TExcelRows ExcelPartRows(const TWorkbookReader &book, qint64 firstRowNo, const TExcelRowTaker &take = {});
