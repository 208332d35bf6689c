#include "uWorkbookReader.h"

#include "uBiffRecords.h"
#include "uErrors.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{

using TCell = TWorkbookReader::TCell;

// No Excel 97-2003 workbook comes near this; a larger file is refused before it is read.
constexpr qint64 MaxFileSize = qint64(1) << 30;

constexpr quint16 GlobalsSubstream = 0x0005;
constexpr quint16 WorksheetSubstream = 0x0010;
constexpr quint16 Biff8Version = 0x0600;

const QString SstDamage = QStringLiteral("共享字符串表损坏");
const QString CellDamage = QStringLiteral("单元格记录损坏");

QString readError(const QString &fileName, const QString &reason)
{
    return QStringLiteral("无法读取Excel文件“%1”：%2").arg(QFileInfo(fileName).fileName(), reason);
}

QString faultReason(const TWorkbookFault &fault)
{
    switch (fault.kind) {
    case TWorkbookFault::NotWorkbook:
        break;
    case TWorkbookFault::OlderFormat:
        return QStringLiteral("这是早期版本（Excel 95或更早）的工作簿，请在Excel中另存为Excel 97-2003工作簿后再加载");
    case TWorkbookFault::NewerFormat:
        return QStringLiteral("这是Excel 2007或更高版本的工作簿(.xlsx)，请在Excel中另存为Excel 97-2003工作簿后再加载");
    case TWorkbookFault::Encrypted:
        return QStringLiteral("工作簿设有打开密码（已加密），请在Excel中取消密码并保存后再加载");
    case TWorkbookFault::Damaged:
        return QStringLiteral("文件已损坏（%1），请在Excel中打开并另存为Excel 97-2003工作簿后再加载").arg(fault.detail);
    case TWorkbookFault::NoSheet:
        return QStringLiteral("工作簿中没有工作表");
    }
    return QStringLiteral("不是有效的Excel 97-2003工作簿(.xls)");
}

// A workbook of Excel 2.x to 4.0 is the bare record stream, without a compound file around it.
bool isBareOlderWorkbook(const uchar *data, size_t size)
{
    if (size < 8)
        return false;
    const quint16 type = Biff::U16(data);
    const quint16 length = Biff::U16(data + 2);
    return (type == Biff::Bof2 || type == Biff::Bof3 || type == Biff::Bof4 || type == Biff::Bof) && length >= 4 &&
           length <= 32;
}

// A workbook of Excel 2007 and later is a zip file, which begins with the header of its first
// entry. Whatever else begins "PK" (an empty zip file has no entry) is no workbook of any kind.
bool isZipFile(const uchar *data, size_t size)
{
    static const uchar LocalHeader[4] = {'P', 'K', 0x03, 0x04};
    return size >= sizeof LocalHeader && std::memcmp(data, LocalHeader, sizeof LocalHeader) == 0;
}

TCell::Shown builtinShown(quint16 format)
{
    if ((format >= 14 && format <= 17) || (format >= 27 && format <= 31) || format == 36 ||
        (format >= 50 && format <= 54) || format == 57 || format == 58)
        return TCell::AsDate;
    if ((format >= 18 && format <= 21) || (format >= 32 && format <= 35) || (format >= 45 && format <= 47) ||
        format == 55 || format == 56)
        return TCell::AsTime;
    return format == 22 ? TCell::AsDateTime : TCell::AsNumber;
}

QString errorText(int code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    default:
        return QStringLiteral("#N/A");
    }
}

