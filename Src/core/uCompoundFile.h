#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <vector>

// Why a workbook cannot be read. The container and record readers throw it; the workbook
// reader turns it into the dealer's message.
struct TWorkbookFault {
    enum Kind { NotWorkbook, OlderFormat, NewerFormat, Encrypted, Damaged, NoSheet };
    Kind kind;
    QString detail; // what is broken, for Damaged
};

[[noreturn]] void ThrowDamaged(const QString &detail);
// The detail of a stream or record that ends before its data does.
extern const QString TruncatedStreamDamage;

// One stream of a compound file, read where it lies: the runs of the file's bytes that make
// it up, in stream order. Valid while those bytes are.
class TCompoundStream
{
public:
    quint64 size() const { return m_size; }

    // `length` bytes from `offset`: a pointer into the file when they lie in one run, else a
    // copy in `scratch`; nullptr when they run past the end. `hint` remembers the last run, as
    // reads mostly move forward.
    const uchar *bytes(quint64 offset, size_t length, std::vector<uchar> &scratch, size_t &hint) const
    {
        if (hint < m_runs.size()) {
            const Run &r = m_runs[hint];
            if (offset >= r.offset && offset - r.offset + length <= r.length)
                return r.data + (offset - r.offset);
        }
        return slowBytes(offset, length, scratch, hint);
    }

private:
    friend class TCompoundFile;
    struct Run {
        quint64 offset; // in the stream
        const uchar *data;
        size_t length;
    };
    void append(const uchar *data, size_t length);
    const uchar *slowBytes(quint64 offset, size_t length, std::vector<uchar> &scratch, size_t &hint) const;

    std::vector<Run> m_runs;
    quint64 m_size = 0;
};

// The container of an Excel 97-2003 workbook: header, sector allocation table (with its
// extension for files above 7 MB), the small-stream table and the directory. Every sector
// number is checked against the table and the file, and every chain for loops.
class TCompoundFile
{
public:
    static bool HasSignature(const uchar *data, size_t size);

    // Throws TWorkbookFault (Damaged) when the header, the tables or the directory are broken.
    TCompoundFile(const uchar *data, size_t size);

    // The stream of that name (letter case ignored) right under the root storage; false when
    // there is none. Throws Damaged when its chain is broken or the file ends inside it.
    bool FindStream(QStringView name, TCompoundStream &out) const;

private:
    struct Entry {
        QString name;
        quint8 type = 0;
        quint32 left = 0, right = 0, child = 0, start = 0;
        quint64 size = 0;
    };

    const uchar *sector(quint32 index) const;
    std::vector<quint32> chain(const std::vector<quint32> &table, quint32 start, quint64 needed, quint32 limit) const;
    void readTable(std::vector<quint32> &table, const std::vector<quint32> &sectors) const;
    void regularStream(quint32 start, quint64 size, TCompoundStream &out) const;
    void streamOf(const Entry &entry, TCompoundStream &out) const;

    const uchar *m_data;
    size_t m_size;
    unsigned m_shift = 9;
    size_t m_sectorSize = 512;
    unsigned m_miniShift = 6;
    quint32 m_miniCutoff = 4096;
    quint32 m_sectorsInFile = 0; // sectors that begin inside the file
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    std::vector<Entry> m_entries;
};
