/*
 * Reads a log through its index of fixed-size records and hands the matching lines to a callback.
 * Both files are brought into memory before the first record is decoded. Each record then gets its
 * full position, is checked against the log's size, filtered by level, cut out of the log, split
 * into stamp and text, and filtered by time. Encoding and decoding share one byte layout and must
 * change together.
 */
#include "foundation/LogIndex.h"

#include "foundation/QmrError.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace LogIndex {

void encodeRecord(const TRecord &record, char out[RecordSize])
{
    // The byte order is fixed whatever the machine: position 258 is stored as 02 01 00 00.
    qToLittleEndian<quint32>(record.Position, out);
    qToLittleEndian<qint32>(record.Length, out + 4);
    out[8] = char(record.Level);
    out[9] = out[10] = out[11] = 0;
}

TRecord decodeRecord(const char in[RecordSize])
{
    TRecord r;
    r.Position = qFromLittleEndian<quint32>(in);
    r.Length = qFromLittleEndian<qint32>(in + 4);
    r.Level = uint8_t(in[8]);
    return r;
}

QString indexFileOf(const QString &logFile)
{
    return logFile + QStringLiteral("idx");
}

namespace {

// A whole file in memory, mapped when it has bytes. The log may grow while we
// read; what was mapped is the size every record is checked against.
class FileBytes {
public:
    FileBytes(const QString &path, const char *what)
    {
        // Never through a link: a planted index beside a link to another file
        // would print that file's lines as log entries.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // O_NOFOLLOW makes the open fail with ELOOP when the path names a link, hence the separate
        // wording for that error.
        if (fd < 0)
            throw QmrError(QStringLiteral("%1[%2]: %3")
                               .arg(QString::fromUtf8(what), path,
                                    errno == ELOOP ? QStringLiteral("是符号链接") : qt_error_string(errno)));
        // Once this succeeds the descriptor belongs to `m_file`, which closes it; until then it
        // has to be closed by hand.
        if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw QmrError(
                QStringLiteral("%1[%2]: %3").arg(QString::fromUtf8(what), path, m_file.errorString()));
        }
        m_size = m_file.size();
        // An empty file has nothing to map: the data pointer stays null and the size 0, so no
        // record can be read from it.
        if (m_size > 0) {
            m_data = m_file.map(0, m_size);
            if (!m_data) {
                // Where mapping is not possible the file is read instead. A byte count other than
                // `m_size`, smaller or larger, is an error, because bounds are checked against
                // that size.
                m_copy = m_file.readAll();
                if (m_copy.size() != m_size)
                    throw QmrError(QStringLiteral("%1[%2]: %3")
                                       .arg(QString::fromUtf8(what), path, m_file.errorString()));
                // Points into `m_copy`, which must stay unchanged as long as the object lives.
                m_data = reinterpret_cast<const uchar *>(m_copy.constData());
            }
        }
    }
    const char *data() const { return reinterpret_cast<const char *>(m_data); }
    qint64 size() const { return m_size; }

private:
    QFile m_file;
    qint64 m_size = 0;
    const uchar *m_data = nullptr;
    QByteArray m_copy;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "[yyyy-MM-dd hh:mm:ss.zzz] " checked character by character: the writer
// produces exactly this shape.
bool hasStamp(const char *line, int32_t length)
{
    // A "d" stands for a digit and every other character for itself. Only the shape is compared,
    // so a month of 13 would pass.
    static const char shape[] = "[dddd-dd-dd dd:dd:dd.ddd] ";
    // Must come first, or the loop could read past the end of a short line.
    if (length < StampSize)
        return false;
    for (int i = 0; i < StampSize; ++i) {
        if (shape[i] == 'd' ? !isDigit(line[i]) : line[i] != shape[i])
            return false;
    }
    return true;
}

} // namespace

void readEntries(const QString &logFile, const TFilter &filter,
                 const std::function<void(const TEntry &)> &onEntry)
{
    // Checked before any file is opened, since the time is later compared as plain text and a
    // different layout would give a meaningless order.
    if (!filter.Since.isEmpty() &&
        !QDateTime::fromString(filter.Since, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        throw QmrError(QStringLiteral("时间格式错误[%1]: 应为yyyy-MM-dd HH:mm:ss").arg(filter.Since));
    const QString indexFile = indexFileOf(logFile);
    const FileBytes log(logFile, "打开日志文件失败");
    const FileBytes index(indexFile, "打开日志索引失败");

    // The division drops an incomplete last record: 30 bytes give 2 records, and the 6 left over
    // are reported after the loop.
    const qint64 count = index.size() / RecordSize;
    // Positions hold the low 32 bits only; entries are appended, so a position
    // smaller than the one before means the file passed another 4 GiB.
    uint64_t high = 0;
    uint32_t previous = 0;
    for (qint64 i = 0; i < count; ++i) {
        const TRecord r = decodeRecord(index.data() + i * RecordSize);
        // After position 4294967000 a stored 200 means 4294967296 + 200 = 4294967496. An equal
        // position does not count as a wrap.
        if (i > 0 && r.Position < previous)
            high += uint64_t(1) << 32;
        previous = r.Position;
        const uint64_t position = high + r.Position;
        // The position is tested first, so the subtraction cannot go below zero, and comparing
        // with the remainder avoids adding two large numbers.
        if (r.Length < 0 || position > uint64_t(log.size()) ||
            uint64_t(r.Length) > uint64_t(log.size()) - position)
            throw QmrError(QStringLiteral("日志索引损坏[%1]: 第%2条记录(位置%3, 长度%4)超出日志文件的%5字节")
                               .arg(indexFile)
                               .arg(i + 1)
                               .arg(position)
                               .arg(r.Length)
                               .arg(log.size()));
        // Comes after the position bookkeeping, because a skipped record may be the one that shows
        // a wrap. With both levels set, an entry must satisfy both.
        if ((filter.Level && *filter.Level != r.Level) || (filter.MinLevel && r.Level < *filter.MinLevel))
            continue;

        const char *line = log.data() + position;
        TEntry e;
        e.Position = position;
        e.Length = r.Length;
        e.Level = r.Level;
        if (hasStamp(line, r.Length)) {
            // Takes 26 - 3 = 23 characters after the "[", leaving out the bracket pair and the
            // blank.
            e.Time = QString::fromLatin1(line + 1, StampSize - 3);
            e.Text = QString::fromUtf8(line + StampSize, r.Length - StampSize);
        } else {
            e.Text = QString::fromUtf8(line, r.Length);
        }
        // Stamps are fixed-width, so text order is time order.
        if (!filter.Since.isEmpty() && (e.Time.isEmpty() || e.Time.left(19) < filter.Since))
            continue;
        // The entry owns its strings, so the receiver may keep a copy after the files are closed.
        // An exception thrown by the receiver ends the reading.
        onEntry(e);
    }
    if (index.size() % RecordSize != 0)
        throw QmrError(QStringLiteral("日志索引损坏[%1]: 末尾%2字节不足一条记录")
                           .arg(indexFile)
                           .arg(index.size() % RecordSize));
}

} // namespace LogIndex
