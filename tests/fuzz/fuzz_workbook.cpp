// Any bytes read as an .xls workbook and its part rows: refused with a message, or read into
// rows that agree with the used area, and handed to a taker as the same rows; never a crash,
// never a read past what the file holds. A zip file, and only a zip file, is refused as a
// workbook of Excel 2007 or later, whatever follows its first bytes.
#include "uErrors.h"
#include "uExcelPartRows.h"
#include "uWorkbookReader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool zip = size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
    TWorkbookReader book;
    try {
        book.ReadBytes(bytes, QStringLiteral("fuzz.xls"));
    } catch (const ActionError &e) {
        if (!e.message().contains(QStringLiteral("fuzz.xls")) || !book.IsEmpty() ||
            e.message().contains(QStringLiteral("Excel 2007")) != zip)
            __builtin_trap();
        return 0;
    }
    if (zip)
        __builtin_trap();
    const TExcelRows loaded = ExcelPartRows(book, 1);
    const qsizetype area = book.IsEmpty() ? 0 : book.LastRow() - book.FirstRow();
    // every row below the header, unless a stock or price stopped the load
    if (loaded.rows.size() > area || loaded.stopText.isEmpty() != (loaded.rows.size() == area))
        __builtin_trap();
    for (qsizetype i = 0; i < loaded.rows.size(); ++i)
        if (loaded.rows[i].RowNo != QString::number(i + 1))
            __builtin_trap();
    // the same rows handed to a taker as they are made: each once, in order, as loaded
    qsizetype handed = 0;
    bool same = true;
    const TExcelRows taken = ExcelPartRows(book, 1, [&](const TPartRow *rows, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            same = same && handed + i < loaded.rows.size() && rows[i] == loaded.rows[handed + i];
        handed += count;
        return true;
    });
    if (!same || handed != loaded.rows.size() || !(taken.rows == loaded.rows) || taken.stopText != loaded.stopText)
        __builtin_trap();
    return 0;
}
