/*
 * Reads the compound-file container of a workbook held in memory without copying it. The
 * constructor checks the header and then builds the sector allocation table from the header and
 * its extension sectors. It also builds the small-stream table and the directory entries.
 * FindStream finds a named stream under the root and describes it in a TCompoundStream as runs of
 * file bytes. Every chain is followed through a table with a seen-bitmap, so a loop or an
 * out-of-range sector number throws Damaged instead of hanging or reading outside the file. The
 * file's bytes must outlive every stream built from them.
 */
#include "uCompoundFile.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

// These are special table values: EndOfChain ends a sector chain, and NoStream is an empty
// directory link. WholeChain asks chain() to follow links until EndOfChain instead of a fixed
// count.
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 NoStream = 0xFFFFFFFF;
constexpr quint64 WholeChain = std::numeric_limits<quint64>::max();
constexpr size_t EntrySize = 128;
constexpr quint8 StreamEntry = 2;
constexpr quint8 RootEntry = 5;

const uchar Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

quint16 u16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 u32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}

const QString BrokenChain = QStringLiteral("扇区链断裂");

} // namespace

const QString TruncatedStreamDamage = QStringLiteral("数据流不完整");

void ThrowDamaged(const QString &detail)
{
    throw TWorkbookFault{TWorkbookFault::Damaged, detail};
}

// ---- the stream ---------------------------------------------------------------------------

void TCompoundStream::append(const uchar *data, size_t length)
{
    // Runs that lie back to back in the file are merged. Sectors 3 and 4 of 512 bytes start at
    // 2048 and 2560, so together they become one run of 1024 bytes and later reads stay on the
    // fast path.
    if (!m_runs.empty()) {
        Run &last = m_runs.back();
        if (last.data + last.length == data) {
            last.length += length;
            m_size += length;
            return;
        }
    }
    m_runs.push_back({m_size, data, length});
    m_size += length;
}

const uchar *TCompoundStream::slowBytes(quint64 offset, size_t length, std::vector<uchar> &scratch, size_t &hint) const
{
    // The check subtracts instead of adding offset and length, so large values cannot overflow.
    if (offset > m_size || length > m_size - offset)
        return nullptr;
    // the run holding `offset`: the last whose start is not after it
    auto it =
        std::upper_bound(m_runs.begin(), m_runs.end(), offset, [](quint64 o, const Run &r) { return o < r.offset; });
    if (it == m_runs.begin())
        return nullptr;
    --it;
    // The hint points at the run that holds `offset`, so the next read nearby takes the fast path
    // in bytes().
    hint = size_t(it - m_runs.begin());
    const quint64 into = offset - it->offset;
    if (into + length <= it->length)
        return it->data + into;
    // A range that crosses runs is copied piece by piece into scratch. The pointer then stays
    // valid only until scratch is used again.
    scratch.resize(length);
    size_t copied = 0;
    for (; copied < length && it != m_runs.end(); ++it) {
        const quint64 from = copied == 0 ? into : 0;
        const size_t piece = size_t(std::min<quint64>(it->length - from, length - copied));
        std::memcpy(scratch.data() + copied, it->data + from, piece);
        copied += piece;
    }
    return copied == length ? scratch.data() : nullptr;
}

// ---- the container ------------------------------------------------------------------------

bool TCompoundFile::HasSignature(const uchar *data, size_t size)
{
    return size >= sizeof Signature && std::memcmp(data, Signature, sizeof Signature) == 0;
}