// Day numbers as Excel counts them: 1900-01-01 is day 1 and day 60 is the 29th of February
// 1900 that never was; with the 1904 system 1904-01-01 is day 0.
QString dateTimeText(double serial, TCell::Shown shown, bool date1904)
{
    const qint64 lastDay = date1904 ? 2957003 : 2958465; // 9999-12-31
    if (!(serial >= 0 && serial < double(lastDay + 1)))
        return TWorkbookReader::NumberText(serial);
    const qint64 seconds = std::llround(serial * 86400.0);
    const qint64 days = seconds / 86400;
    const int second = int(seconds % 86400);
    if (days > lastDay)
        return TWorkbookReader::NumberText(serial);
    char out[24];
    char *p = out;
    if (shown != TCell::AsTime) {
        int y = 1900, m = 1, d = 0;
        if (!date1904 && days <= 60) {
            if (days == 60) {
                m = 2;
                d = 29;
            } else if (days > 31) {
                m = 2;
                d = int(days) - 31;
            } else {
                d = int(days);
            }
        } else {
            const QDate date = date1904 ? QDate(1904, 1, 1).addDays(days) : QDate(1899, 12, 30).addDays(days);
            y = date.year();
            m = date.month();
            d = date.day();
        }
        p += std::snprintf(p, 12, "%04d-%02d-%02d", y, m, d);
        if (shown == TCell::AsDateTime)
            *p++ = ' ';
    }
    if (shown != TCell::AsDate)
        p += std::snprintf(p, 10, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
    return QString::fromLatin1(out, p - out);
}

} // namespace

// ---- texts --------------------------------------------------------------------------------

QString TWorkbookReader::NumberText(double value)
{
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? QStringLiteral("0") : QString::number(value);
    char buffer[64];
    // whole numbers are most of a parts sheet: stock, and many prices
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, qint64(value)).ptr;
        return QString::fromLatin1(buffer, end - buffer);
    }
    // Most other prices have a few decimals: the shortest text that reads back as the value.
    // With at most 15 significant digits it is the value rounded to 15 digits, since a double
    // lies nearer to it than half a unit of the 15th digit. Just below a power of ten the
    // logarithm below counts one digit more than the value has, and the text has always been
    // rounded to one digit less there: such values (their digits begin with nines) take that way.
    if (std::fabs(value) >= 1e-8 && std::fabs(value) < 1e15) {
        const char *end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
        int digits = 0, nines = 0;
        for (const char *p = buffer; p != end; ++p) {
            if (*p < '0' || *p > '9' || (digits == 0 && *p == '0'))
                continue;
            if (digits++ == nines && *p == '9')
                ++nines;
        }
        if (digits <= 15 && nines < 5)
            return QString::fromLatin1(buffer, end - buffer);
    }
    const int magnitude = int(std::floor(std::log10(std::fabs(value))));
    if (magnitude >= 15 || magnitude < -9)
        return QString::number(value, 'g', 15);
    // 15 significant digits, as the sheet keeps them, written out without exponent. A value
    // halfway between two such texts rounds away from zero, as it always has here; to_chars
    // would round it to even, so such a value (its next digit a 5) takes Qt's own way.
    const int decimals = qMax(0, 14 - magnitude);
    char *end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals + 1).ptr;
    if (end[-1] == '5') {
        const QByteArray text = QString::number(value, 'f', decimals).toLatin1();
        end = std::copy(text.begin(), text.begin() + qMin<qsizetype>(text.size(), sizeof buffer), buffer);
    } else {
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
    }
    if (std::find(buffer, end, '.') != end) {
        while (end[-1] == '0')
            --end;
        if (end[-1] == '.')
            --end;
    }
    if (end - buffer == 2 && buffer[0] == '-' && buffer[1] == '0')
        return QStringLiteral("0");
    return QString::fromLatin1(buffer, end - buffer);
}

QString TWorkbookReader::TextOf(const TCell &cell)
{
    switch (cell.kind) {
    case TCell::Text:
        return cell.text.toString();
    case TCell::Boolean:
        return cell.number != 0 ? QStringLiteral("1") : QStringLiteral("0");
    case TCell::Error:
        return errorText(int(cell.number));
    case TCell::Number:
        break;
    }
    if (cell.shown == TCell::AsNumber)
        return NumberText(cell.number);
    return dateTimeText(cell.number, cell.shown, cell.date1904);
}

