/*
 * Unpacks a zip archive held in memory into one folder, and packs the files of a folder into such
 * an archive. UnZipImg opens the bytes with openBuffer, bounds the entry count and the declared
 * sizes, then lets entryFault sort out what to skip and extractEntry write the rest against one
 * shared byte budget. ZipImg lets libzip write into a memory source and reads the result back
 * after closing the archive. Both apply IsPlainFileName to names, and both rethrow a QmrError with
 * the folder and the other side named in front.
 */
#include "imagetool/ImageZip.h"

#include "foundation/QmrError.h"
#include "imagetool/ImageBuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ImageZip {

namespace {

struct ArchiveCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryFile = std::unique_ptr<zip_file_t, FileCloser>;

QString zipErrorText(zip_error_t *e)
{
    return QString::fromLocal8Bit(zip_error_strerror(e));
}

// Borrows the bytes of AZip (free flag 0), so they must stay alive and unchanged as long as the
// returned archive. A failure is thrown as a QmrError with libzip's own text; an archive that
// comes back is not null.
Archive openBuffer(const QByteArray &AZip)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *src = zip_source_buffer_create(AZip.constData(), AZip.size(), 0, &error);
    if (!src) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw QmrError(text);
    }
    zip_t *z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z) {
        // zip_open_from_source takes over the source only when it succeeds; on failure it still
        // has to be freed here.
        zip_source_free(src);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw QmrError(text);
    }
    zip_error_fini(&error);
    return Archive(z);
}

// Why an entry is left out; empty when it is a plain file to extract.
QString entryFault(zip_t *z, zip_uint64_t index, const zip_stat_t &st, const QString &name)
{
    if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')))
        return QStringLiteral("文件夹");
    if (!IsPlainFileName(name))
        return QStringLiteral("不是单纯的文件名");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return QStringLiteral("已加密");
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // For entries made on Unix the upper 16 bits hold the file mode: 0xA1FF0000 gives 0xA1FF,
    // octal 120777, a symbolic link. A mode without type bits is accepted.
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
        const mode_t mode = attributes >> 16;
        if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG)
            return S_ISLNK(mode) ? QStringLiteral("链接") : QStringLiteral("不是普通文件");
    }
    return {};
}

// Writes one entry to a new file (never through an existing name or link),
// counting its bytes against ABudget.
void extractEntry(zip_t *z, zip_uint64_t index, const QString &APath, int64_t &ABudget)
{
    EntryFile in(zip_fopen_index(z, index, 0));
    if (!in)
        throw QmrError(QString::fromLocal8Bit(zip_strerror(z)));
    const QByteArray native = QFile::encodeName(APath);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw QmrError(
            QStringLiteral("无法创建文件[%1]: %2").arg(APath, QString::fromLocal8Bit(std::strerror(errno))));
    char buffer[64 * 1024];
    bool ok = true;
    QString fault;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            fault = QString::fromLocal8Bit(zip_file_strerror(in.get()));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // The sizes in the archive's directory may lie; the bytes really read count.
        ABudget -= n;
        // ABudget is the caller's variable and runs on from entry to entry, so many small files
        // are bounded like one large one. The check stands before the write, so the block that
        // exceeds the limit does not reach the disk.
        if (ABudget < 0) {
            fault = QStringLiteral("解压后超过%1字节").arg(MaxTotalBytes);
            ok = false;
            break;
        }
        for (zip_int64_t off = 0; off < n;) {
            // write may take fewer bytes than asked; off moves on by what was accepted, and after
            // EINTR the same rest is tried again.
            const ssize_t w = ::write(fd, buffer + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                fault = QString::fromLocal8Bit(std::strerror(errno));
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok)
            break;
    }
    // The file is closed on failure too, but a close error is reported only if nothing failed
    // earlier, so the first cause is kept.
    if (::close(fd) != 0 && ok) {
        fault = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        ::unlink(native.constData());
        throw QmrError(fault);
    }
}

} // namespace

