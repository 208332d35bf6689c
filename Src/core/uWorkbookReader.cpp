#include "uWorkbookReader.h"

#include "uErrors.h"

#include <QFile>
#include <QFileInfo>

#include <freexl.h>

#include <cmath>

namespace
{

QString readError(const QString &fileName, int code)
{
    QString reason;
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        reason = QStringLiteral("文件不存在或无法打开");
        break;
    case FREEXL_INSUFFICIENT_MEMORY:
        reason = QStringLiteral("内存不足");
        break;
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET:
        reason = QStringLiteral("文字编码无法识别");
        break;
    default:
        reason = QStringLiteral("不是有效的Excel 97-2003工作簿(.xls)");
        break;
    }
    return QStringLiteral("无法读取Excel文件“%1”：%2（%3）").arg(QFileInfo(fileName).fileName(), reason).arg(code);
}

} // namespace

TWorkbookReader::~TWorkbookReader()
{
    Close();
}

void TWorkbookReader::Close()
{
    if (m_handle)
        freexl_close(m_handle);
    m_handle = nullptr;
    m_rowCount = m_colCount = 0;
    m_firstRow = m_lastRow = m_firstCol = m_lastCol = -1;
}

void TWorkbookReader::Read(const QString &fileName)
{
    Close();
    const void *handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(fileName).constData(), &handle);
    if (opened != FREEXL_OK) {
        // the library asks for a close even after a failed open
        if (handle)
            freexl_close(handle);
        throw ActionError(readError(fileName, opened));
    }
    m_handle = handle;

    unsigned int info = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        Close();
        throw ActionError(
            QStringLiteral("无法读取Excel文件“%1”：工作簿有密码保护").arg(QFileInfo(fileName).fileName()));
    }
    unsigned int sheets = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) {
        Close();
        throw ActionError(
            QStringLiteral("无法读取Excel文件“%1”：工作簿中没有工作表").arg(QFileInfo(fileName).fileName()));
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    int rc = freexl_select_active_worksheet(m_handle, 0);
    if (rc == FREEXL_OK)
        rc = freexl_worksheet_dimensions(m_handle, &rows, &cols);
    if (rc != FREEXL_OK) {
        Close();
        throw ActionError(readError(fileName, rc));
    }
    // The library gives counts: one past the last row and column that its sheet records.
    m_rowCount = int(rows);
    m_colCount = int(cols);
    for (int r = 0; r < m_rowCount; ++r) {
        for (int c = 0; c < m_colCount; ++c) {
            if (!CellExists(r, c))
                continue;
            if (m_firstRow < 0)
                m_firstRow = r;
            m_lastRow = r;
            if (m_firstCol < 0 || c < m_firstCol)
                m_firstCol = c;
            if (c > m_lastCol)
                m_lastCol = c;
        }
    }
}

TWorkbookReader::TCell TWorkbookReader::Cell(int row, int col) const
{
    TCell out;
    if (!m_handle || row < 0 || col < 0 || row >= m_rowCount || col >= m_colCount)
        return out;
    FreeXL_CellValue cell;
    if (freexl_get_cell_value(m_handle, unsigned(row), (unsigned short)(col), &cell) != FREEXL_OK)
        return out;
    switch (cell.type) {
    case FREEXL_CELL_INT:
        out.kind = TCell::Integer;
        out.value.integer = cell.value.int_value;
        break;
    case FREEXL_CELL_DOUBLE:
        out.kind = TCell::Number;
        out.value.number = cell.value.double_value;
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        if (cell.value.text_value) {
            out.kind = TCell::Text;
            out.value.text = cell.value.text_value;
        }
        break;
    default:
        break;
    }
    return out;
}

QString TWorkbookReader::TextOf(const TCell &cell)
{
    switch (cell.kind) {
    case TCell::Integer:
        return QString::number(cell.value.integer);
    case TCell::Number:
        return NumberText(cell.value.number);
    case TCell::Text:
        return QString::fromUtf8(cell.value.text);
    case TCell::None:
        break;
    }
    return {};
}

bool TWorkbookReader::CellExists(int row, int col) const
{
    if (!m_handle || row < 0 || col < 0 || row >= m_rowCount || col >= m_colCount)
        return false;
    FreeXL_CellValue cell;
    return freexl_get_cell_value(m_handle, unsigned(row), (unsigned short)(col), &cell) == FREEXL_OK &&
           cell.type != FREEXL_CELL_NULL;
}

QString TWorkbookReader::CellText(int row, int col) const
{
    return TextOf(Cell(row, col));
}

QString TWorkbookReader::NumberText(double value)
{
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? QStringLiteral("0") : QString::number(value);
    // whole numbers are most of a parts sheet: stock, and many prices
    if (std::fabs(value) < 1e15 && value == std::trunc(value))
        return QString::number(qint64(value));
    const int magnitude = int(std::floor(std::log10(std::fabs(value))));
    QString text;
    if (magnitude >= 15 || magnitude < -9) {
        text = QString::number(value, 'g', 15);
    } else {
        // 15 significant digits, as the sheet keeps them, written out without exponent
        text = QString::number(value, 'f', qMax(0, 14 - magnitude));
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}