TWorkbookReader::TCell::Shown TWorkbookReader::ShownBy(QStringView format)
{
    bool date = false, time = false, month = false, digits = false;
    char16_t lastCode = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = format[i].unicode();
        if (c == u'"') {
            const qsizetype close = format.indexOf(u'"', i + 1);
            i = close < 0 ? n : close;
            continue;
        }
        if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character stands for itself
            continue;
        }
        if (c == u'[') {
            // [h], [mm], [ss]: elapsed time; any other bracket is a colour, a condition or a locale
            const qsizetype close = format.indexOf(u']', i + 1);
            const QStringView inside = format.mid(i + 1, (close < 0 ? n : close) - i - 1);
            if (!inside.isEmpty() && std::all_of(inside.begin(), inside.end(), [](QChar q) {
                    const char16_t l = q.toLower().unicode();
                    return l == u'h' || l == u'm' || l == u's';
                }))
                time = true;
            i = close < 0 ? n : close;
            continue;
        }
        if (c == u';')
            break; // the first section shows positive numbers
        if (format.mid(i, 5).compare(u"am/pm", Qt::CaseInsensitive) == 0) {
            i += 4;
            continue;
        }
        if (format.mid(i, 3).compare(u"a/p", Qt::CaseInsensitive) == 0) {
            i += 2;
            continue;
        }
        const char16_t l = QChar(c).toLower().unicode();
        if (l == u'y' || l == u'd') {
            date = true;
        } else if (l == u'h' || l == u's') {
            time = true;
        } else if (l == u'm') {
            month = true;
        } else if (c == u'.' && lastCode == u's') {
            while (i + 1 < n && format[i + 1] == u'0')
                ++i; // fractions of a second
            continue;
        } else if (c == u'0' || c == u'#' || c == u'?') {
            digits = true;
        }
        if (l == u'y' || l == u'd' || l == u'h' || l == u's' || l == u'm')
            lastCode = l;
    }
    if (digits)
        return TCell::AsNumber;
    date = date || (month && !time); // an m beside hours or seconds counts minutes
    if (date && time)
        return TCell::AsDateTime;
    return date ? TCell::AsDate : (time ? TCell::AsTime : TCell::AsNumber);
}

// ---- reading ------------------------------------------------------------------------------

namespace
{

// The used area, and the cells of its first row as far as it is known: one a column, the
// place of a shared string or the text itself, so that a long string that the row uses in
// many columns is not copied for each.
class UsedArea : public TWorkbookReader::TCellSink
{
public:
    struct HeaderCell {
        int col;
        qint64 sharedString;
        QString text;
    };
    int firstRow = -1, lastRow = -1, firstCol = -1, lastCol = -1;
    bool rowsInOrder = true;
    std::vector<HeaderCell> header;

    explicit UsedArea(std::vector<quint8> &sharedUses) : m_sharedUses(sharedUses) {}

    void Cell(const TCell &cell) override
    {
        if (cell.kind == TCell::Text && cell.sharedString >= 0) {
            quint8 &uses = m_sharedUses[size_t(cell.sharedString)];
            uses = quint8(qMin(uses + 1, 2));
        }
        if (firstRow < 0 || cell.row < firstRow) {
            firstRow = cell.row;
            header.clear();
            m_slot.clear();
        }
        if (cell.row == firstRow) {
            const bool shared = cell.kind == TCell::Text && cell.sharedString >= 0;
            HeaderCell h{cell.col, shared ? cell.sharedString : -1, shared ? QString() : TWorkbookReader::TextOf(cell)};
            const auto found = m_slot.constFind(cell.col);
            if (found == m_slot.cend()) {
                m_slot.insert(cell.col, header.size());
                header.push_back(std::move(h));
            } else {
                header[*found] = std::move(h);
            }
        }
        rowsInOrder = rowsInOrder && cell.row >= lastRow;
        lastRow = qMax(lastRow, cell.row);
        firstCol = firstCol < 0 ? cell.col : qMin(firstCol, cell.col);
        lastCol = qMax(lastCol, cell.col);
    }

private:
    QHash<int, size_t> m_slot; // where a column's cell is in `header`
    std::vector<quint8> &m_sharedUses;
};

} // namespace

void TWorkbookReader::Close()
{
    m_header.clear();
    m_headerTexts.clear();
    m_bytes.clear();
    m_stream = TCompoundStream();
    m_sstText = QString();
    std::vector<quint32>().swap(m_sstStart);
    std::vector<quint8>().swap(m_sstUses);
    m_xfShown.clear();
    m_date1904 = false;
    m_sheetOffset = 0;
    m_fileName.clear();
    m_firstRow = m_lastRow = m_firstCol = m_lastCol = -1;
    m_rowsInOrder = true;
}