bool IsPlainFileName(const QString &AName)
{
    if (AName.isEmpty() || AName.size() > 128 || AName.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : AName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return false;
        // ReplacementCharacter is what QString::fromUtf8 puts in place of bytes it cannot decode,
        // so such damaged names are refused. The surrogate test excludes characters beyond U+FFFF,
        // such as emoji.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format || c.isSurrogate() || c == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}

TUnzipResult UnZipImg(const QByteArray &AZip, const QString &AFolder, const QString &ASource)
{
    TUnzipResult result;
    QStringList written;
    try {
        Archive z = openBuffer(AZip);
        const zip_int64_t count = zip_get_num_entries(z.get(), 0);
        if (count < 0)
            throw QmrError(QString::fromLocal8Bit(zip_strerror(z.get())));
        if (count > MaxEntries)
            throw QmrError(QStringLiteral("条目过多(%1, 最多%2)").arg(count).arg(MaxEntries));
        // The declared sizes are checked first, so a bomb is refused before a byte is written.
        int64_t declared = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0)
                throw QmrError(QString::fromLocal8Bit(zip_strerror(z.get())));
            if (st.valid & ZIP_STAT_SIZE) {
                // Each size is capped at MaxTotalBytes + 1 (209715201) before it is added: a huge
                // declared size could turn negative in the cast or overflow the sum. The capped
                // value alone still exceeds the limit, so the check below refuses it.
                declared += static_cast<int64_t>(
                    std::min<zip_uint64_t>(st.size, static_cast<zip_uint64_t>(MaxTotalBytes) + 1));
                if (declared > MaxTotalBytes)
                    throw QmrError(QStringLiteral("解压后超过%1字节").arg(MaxTotalBytes));
            }
        }
        int64_t budget = MaxTotalBytes;
        const QString folder = QDir(AFolder).absolutePath();
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            zip_stat_t st;
            zip_stat_init(&st);
            zip_stat_index(z.get(), index, 0, &st);
            const char *raw = zip_get_name(z.get(), index, ZIP_FL_ENC_GUESS);
            const QString name = raw ? QString::fromUtf8(raw) : QString();
            const QString fault = entryFault(z.get(), index, st, name);
            if (!fault.isEmpty()) {
                result.Skipped << QStringLiteral("%1: %2").arg(name.left(128), fault);
                continue;
            }
            const QString path = folder + QLatin1Char('/') + name;
            // exists follows links and is false for a broken one, so isSymLink is asked as well.
            // An archive holding the same name twice also ends up here: the first entry is kept,
            // the second is listed as skipped.
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
                result.Skipped << QStringLiteral("%1: 重名").arg(name);
                continue;
            }
            written << path;
            extractEntry(z.get(), index, path, budget);
            ++result.Extracted;
        }
    } catch (const QmrError &e) {
        // extractEntry deletes only the file it was writing; the entries finished before it are
        // removed here.
        for (const QString &path : written)
            QFile::remove(path);
        throw QmrError(QStringLiteral("UnZip(Dst:[%1],Src:[%2]):%3").arg(AFolder, ASource, e.message()));
    }
    return result;
}

QByteArray ZipImg(const QString &AFolder, const QString &ADestination)
{
    try {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *out = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (!out) {
            const QString text = zipErrorText(&error);
            zip_error_fini(&error);
            throw QmrError(text);
        }
        zip_source_keep(out); // read back after the archive is closed
        // Declared before archive and so destroyed after it: on an error the archive is discarded
        // first, while this reference keeps the source valid.
        std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(out, &zip_source_free);
        zip_t *z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
        if (!z) {
            const QString text = zipErrorText(&error);
            zip_error_fini(&error);
            throw QmrError(text);
        }
        zip_error_fini(&error);
        Archive archive(z);
        const QFileInfoList files =
            QDir(AFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &fi : files) {
            // QDir::Files also lists links that point to files, so they are dropped here. The name
            // rule is the one UnZipImg applies, so names packed here are accepted there.
            if (fi.isSymLink() || !IsPlainFileName(fi.fileName()))
                continue;
            QFile f(fi.filePath());
            if (!f.open(QIODevice::ReadOnly))
                throw QmrError(QStringLiteral("无法读取[%1]: %2").arg(fi.filePath(), f.errorString()));
            const QByteArray bytes = f.readAll();
            // readAll gives back what it got before a read error, so error() has to tell a partial
            // result from a whole file.
            if (f.error() != QFileDevice::NoError)
                throw QmrError(QStringLiteral("无法读取[%1]: %2").arg(fi.filePath(), f.errorString()));
            // zip_source_buffer with free set takes a copy of its own.
            void *copy = std::malloc(static_cast<size_t>(std::max<qsizetype>(1, bytes.size())));
            // At least one byte was asked for, because malloc(0) may return null; null therefore
            // means no memory even for an empty file.
            if (!copy)
                throw QmrError(QStringLiteral("内存不足"));
            std::memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
            // With the last argument 1 the source frees copy itself; only when no source was made
            // is it freed here.
            zip_source_t *src = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(bytes.size()), 1);
            if (!src) {
                std::free(copy);
                throw QmrError(QString::fromLocal8Bit(zip_strerror(z)));
            }
            const QByteArray name = fi.fileName().toUtf8();
            const zip_int64_t index =
                zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // After a successful zip_file_add the source belongs to the archive and must not be
            // freed here.
            if (index < 0) {
                zip_source_free(src);
                throw QmrError(QString::fromLocal8Bit(zip_strerror(z)));
            }
            if (zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
                throw QmrError(QString::fromLocal8Bit(zip_strerror(z)));
        }
        // The data is compressed and written into out only now. zip_close frees z only on success;
        // after a failure archive still owns it and discards it, so the release has to follow this
        // check.
        if (zip_close(z) != 0)
            throw QmrError(QString::fromLocal8Bit(zip_strerror(z)));
        (void)archive.release();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(out, &st) != 0 || zip_source_open(out) != 0)
            throw QmrError(QStringLiteral("无法读取压缩结果"));
        QByteArray bytes;
        bytes.resize(static_cast<qsizetype>(st.size));
        const zip_int64_t n = zip_source_read(out, bytes.data(), st.size);
        zip_source_close(out);
        if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
            throw QmrError(QStringLiteral("无法读取压缩结果"));
        return bytes;
    } catch (const QmrError &e) {
        throw QmrError(
            QStringLiteral("ZipDir(Dst:[%1],Src:[%2]):%3").arg(ADestination, AFolder, e.message()));
    }
}

} // namespace ImageZip
