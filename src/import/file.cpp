// File streams opened from two small numeric codes, raw and line reads, a
// forward skip, and the fixed-size DOS path record.
#include "import/import.h"

#include <climits>
#include <cstring>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

// The access letter of a code, or 0 for a code that is refused.
char access_letter(int32_t access)
{
    switch (access) {
    case 1:
        return 'r';
    case 2:
        return 'w';
    case 4:
        return 'a';
    default:
        return 0;
    }
}

// The format letter of a code, or 0 for a code that is refused.
char format_letter(int32_t format)
{
    switch (format) {
    case 1:
        return 't';
    case 2:
        return 'b';
    default:
        return 0;
    }
}

// Copies count bytes of source into a field and terminates it; count must
// already be cut to the field's width.
void copy_part(char *field, const char *source, size_t count)
{
    if (count > 0) std::memcpy(field, source, count);
    field[count] = '\0';
}

// Offset of the last c in text[0..length), or -1.
long last_of(const char *text, size_t length, char c)
{
    for (size_t i = length; i > 0; --i)
        if (text[i - 1] == c) return static_cast<long>(i - 1);
    return -1;
}

size_t cut(size_t count, size_t width)
{
    return count < width ? count : width;
}

// Sets directory to text (length characters) ending in a backslash, all
// within the 110 characters the field holds besides its terminator.
void store_directory(FILENAME *record, const char *text, size_t length)
{
    const size_t width = sizeof record->directory - 1;
    char joined[2 * sizeof record->directory];
    length = cut(length, width);
    std::memcpy(joined, text, length);
    if (length > 0 && joined[length - 1] != '\\') {
        if (length == width) --length;
        joined[length++] = '\\';
    }
    copy_part(record->directory, joined, length);
}

} // namespace

// ---- streams ------------------------------------------------------------------

std::FILE *FILE_open(const char *name, int32_t format, int32_t access)
{
    const char mode[3] = {access_letter(access), format_letter(format), '\0'};
    if (name == nullptr || mode[0] == 0 || mode[1] == 0) return nullptr;
    std::FILE *stream = std::fopen(name, mode);
#if !defined(_WIN32)
    // POSIX systems open a directory for reading; it holds nothing to read
    // and fails as a missing file does. Windows refuses it in fopen.
    struct stat about {};
    if (stream != nullptr && fstat(fileno(stream), &about) == 0 && S_ISDIR(about.st_mode)) {
        std::fclose(stream);
        return nullptr;
    }
#endif
    return stream;
}

uint32_t FILE_read(std::FILE *stream, void *buffer, uint32_t size, uint32_t count)
{
    if (stream == nullptr || buffer == nullptr || size == 0 || count == 0) return 0;
    return static_cast<uint32_t>(std::fread(buffer, size, count, stream));
}

uint32_t FILE_write(std::FILE *stream, const void *buffer, uint32_t size, uint32_t count)
{
    if (stream == nullptr || buffer == nullptr || size == 0 || count == 0) return 0;
    return static_cast<uint32_t>(std::fwrite(buffer, size, count, stream));
}