void TWorkbookReader::Read(const QString &fileName)
{
    Close();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ActionError(readError(fileName, QStringLiteral("文件不存在或无法打开")));
    if (file.size() > MaxFileSize)
        throw ActionError(readError(fileName, QStringLiteral("文件过大（超过1 GB）")));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ActionError(readError(fileName, QStringLiteral("文件无法读取：%1").arg(file.errorString())));
    file.close();
    ReadBytes(bytes, fileName);
}

void TWorkbookReader::ReadBytes(const QByteArray &bytes, const QString &fileName)
{
    Close();
    m_bytes = bytes;
    try {
        const auto *data = reinterpret_cast<const uchar *>(m_bytes.constData());
        const size_t size = size_t(m_bytes.size());
        if (isZipFile(data, size))
            throw TWorkbookFault{TWorkbookFault::NewerFormat, {}};
        if (!TCompoundFile::HasSignature(data, size))
            throw TWorkbookFault{
                isBareOlderWorkbook(data, size) ? TWorkbookFault::OlderFormat : TWorkbookFault::NotWorkbook, {}};
        const TCompoundFile file(data, size);
        if (!file.FindStream(u"Workbook", m_stream)) {
            TCompoundStream other;
            if (file.FindStream(u"Book", other))
                throw TWorkbookFault{TWorkbookFault::OlderFormat, {}};
            // a newer workbook saved with a password
            if (file.FindStream(u"EncryptedPackage", other))
                throw TWorkbookFault{TWorkbookFault::Encrypted, {}};
            throw TWorkbookFault{TWorkbookFault::NotWorkbook, {}};
        }
        readGlobals();
        m_sstUses.assign(m_sstStart.empty() ? 0 : m_sstStart.size() - 1, 0);
        UsedArea area(m_sstUses);
        walkSheet(area);
        std::sort(area.header.begin(), area.header.end(),
                  [](const UsedArea::HeaderCell &a, const UsedArea::HeaderCell &b) { return a.col < b.col; });
        m_header.reserve(qsizetype(area.header.size()));
        for (UsedArea::HeaderCell &cell : area.header) {
            if (cell.sharedString >= 0) {
                m_header.append({cell.col, sharedString(quint32(cell.sharedString))});
            } else {
                m_headerTexts.append(std::move(cell.text));
                m_header.append({cell.col, m_headerTexts.constLast()});
            }
        }
        m_firstRow = area.firstRow;
        m_lastRow = area.lastRow;
        m_firstCol = area.firstCol;
        m_lastCol = area.lastCol;
        m_rowsInOrder = area.rowsInOrder;
        m_fileName = fileName;
    } catch (const TWorkbookFault &fault) {
        Close();
        throw ActionError(readError(fileName, faultReason(fault)));
    }
}

void TWorkbookReader::ReadCells(TCellSink &sink) const
{
    if (m_stream.size() == 0)
        return;
    try {
        walkSheet(sink);
    } catch (const TWorkbookFault &fault) {
        throw ActionError(readError(m_fileName, faultReason(fault)));
    }
}

