#pragma once

#include <QString>

// Reads the first sheet of an .xls workbook. The used area is the rows and columns between
// the first and the last that hold a cell; a cell without a value (an empty one) does not
// count. Numbers come out as the text a dealer reads in the sheet.
class TWorkbookReader
{
public:
    TWorkbookReader() = default;
    ~TWorkbookReader();
    TWorkbookReader(const TWorkbookReader &) = delete;
    TWorkbookReader &operator=(const TWorkbookReader &) = delete;

    // Reads the workbook and computes the used area of its first sheet; throws ActionError
    // when the file cannot be read as an .xls workbook. A previous workbook is let go first.
    void Read(const QString &fileName);
    void Close();

    // The used area, zero-based and inclusive; -1 when the sheet holds no cell.
    int FirstRow() const { return m_firstRow; }
    int LastRow() const { return m_lastRow; }
    int FirstCol() const { return m_firstCol; }
    int LastCol() const { return m_lastCol; }
    bool IsEmpty() const { return m_lastRow < 0; }

    // A cell's value as the workbook holds it; a text stays valid until the workbook is let
    // go. TextOf needs no reader, so cells taken here may be turned into texts on any thread.
    struct TCell {
        enum Kind : unsigned char { None, Integer, Number, Text } kind = None;
        union {
            int integer;
            double number;
            const char *text;
        } value{};
    };
    TCell Cell(int row, int col) const;
    static QString TextOf(const TCell &cell);

    bool CellExists(int row, int col) const;
    // A cell's text: texts as they are, numbers as NumberText, dates as "YYYY-MM-DD"
    // (with " HH:MM:SS" for a time); empty for a missing cell.
    QString CellText(int row, int col) const;

    // 10 -> "10", 12.5 -> "12.5", 0.1 + 0.2 -> "0.3": at most 15 significant digits, no
    // exponent from 1e-9 up to 1e15, '.' as decimal point.
    static QString NumberText(double value);

private:
    const void *m_handle = nullptr;
    int m_rowCount = 0;
    int m_colCount = 0;
    int m_firstRow = -1, m_lastRow = -1, m_firstCol = -1, m_lastCol = -1;
};
