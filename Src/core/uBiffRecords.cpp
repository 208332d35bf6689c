/*
 * Decodes BIFF8 workbook records held in a TCompoundStream. TRecordCursor walks records by their
 * 4-byte header (type, then data length). TContinuedReader reads one record's data and then any
 * CONTINUE records after it as a single byte sequence. It fetches the next piece through the
 * cursor only when the current one runs dry, and it peeks first, so a record of another type is
 * left for the caller. Strings are read in three steps: head, characters, then the formatting and
 * phonetic tail. Characters that spill into a new CONTINUE take their width from that record's
 * first byte.
 */
#include "uBiffRecords.h"

#include <algorithm>
#include <cstring>

double Biff::F64(const uchar *p)
{
    // Copying the bits into the double through memcpy avoids reading one type through a pointer to
    // another.
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double Biff::RkNumber(quint32 rk)
{
    double value;
    // Bit 1 marks a 30-bit signed integer in the top bits, and bit 0 marks hundredths: 0x0000000A
    // gives 10 >> 2 = 2, and 0x0000000B gives 0.02.
    if (rk & 2) {
        value = double(qint32(rk) >> 2);
    } else {
        // Otherwise the top 30 bits become the high half of the double and the low 32 bits are
        // zero.
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 1) ? value / 100 : value;
}

// ---- records ------------------------------------------------------------------------------

bool TRecordCursor::Next(TBiffRecord &record)
{
    // A null header means fewer than 4 bytes are left, which is treated as the normal end of the
    // stream.
    const uchar *head = m_stream.bytes(m_offset, 4, m_scratch, m_hint);
    if (!head)
        return false;
    record.type = Biff::U16(head);
    record.size = Biff::U16(head + 2);
    record.data = m_stream.bytes(m_offset + 4, record.size, m_scratch, m_hint);
    // The header is present but its data is not, so the stream is damaged rather than ended.
    if (!record.data)
        ThrowDamaged(TruncatedStreamDamage);
    m_offset += 4 + record.size;
    return true;
}

// This uses a copy of the hint and a scratch buffer of its own, so data that Next returned into
// m_scratch stays valid while peeking.
int TRecordCursor::PeekType()
{
    size_t hint = m_hint;
    const uchar *head = m_stream.bytes(m_offset, 4, m_peekScratch, hint);
    return head ? Biff::U16(head) : -1;
}

// ---- continued data -----------------------------------------------------------------------

TContinuedReader::TContinuedReader(TRecordCursor &cursor, const TBiffRecord &record, size_t from, QString damage)
    : m_cursor(cursor), m_p(record.data + std::min<size_t>(from, record.size)), m_end(record.data + record.size),
      m_damage(std::move(damage))
{
}

void TContinuedReader::nextPiece()
{
    TBiffRecord next;
    // A missing CONTINUE throws the caller's damage text instead of reading past the record.
    if (m_cursor.PeekType() != Biff::Continue || !m_cursor.Next(next))
        ThrowDamaged(m_damage);
    m_p = next.data;
    m_end = next.data + next.size;
}

bool TContinuedReader::AtEnd()
{
    // The loop passes over empty CONTINUE records. It ends only at data or at a record of another
    // type.
    while (m_p == m_end) {
        if (m_cursor.PeekType() != Biff::Continue)
            return true;
        nextPiece();
    }
    return false;
}

quint8 TContinuedReader::U8()
{
    while (m_p == m_end)
        nextPiece();
    return *m_p++;
}

quint16 TContinuedReader::U16()
{
    // When both bytes lie in this piece they are read at once. Otherwise they are read byte by
    // byte across the CONTINUE boundary, low byte first.
    if (m_end - m_p >= 2) {
        const quint16 v = Biff::U16(m_p);
        m_p += 2;
        return v;
    }
    const quint16 low = U8();
    return quint16(low | (U8() << 8));
}

quint32 TContinuedReader::U32()
{
    const quint32 low = U16();
    return low | (quint32(U16()) << 16);
}

void TContinuedReader::Skip(quint64 count)
{
    while (count > 0) {
        while (m_p == m_end)
            nextPiece();
        const size_t step = size_t(std::min<quint64>(count, quint64(m_end - m_p)));
        m_p += step;
        count -= step;
    }
}

void TContinuedReader::chars(quint32 count, bool wide, char16_t *out)
{
    while (count > 0) {
        if (m_p == m_end) {
            nextPiece();
            // an empty CONTINUE carries no option byte
            if (m_p == m_end)
                continue;
            // Bit 0 of the option byte sets the width for the rest of the characters.
            wide = (*m_p++ & 1) != 0;
        }
        const size_t room = size_t(m_end - m_p);
        size_t n;
        if (wide) {
            n = std::min<size_t>(count, room / 2);
            // A single leftover byte cannot hold a 16-bit character, so it is skipped.
            if (n == 0) {
                m_p = m_end; // a stray odd byte before the next record
                continue;
            }
            if (out)
                qFromLittleEndian<quint16>(m_p, qsizetype(n), out);
            m_p += 2 * n;
        } else {
            n = std::min<size_t>(count, room);
            if (out)
                for (size_t i = 0; i < n; ++i)
                    out[i] = char16_t(m_p[i]);
            m_p += n;
        }
        if (out)
            out += n;
        count -= quint32(n);
    }
}

TContinuedReader::StringHead TContinuedReader::stringHead()
{
    StringHead head;
    // The reads follow the string's layout: count, options, then the run count if 0x08 is set,
    // then the phonetic size if 0x04 is set.
    head.count = U16();
    const quint8 options = U8();
    head.wide = (options & 0x01) != 0;
    head.runs = (options & 0x08) ? U16() : 0;
    head.phonetic = (options & 0x04) ? U32() : 0;
    return head;
}

void TContinuedReader::stringTail(const StringHead &head)
{
    // Each formatting run takes 4 bytes.
    Skip(4 * quint64(head.runs));
    Skip(head.phonetic);
}

QString TContinuedReader::String()
{
    const StringHead head = stringHead();
    QString text(head.count, Qt::Uninitialized);
    chars(head.count, head.wide, reinterpret_cast<char16_t *>(text.data()));
    stringTail(head);
    return text;
}

quint16 TContinuedReader::StringTo(char16_t *out, size_t room)
{
    const StringHead head = stringHead();
    // With a null `out` the characters are skipped, so the room check applies only when writing.
    if (out && head.count > room)
        ThrowDamaged(m_damage);
    chars(head.count, head.wide, out);
    stringTail(head);
    return head.count;
}