void TWorkbookReader::readGlobals()
{
    TRecordCursor cursor(m_stream, 0);
    TBiffRecord r;
    if (!cursor.Next(r))
        ThrowDamaged(TruncatedStreamDamage);
    if (r.type == Biff::Bof2 || r.type == Biff::Bof3 || r.type == Biff::Bof4)
        throw TWorkbookFault{TWorkbookFault::OlderFormat, {}};
    if (r.type != Biff::Bof || r.size < 4)
        ThrowDamaged(QStringLiteral("工作簿数据流损坏"));
    if (Biff::U16(r.data) < Biff8Version)
        throw TWorkbookFault{TWorkbookFault::OlderFormat, {}};
    if (Biff::U16(r.data + 2) != GlobalsSubstream)
        ThrowDamaged(QStringLiteral("工作簿数据流损坏"));

    std::vector<quint16> xfFormats;
    QHash<quint16, TCell::Shown> formats;
    bool haveSheet = false;
    for (;;) {
        const quint64 offset = cursor.Offset();
        if (!cursor.Next(r))
            ThrowDamaged(TruncatedStreamDamage);
        switch (r.type) {
        case Biff::FilePass:
            throw TWorkbookFault{TWorkbookFault::Encrypted, {}};
        case Biff::DateMode:
            if (r.size >= 2)
                m_date1904 = Biff::U16(r.data) != 0;
            break;
        case Biff::Format:
            if (r.size >= 2) {
                const quint16 id = Biff::U16(r.data);
                TContinuedReader text(cursor, r, 2, QStringLiteral("数字格式损坏"));
                formats.insert(id, ShownBy(text.String()));
            }
            break;
        case Biff::Xf:
            xfFormats.push_back(r.size >= 4 ? Biff::U16(r.data + 2) : 0);
            break;
        case Biff::BoundSheet:
            // the first worksheet in the order of the tabs; charts and macro sheets are passed over
            if (!haveSheet && r.size >= 6 && r.data[5] == 0) {
                m_sheetOffset = Biff::U32(r.data);
                haveSheet = true;
            }
            break;
        case Biff::Sst:
            readSharedStrings(cursor, r, offset);
            break;
        case Biff::Eof:
            if (!haveSheet)
                throw TWorkbookFault{TWorkbookFault::NoSheet, {}};
            m_xfShown.reserve(xfFormats.size());
            for (quint16 f : xfFormats)
                m_xfShown.push_back(formats.value(f, builtinShown(f)));
            return;
        default:
            break;
        }
    }
}

// The table of shared strings, in the SST record at `offset` and the CONTINUE records after it.
// A later table takes the place of an earlier one.
void TWorkbookReader::readSharedStrings(TRecordCursor &cursor, const TBiffRecord &record, quint64 offset)
{
    if (record.size < 8)
        ThrowDamaged(SstDamage);
    m_sstText = QString();
    std::vector<quint32>().swap(m_sstStart);
    // The count the table claims only bounds how many strings are read: first how many the
    // records hold and their characters, then those characters into a buffer of that size.
    const quint32 claimed = Biff::U32(record.data + 4);
    quint32 count = 0;
    quint64 chars = 0;
    {
        TContinuedReader strings(cursor, record, 8, SstDamage);
        for (; count < claimed && !strings.AtEnd(); ++count)
            chars += strings.StringTo(nullptr, 0);
    }
    if (chars > std::numeric_limits<quint32>::max())
        ThrowDamaged(SstDamage);
    m_sstText = QString(qsizetype(chars), Qt::Uninitialized);
    m_sstStart.resize(size_t(count) + 1);
    TRecordCursor again(m_stream, offset);
    TBiffRecord first;
    if (!again.Next(first))
        ThrowDamaged(SstDamage);
    TContinuedReader strings(again, first, 8, SstDamage);
    char16_t *out = reinterpret_cast<char16_t *>(m_sstText.data());
    quint32 used = 0;
    for (quint32 i = 0; i < count; ++i) {
        m_sstStart[i] = used;
        used += strings.StringTo(out + used, size_t(chars - used));
    }
    m_sstStart[count] = used;
}

QStringView TWorkbookReader::sharedString(quint32 index) const
{
    return QStringView(m_sstText.constData() + m_sstStart[index], m_sstStart[index + 1] - m_sstStart[index]);
}