TCompoundFile::TCompoundFile(const uchar *data, size_t size) : m_data(data), m_size(size)
{
    // A missing signature means the data is not a workbook at all, which is reported differently
    // from a damaged one.
    if (!HasSignature(data, size))
        throw TWorkbookFault{TWorkbookFault::NotWorkbook, {}};
    if (size < 512)
        ThrowDamaged(QStringLiteral("文件头不完整"));
    // Sectors must be 512 or 4096 bytes (shift 9 or 12) and small-stream pieces must be 64 bytes
    // (shift 6). The field at 0x1C must read 0xFFFE.
    const unsigned shift = u16(data + 0x1E);
    const unsigned miniShift = u16(data + 0x20);
    if ((shift != 9 && shift != 12) || miniShift != 6 || u16(data + 0x1C) != 0xFFFE)
        ThrowDamaged(QStringLiteral("文件头损坏"));
    m_shift = shift;
    m_sectorSize = size_t(1) << shift;
    m_miniShift = miniShift;
    m_miniCutoff = u32(data + 0x38);
    // Sector n begins at (n + 1) << shift. A 4096-byte file with 512-byte sectors therefore holds
    // (4096 - 1) >> 9 = 7 sectors, numbered 0 to 6.
    if (size <= m_sectorSize)
        ThrowDamaged(TruncatedStreamDamage);
    // the header takes the place of sector -1
    m_sectorsInFile = quint32(std::min<quint64>((size - 1) >> shift, 0xFFFFFFFA));

    // The sectors of the allocation table: 109 in the header, the rest in a chain of
    // extension sectors, each ending with the number of the next.
    const quint32 fatCount = u32(data + 0x2C);
    // Each table sector must itself be a sector of the file, so the count cannot exceed them.
    if (fatCount > m_sectorsInFile)
        ThrowDamaged(QStringLiteral("扇区表损坏"));
    std::vector<quint32> fatSectors;
    fatSectors.reserve(fatCount);
    for (quint32 i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(u32(data + 0x4C + 4 * i));
    quint32 extension = u32(data + 0x44);
    // The seen-bitmap stops an extension chain that loops back on itself.
    std::vector<bool> seen(m_sectorsInFile);
    // With 512-byte sectors, an extension sector holds 127 table sector numbers, and its last word
    // is the next extension.
    const size_t perExtension = m_sectorSize / 4 - 1;
    while (fatSectors.size() < fatCount) {
        if (extension >= m_sectorsInFile || seen[extension])
            ThrowDamaged(QStringLiteral("扇区表损坏"));
        seen[extension] = true;
        const uchar *p = sector(extension);
        if (!p)
            ThrowDamaged(TruncatedStreamDamage);
        for (size_t i = 0; i < perExtension && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(u32(p + 4 * i));
        extension = u32(p + 4 * perExtension);
    }
    readTable(m_fat, fatSectors);

    const quint32 miniFatStart = u32(data + 0x3C);
    // The small-stream table is read only when it has a start and a nonzero sector count at 0x40.
    if (miniFatStart != EndOfChain && u32(data + 0x40) != 0)
        readTable(m_miniFat, chain(m_fat, miniFatStart, WholeChain, m_sectorsInFile));

    const std::vector<quint32> directory = chain(m_fat, u32(data + 0x30), WholeChain, m_sectorsInFile);
    m_entries.reserve(directory.size() * (m_sectorSize / EntrySize));
    // Version 4 and above store 64-bit stream sizes; earlier versions store 32-bit ones.
    const bool wideSizes = u16(data + 0x1A) >= 4;
    for (quint32 s : directory) {
        const uchar *p = sector(s);
        if (!p)
            ThrowDamaged(TruncatedStreamDamage);
        for (size_t at = 0; at < m_sectorSize; at += EntrySize) {
            const uchar *e = p + at;
            Entry entry;
            // The length at 0x40 counts bytes including a terminator. For example, 18 gives 18 / 2
            // - 1 = 8 characters, clamped to 0–31.
            const int nameUnits = qBound(0, int(u16(e + 0x40)) / 2 - 1, 31);
            entry.name.resize(nameUnits);
            for (int i = 0; i < nameUnits; ++i)
                entry.name[i] = QChar(u16(e + 2 * i));
            entry.type = e[0x42];
            entry.left = u32(e + 0x44);
            entry.right = u32(e + 0x48);
            entry.child = u32(e + 0x4C);
            entry.start = u32(e + 0x74);
            entry.size = wideSizes ? qFromLittleEndian<quint64>(e + 0x78) : u32(e + 0x78);
            m_entries.push_back(std::move(entry));
        }
    }
    // Entry 0 must be the root, because FindStream and small streams start from it.
    if (m_entries.empty() || m_entries[0].type != RootEntry)
        ThrowDamaged(QStringLiteral("目录损坏"));
}

const uchar *TCompoundFile::sector(quint32 index) const
{
    const quint64 from = (quint64(index) + 1) << m_shift;
    // Null is returned unless the whole sector lies inside the file.
    return from + m_sectorSize <= m_size ? m_data + from : nullptr;
}

std::vector<quint32> TCompoundFile::chain(const std::vector<quint32> &table, quint32 start, quint64 needed,
                                          quint32 limit) const
{
    std::vector<quint32> out;
    // Numbers at or above `bound` are rejected. That covers entries past the table, sectors past
    // the file, and the special values.
    const size_t bound = std::min<size_t>(table.size(), limit);
    std::vector<bool> seen(bound);
    quint32 s = start;
    while (out.size() < needed) {
        // With a fixed count, an early EndOfChain means the stream is longer than its chain. With
        // WholeChain, it is the normal end.
        if (s == EndOfChain) {
            if (needed != WholeChain)
                ThrowDamaged(TruncatedStreamDamage);
            break;
        }
        if (s >= bound)
            ThrowDamaged(BrokenChain);
        if (seen[s])
            ThrowDamaged(QStringLiteral("扇区链循环"));
        seen[s] = true;
        out.push_back(s);
        s = table[s];
    }
    return out;
}

void TCompoundFile::readTable(std::vector<quint32> &table, const std::vector<quint32> &sectors) const
{
    const size_t perSector = m_sectorSize / 4;
    table.reserve(sectors.size() * perSector);
    for (quint32 s : sectors) {
        // Table sectors are checked against the file before sector() is called.
        const uchar *p = s < m_sectorsInFile ? sector(s) : nullptr;
        if (!p)
            ThrowDamaged(QStringLiteral("扇区表损坏"));
        for (size_t i = 0; i < perSector; ++i)
            table.push_back(u32(p + 4 * i));
    }
}

void TCompoundFile::regularStream(quint32 start, quint64 size, TCompoundStream &out) const
{
    // Rejecting sizes above the file keeps the sector count below from growing absurdly.
    if (size > m_size)
        ThrowDamaged(TruncatedStreamDamage);
    // The sector count is rounded up. A size of 1000 with 512-byte sectors needs (1000 + 511) >> 9
    // = 2 sectors, which are appended as 512 and 488 bytes.
    const quint64 needed = (size + m_sectorSize - 1) >> m_shift;
    quint64 left = size;
    for (quint32 s : chain(m_fat, start, needed, m_sectorsInFile)) {
        const quint64 from = (quint64(s) + 1) << m_shift;
        const size_t length = size_t(std::min<quint64>(m_sectorSize, left));
        if (from + length > m_size)
            ThrowDamaged(TruncatedStreamDamage);
        out.append(m_data + from, length);
        left -= length;
    }
}

void TCompoundFile::streamOf(const Entry &entry, TCompoundStream &out) const
{
    // The output is reset first, so an empty entry yields an empty stream.
    out = TCompoundStream();
    if (entry.size == 0)
        return;
    // Streams at or above the cutoff read at 0x38 use regular sectors. Smaller ones use the
    // small-stream table.
    if (entry.size >= m_miniCutoff) {
        regularStream(entry.start, entry.size, out);
        return;
    }
    // Small streams live in 64-byte pieces of the root's own stream.
    TCompoundStream mini;
    // The root entry's own stream holds the 64-byte pieces, and it is rebuilt on each call.
    regularStream(m_entries[0].start, m_entries[0].size, mini);
    const size_t miniSize = size_t(1) << m_miniShift;
    const quint64 needed = (entry.size + miniSize - 1) >> m_miniShift;
    // Piece numbers are limited to the pieces the root stream actually holds.
    const quint64 available = (mini.size() + miniSize - 1) >> m_miniShift;
    const std::vector<quint32> pieces =
        chain(m_miniFat, entry.start, needed, quint32(std::min<quint64>(available, 0xFFFFFFFA)));
    std::vector<uchar> scratch;
    size_t hint = 0;
    quint64 left = entry.size;
    for (quint32 m : pieces) {
        const size_t length = size_t(std::min<quint64>(miniSize, left));
        // a piece never crosses a sector: sectors are a whole number of pieces
        const uchar *p = mini.bytes(quint64(m) << m_miniShift, length, scratch, hint);
        // A pointer into scratch would be overwritten by the next piece while `out` still referred
        // to it, so only direct file pointers are accepted.
        if (!p || p == scratch.data())
            ThrowDamaged(TruncatedStreamDamage);
        out.append(p, length);
        left -= length;
    }
}

// Only left and right links are followed from the root's child, never the children of other
// storages, so only streams directly under the root match.
bool TCompoundFile::FindStream(QStringView name, TCompoundStream &out) const
{
    // The root's children form a tree through their left and right links; walked with a
    // stack of our own, each entry once.
    std::vector<bool> seen(m_entries.size());
    std::vector<quint32> pending{m_entries[0].child};
    while (!pending.empty()) {
        const quint32 id = pending.back();
        pending.pop_back();
        // A NoStream link, an id past the directory, or an entry already visited is skipped, so a
        // cyclic tree still ends.
        if (id == NoStream || id >= m_entries.size() || seen[id])
            continue;
        seen[id] = true;
        const Entry &e = m_entries[id];
        if (e.type == StreamEntry && name.compare(e.name, Qt::CaseInsensitive) == 0) {
            streamOf(e, out);
            return true;
        }
        pending.push_back(e.left);
        pending.push_back(e.right);
    }
    return false;
}
