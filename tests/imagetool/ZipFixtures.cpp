/*
 * Builds zip archives entirely in memory. Every builder except empty() passes a callback to
 * build(), which opens a growable libzip buffer as the archive, lets the callback add entries,
 * closes the archive and copies the finished bytes out. Entry data reaches libzip either as a heap
 * copy it then owns or through a callback that generates zeros on demand. Errors that are checked
 * surface as std::runtime_error.
 */
#include "ZipFixtures.h"

#include <zip.h>

#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace zipfixtures {

namespace {

// State of one generated entry. It is allocated in bomb() and deleted by the ZIP_SOURCE_FREE
// command, so libzip decides when it goes.
struct Zeros {
    int64_t total = 0;
    int64_t done = 0;
};

zip_int64_t zerosCallback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *z = static_cast<Zeros *>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Each open rewinds, so a source that is opened again delivers its full length once more.
        z->done = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Clamping to what is left makes the final read return 0, which libzip takes as the end of
        // the data. With total 10 and len 8 the reads give 8, 2 and 0.
        const auto n = static_cast<zip_int64_t>(
            std::min<zip_uint64_t>(len, static_cast<zip_uint64_t>(z->total - z->done)));
        std::memset(data, 0, static_cast<size_t>(n));
        z->done += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(z->total);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
    case ZIP_SOURCE_FREE:
        delete z;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}

template <class Fill> QByteArray build(Fill fill)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *out = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close() drops the archive's reference to the buffer. This extra one keeps the buffer
    // alive for reading afterwards and is released by zip_source_free() below.
    zip_source_keep(out);
    zip_t *z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (!z)
        throw std::runtime_error("zip_open_from_source");
    fill(z);
    // Sources are read and compressed here, not when they are added, so their data must live until
    // this call.
    if (zip_close(z) != 0)
        throw std::runtime_error(zip_strerror(z));
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_stat(out, &st);
    QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    zip_source_open(out);
    zip_source_read(out, bytes.data(), st.size);
    zip_source_close(out);
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

void addBuffer(zip_t *z, const QByteArray &name, const QByteArray &data)
{
    // The extra byte keeps the allocation non-zero for an empty entry. The final argument 1 of
    // zip_source_buffer() hands the copy to libzip, which frees it.
    void *copy = std::malloc(static_cast<size_t>(data.size() + 1));
    std::memcpy(copy, data.constData(), static_cast<size_t>(data.size()));
    zip_source_t *src = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(data.size()), 1);
    const zip_int64_t index = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0)
        throw std::runtime_error(zip_strerror(z));
}

} // namespace

QByteArray make(const QList<Entry> &AEntries)
{
    return build([&](zip_t *z) {
        for (const Entry &e : AEntries) {
            if (e.Type == Entry::Folder) {
                zip_dir_add(z, e.Name.constData(), ZIP_FL_ENC_UTF_8);
                continue;
            }
            addBuffer(z, e.Name, e.Data);
            // The entry just added is the last one, so its index is the count less one. On Unix
            // the file mode sits in the upper 16 bits of the attributes, and the entry's data is
            // the link's target.
            if (e.Type == Entry::Link)
                zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(zip_get_num_entries(z, 0) - 1),
                                                 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
    });
}

QByteArray many(int ACount)
{
    return build([&](zip_t *z) {
        for (int i = 0; i < ACount; ++i)
            addBuffer(z, QByteArray("n") + QByteArray::number(i) + ".jpg", "x");
    });
}

QByteArray bomb(int64_t ABytes)
{
    return build([&](zip_t *z) {
        zip_source_t *src = zip_source_function(z, zerosCallback, new Zeros{ABytes, 0});
        const zip_int64_t index = zip_file_add(z, "bomb.jpg", src, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    });
}

QByteArray empty()
{
    QByteArray eocd("PK\x05\x06", 4);
    // 4 signature bytes and 18 zeros form an end-of-central-directory record whose counts, sizes,
    // offset and comment length are all zero.
    eocd.append(QByteArray(18, '\0'));
    return eocd;
}

} // namespace zipfixtures