// Reads bytes up to and including a newline, at most size - 1 of them. A
// carriage return right before a newline is folded into that newline, so a
// line ends the same whether the platform's text mode translated it or not.
int32_t FILE_read_line(std::FILE *stream, char *buffer, int32_t size)
{
    if (stream == nullptr || buffer == nullptr || size < 2) return 0;
    int32_t stored = 0;
    while (stored < size - 1) {
        int c = std::getc(stream);
        if (c == EOF) break;
        if (c == '\r') {
            int after = std::getc(stream);
            if (after == '\n')
                c = '\n';
            else if (after != EOF)
                std::ungetc(after, stream);
        }
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (stored == 0) return 0;
    buffer[stored] = '\0';
    return stored;
}

// Writes text up to its first newline byte by byte, then one newline when
// every write succeeded. Returns the number of text characters it tried.
int32_t FILE_write_line(std::FILE *stream, const char *text)
{
    if (stream == nullptr || text == nullptr) return 0;
    int32_t tried = 0;
    for (const char *p = text; *p != '\0' && *p != '\n'; ++p) {
        ++tried;
        if (std::fputc(static_cast<unsigned char>(*p), stream) == EOF) return tried;
    }
    std::fputc('\n', stream);
    return tried;
}

// One relative seek; counts beyond what a long holds go in several steps.
int32_t FILE_skip(std::FILE *stream, uint32_t count)
{
    if (stream == nullptr) return -1;
    unsigned long left = count;
    do {
        long step = left > static_cast<unsigned long>(LONG_MAX) ? LONG_MAX : static_cast<long>(left);
        if (std::fseek(stream, step, SEEK_CUR) != 0) return -1;
        left -= static_cast<unsigned long>(step);
    } while (left > 0);
    return 0;
}

void FILE_close(std::FILE *stream)
{
    if (stream != nullptr) std::fclose(stream);
}

uint16_t FILE_read_uint16(std::FILE *stream)
{
    unsigned char bytes[2];
    if (FILE_read(stream, bytes, 1, 2) != 2) return 0;
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t FILE_read_uint32(std::FILE *stream)
{
    unsigned char bytes[4];
    if (FILE_read(stream, bytes, 1, 4) != 4) return 0;
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

int32_t FILE_exists(const char *name)
{
    std::FILE *stream = FILE_open(name, 2, 1);
    if (stream == nullptr) return 0;
    FILE_close(stream);
    return 1;
}

// ---- path records ---------------------------------------------------------------

void FILENAME_clear(FILENAME *record)
{
    if (record != nullptr) std::memset(record, 0, sizeof *record);
}

void FILENAME_build(FILENAME *record)
{
    if (record == nullptr) return;
    record->path[0] = '\0';
    if (record->base_name[0] == '\0') return;
    // Each part is taken at most to the characters its field holds besides
    // a terminator, even when the field lacks one, so the four together
    // always fit the path.
    struct part {
        const char *text;
        size_t width;
    };
    const part parts[] = {{record->drive, sizeof record->drive - 1},
                          {record->directory, sizeof record->directory - 1},
                          {record->base_name, sizeof record->base_name - 1},
                          {record->extension, sizeof record->extension - 1}};
    size_t at = 0;
    for (const part &p : parts) {
        size_t length = 0;
        while (length < p.width && p.text[length] != '\0') ++length;
        std::memcpy(record->path + at, p.text, length);
        at += length;
    }
    record->path[at] = '\0';
}

void FILENAME_split(FILENAME *record, const char *text)
{
    if (record == nullptr) return;
    FILENAME_clear(record);
    if (text == nullptr) return;
    const size_t length = std::strlen(text);
    copy_part(record->path, text, cut(length, sizeof record->path - 1));

    const long dot = last_of(text, length, '.');
    const long slash = last_of(text, length, '\\');
    const long colon = last_of(text, length, ':');

    long extension_start = static_cast<long>(length);
    if (dot >= 0 && (slash < 0 || dot > slash)) extension_start = dot;
    copy_part(record->extension, text + extension_start,
              cut(length - static_cast<size_t>(extension_start), sizeof record->extension - 1));

    long name_start = slash >= 0 ? slash + 1 : (colon >= 0 ? colon + 1 : 0);
    long name_length = extension_start > name_start ? extension_start - name_start : 0;
    copy_part(record->base_name, text + name_start,
              cut(static_cast<size_t>(name_length), sizeof record->base_name - 1));

    if (slash >= 0) {
        long from = colon >= 0 ? colon + 1 : 0;
        long count = slash + 1 > from ? slash + 1 - from : 0;
        copy_part(record->directory, text + from, cut(static_cast<size_t>(count), sizeof record->directory - 1));
    }
    if (colon >= 0) copy_part(record->drive, text, cut(static_cast<size_t>(colon + 1), sizeof record->drive - 1));
}

void FILENAME_set_drive(FILENAME *record, const char *text)
{
    if (record == nullptr || text == nullptr) return;
    if (text[0] == '\0') {
        record->drive[0] = '\0';
    } else {
        record->drive[0] = text[0];
        record->drive[1] = ':';
        record->drive[2] = '\0';
    }
    FILENAME_build(record);
}

void FILENAME_set_directory(FILENAME *record, const char *text)
{
    if (record == nullptr || text == nullptr) return;
    const size_t length = std::strlen(text);
    const long colon = last_of(text, length, ':');
    const size_t from = static_cast<size_t>(colon + 1);
    store_directory(record, text + from, length - from);
    FILENAME_build(record);
}

void FILENAME_append_directory(FILENAME *record, const char *text)
{
    if (record == nullptr || text == nullptr) return;
    if (text[0] == '\\') ++text;
    char joined[2 * sizeof record->directory];
    size_t have = std::strlen(record->directory);
    size_t add = cut(std::strlen(text), sizeof joined - have);
    std::memcpy(joined, record->directory, have);
    std::memcpy(joined + have, text, add);
    size_t length = have + add;
    // An empty result still becomes a lone backslash.
    if (length == 0)
        copy_part(record->directory, "\\", 1);
    else
        store_directory(record, joined, length);
    FILENAME_build(record);
}

void FILENAME_set_name(FILENAME *record, const char *text)
{
    if (record == nullptr || text == nullptr) return;
    const size_t length = std::strlen(text);
    const long dot = last_of(text, length, '.');
    const long slash = last_of(text, length, '\\');
    const long colon = last_of(text, length, ':');
    long start = slash >= 0 ? slash + 1 : (colon >= 0 ? colon + 1 : 0);
    long end = static_cast<long>(length);
    if (dot > slash) end = dot;
    long count = end > start ? end - start : 0;
    copy_part(record->base_name, text + start, cut(static_cast<size_t>(count), sizeof record->base_name - 1));
    FILENAME_build(record);
}

void FILENAME_set_extension(FILENAME *record, const char *text)
{
    if (record == nullptr || text == nullptr) return;
    const size_t width = sizeof record->extension - 1;
    const size_t length = std::strlen(text);
    const long dot = last_of(text, length, '.');
    const long slash = last_of(text, length, '\\');
    if (slash >= 0 || dot >= 0) {
        if (dot > slash)
            copy_part(record->extension, text + dot, cut(length - static_cast<size_t>(dot), width));
        else
            record->extension[0] = '\0';
    } else {
        record->extension[0] = '.';
        copy_part(record->extension + 1, text, cut(length, 3));
    }
    FILENAME_build(record);
}
