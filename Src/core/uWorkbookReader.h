#pragma once

#include "uCompoundFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

class TRecordCursor;
struct TBiffRecord;

// Reads the first worksheet of an Excel 97-2003 workbook (.xls). The used area is the rows and
// columns between the first and the last that hold a cell with a value; an empty cell, or one
// of empty text, does not count. Numbers come out as the text a dealer reads in the sheet.
class TWorkbookReader
{
public:
    // A cell with a value, as the sheet holds it.
    struct TCell {
        enum Kind : unsigned char { Number, Text, Boolean, Error };
        // How the cell's format shows a number.
        enum Shown : unsigned char { AsNumber, AsDate, AsTime, AsDateTime };
        int row = 0;
        int col = 0;
        Kind kind = Number;
        Shown shown = AsNumber;
        bool date1904 = false;
        double number = 0; // a number; 1 or 0 for a boolean; an error's code
        QStringView text;  // a text, valid during the call
        // The text's place in the workbook's table of shared strings; -1 for a text that the
        // cell holds itself.
        qint64 sharedString = -1;
        // Whether another cell of the sheet uses the same shared string (known in ReadCells).
        bool sharedStringRepeats = false;
    };
    class TCellSink
    {
    public:
        virtual ~TCellSink() = default;
        virtual void Cell(const TCell &cell) = 0;
    };
    // A text valid until the workbook is let go.
    struct THeaderCell {
        int col;
        QStringView text;
    };

    TWorkbookReader() = default;
    TWorkbookReader(const TWorkbookReader &) = delete;
    TWorkbookReader &operator=(const TWorkbookReader &) = delete;

    // Reads the workbook and the used area of its first sheet; throws ActionError with the
    // dealer's reason when the file is no readable Excel 97-2003 workbook. A previous
    // workbook is let go first.
    void Read(const QString &fileName);
    // The same from the bytes of a file of that name.
    void ReadBytes(const QByteArray &bytes, const QString &fileName);
    void Close();

    // The used area, zero-based and inclusive; -1 when the sheet holds no cell.
    int FirstRow() const { return m_firstRow; }
    int LastRow() const { return m_lastRow; }
    int FirstCol() const { return m_firstCol; }
    int LastCol() const { return m_lastCol; }
    bool IsEmpty() const { return m_lastRow < 0; }

    // The cells of the first row of the used area, left to right, one a column (a cell that
    // comes again holds), with their texts.
    const QList<THeaderCell> &HeaderCells() const { return m_header; }

    // Hands every cell with a value to `sink`, in the order of the file: by rows in a sheet
    // that Excel wrote, though a cell may come again (the later one holds).
    void ReadCells(TCellSink &sink) const;
    // Whether no cell comes after a cell of a row below its own, so that a row is complete
    // once ReadCells has handed over a cell of a row below it.
    bool RowsInOrder() const { return m_rowsInOrder; }

    // A cell's text: texts as they are, numbers as NumberText, dates as "YYYY-MM-DD", times as
    // "HH:MM:SS" and both as "YYYY-MM-DD HH:MM:SS"; booleans "1" and "0"; errors as Excel
    // writes them ("#DIV/0!").
    static QString TextOf(const TCell &cell);

    // 10 -> "10", 12.5 -> "12.5", 0.1 + 0.2 -> "0.3": at most 15 significant digits, no
    // exponent from 1e-9 up to 1e15, '.' as decimal point.
    static QString NumberText(double value);

    // How a number format shows a number; exposed for the tests of its rules.
    static TCell::Shown ShownBy(QStringView format);

private:
    void readGlobals();
    void readSharedStrings(TRecordCursor &cursor, const TBiffRecord &record, quint64 offset);
    QStringView sharedString(quint32 index) const;
    void walkSheet(TCellSink &sink) const;

    QByteArray m_bytes;
    TCompoundStream m_stream;
    // The shared strings one after another, and where each begins, with the end after them.
    QString m_sstText;
    std::vector<quint32> m_sstStart;
    // How many cells of the sheet use each shared string: 0, 1, or 2 for more.
    std::vector<quint8> m_sstUses;
    std::vector<TCell::Shown> m_xfShown;
    bool m_date1904 = false;
    quint32 m_sheetOffset = 0;
    QString m_fileName;
    QList<THeaderCell> m_header;
    QStringList m_headerTexts; // the header texts that are not shared strings
    int m_firstRow = -1, m_lastRow = -1, m_firstCol = -1, m_lastCol = -1;
    bool m_rowsInOrder = true;
};
