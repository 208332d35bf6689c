#pragma once

#include "uCompoundFile.h"

#include <QString>
#include <QtEndian>

#include <vector>

// The records of a workbook stream (BIFF8): a type, a length of up to 65,535 bytes and the data.
namespace Biff
{

enum RecordType : quint16 {
    Formula = 0x0006,
    Eof = 0x000A,
    DateMode = 0x0022,
    FilePass = 0x002F,
    Continue = 0x003C,
    BoundSheet = 0x0085,
    MulRk = 0x00BD,
    RString = 0x00D6,
    Xf = 0x00E0,
    Sst = 0x00FC,
    LabelSst = 0x00FD,
    Number = 0x0203,
    Label = 0x0204,
    BoolErr = 0x0205,
    String = 0x0207,
    Rk = 0x027E,
    Format = 0x041E,
    Bof = 0x0809,
    // the first record of the workbooks of Excel 2.x, 3.0 and 4.0
    Bof2 = 0x0009,
    Bof3 = 0x0209,
    Bof4 = 0x0409,
};

inline quint16 U16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}
inline quint32 U32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}
double F64(const uchar *p);
// A number packed into 30 bits: an integer or the high half of a double, maybe in hundredths.
double RkNumber(quint32 rk);

} // namespace Biff

struct TBiffRecord {
    quint16 type = 0;
    quint16 size = 0;
    const uchar *data = nullptr; // valid until the cursor moves on
};

class TRecordCursor
{
public:
    TRecordCursor(const TCompoundStream &stream, quint64 offset) : m_stream(stream), m_offset(offset) {}

    // The next record; false at the end of the stream. Throws Damaged when a record's data runs
    // past the end.
    bool Next(TBiffRecord &record);
    // The type of the record that Next gives, -1 at the end.
    int PeekType();
    // Where the record that Next gives begins in the stream.
    quint64 Offset() const { return m_offset; }

private:
    const TCompoundStream &m_stream;
    quint64 m_offset;
    size_t m_hint = 0;
    std::vector<uchar> m_scratch;
    std::vector<uchar> m_peekScratch;
};

// Reads a record's data and on through the CONTINUE records that follow it, as one sequence
// of bytes, except that characters that go on in a new record come after an option byte of
// their own that says whether they are 8 or 16 bits wide.
class TContinuedReader
{
public:
    // From byte `from` of `record`, the record that the cursor gave last. `damage` names what
    // is broken when the bytes run out.
    TContinuedReader(TRecordCursor &cursor, const TBiffRecord &record, size_t from, QString damage);

    quint8 U8();
    quint16 U16();
    quint32 U32();
    void Skip(quint64 count);
    // True when neither this record nor a CONTINUE after it holds another byte.
    bool AtEnd();
    // A string with a 16-bit character count and its option byte; formatting runs and phonetic
    // settings are passed over.
    QString String();
    // The same string's characters into `out`, which has room for `room`; with `out` null
    // they are passed over. Returns how many there are.
    quint16 StringTo(char16_t *out, size_t room);

private:
    struct StringHead {
        quint16 count;
        bool wide;
        quint16 runs;
        quint32 phonetic;
    };
    StringHead stringHead();
    void stringTail(const StringHead &head);
    void nextPiece();
    void chars(quint32 count, bool wide, char16_t *out);

    TRecordCursor &m_cursor;
    const uchar *m_p;
    const uchar *m_end;
    QString m_damage;
};