void TWorkbookReader::walkSheet(TCellSink &sink) const
{
    TRecordCursor cursor(m_stream, m_sheetOffset);
    TBiffRecord r;
    if (!cursor.Next(r) || r.type != Biff::Bof || r.size < 4 || Biff::U16(r.data + 2) != WorksheetSubstream)
        ThrowDamaged(QStringLiteral("找不到工作表的数据"));

    const size_t sharedCount = m_sstStart.empty() ? 0 : m_sstStart.size() - 1;
    TCell cell;
    cell.date1904 = m_date1904;
    QString label;
    auto put = [&](const uchar *at, TCell::Kind kind) {
        cell.row = Biff::U16(at);
        cell.col = Biff::U16(at + 2);
        cell.kind = kind;
        if (kind != TCell::Text) {
            cell.text = {};
            cell.sharedString = -1;
            cell.sharedStringRepeats = false;
        }
        if (kind == TCell::Number) {
            const quint16 xf = Biff::U16(at + 4);
            cell.shown = xf < m_xfShown.size() ? m_xfShown[xf] : TCell::AsNumber;
        }
        sink.Cell(cell);
    };
    auto need = [&r](size_t size) {
        if (r.size < size)
            ThrowDamaged(CellDamage);
    };
    // A formula whose result is a text: the text follows in a STRING record.
    bool textResult = false;
    uchar textCell[4] = {};
    // Embedded charts are substreams of their own inside the sheet's.
    int depth = 1;
    for (;;) {
        if (!cursor.Next(r))
            ThrowDamaged(TruncatedStreamDamage);
        if (r.type == Biff::Bof) {
            ++depth;
            continue;
        }
        if (r.type == Biff::Eof) {
            if (--depth == 0)
                return;
            continue;
        }
        if (depth != 1)
            continue;
        switch (r.type) {
        case Biff::LabelSst: {
            need(10);
            const quint32 index = Biff::U32(r.data + 6);
            if (index >= sharedCount)
                ThrowDamaged(SstDamage);
            textResult = false;
            const QStringView text = sharedString(index);
            if (!text.isEmpty()) {
                cell.text = text;
                cell.sharedString = index;
                cell.sharedStringRepeats = index < m_sstUses.size() && m_sstUses[index] > 1;
                put(r.data, TCell::Text);
            }
            break;
        }
        case Biff::Number:
            need(14);
            textResult = false;
            cell.number = Biff::F64(r.data + 6);
            put(r.data, TCell::Number);
            break;
        case Biff::Rk:
            need(10);
            textResult = false;
            cell.number = Biff::RkNumber(Biff::U32(r.data + 6));
            put(r.data, TCell::Number);
            break;
        case Biff::MulRk: {
            need(6);
            textResult = false;
            // row, first column, then a format and a number for each column, then the last column
            const int count = (r.size - 6) / 6;
            const int first = Biff::U16(r.data + 2);
            uchar at[6];
            std::copy(r.data, r.data + 2, at);
            for (int i = 0; i < count && first + i <= 0xFFFF; ++i) {
                const uchar *item = r.data + 4 + 6 * i;
                at[2] = uchar((first + i) & 0xFF);
                at[3] = uchar((first + i) >> 8);
                at[4] = item[0];
                at[5] = item[1];
                cell.number = Biff::RkNumber(Biff::U32(item + 2));
                put(at, TCell::Number);
            }
            break;
        }
        case Biff::BoolErr:
            need(8);
            textResult = false;
            cell.number = r.data[6];
            put(r.data, r.data[7] ? TCell::Error : TCell::Boolean);
            break;
        case Biff::Label:
        case Biff::RString: {
            need(9);
            textResult = false;
            uchar at[4];
            std::copy(r.data, r.data + 4, at);
            TContinuedReader text(cursor, r, 6, CellDamage);
            label = text.String();
            if (!label.isEmpty()) {
                cell.text = label;
                cell.sharedString = -1;
                cell.sharedStringRepeats = false;
                put(at, TCell::Text);
            }
            break;
        }
        case Biff::Formula: {
            need(14);
            textResult = false;
            const uchar *result = r.data + 6;
            if (Biff::U16(result + 6) != 0xFFFF) {
                cell.number = Biff::F64(result);
                put(r.data, TCell::Number);
            } else if (result[0] == 0) {
                textResult = true;
                std::copy(r.data, r.data + 4, textCell);
            } else if (result[0] == 1 || result[0] == 2) {
                cell.number = result[2];
                put(r.data, result[0] == 1 ? TCell::Boolean : TCell::Error);
            }
            break;
        }
        case Biff::String:
            if (textResult) {
                textResult = false;
                TContinuedReader text(cursor, r, 0, CellDamage);
                label = text.String();
                if (!label.isEmpty()) {
                    cell.text = label;
                    cell.sharedString = -1;
                    cell.sharedStringRepeats = false;
                    put(textCell, TCell::Text);
                }
            }
            break;
        default:
            break;
        }
    }
}
