// The forward-only reader of nested chunk files: 6-byte headers (uint16
// identifier, uint32 length counting the header) followed by data and
// sub-chunks.
//
// The reader refuses a header it cannot trust and reports it as the end of
// the walk (a null record): a header cut short by the end of the file, a
// length below the 6 header bytes, and a chunk whose end lies past its
// parent's end or past 4 GiB. Every chunk it hands out therefore lies inside
// its parent and is at least one header long, so a walk always advances and
// a chunk's data can be read without leaving the parent. A chunk that runs
// past the end of the file shows as short data reads and as a refused header
// after it; the loaders turn missing data they need into fatal errors.
//
// A record that cannot be allocated ends the process: a walk that stopped
// there would look like the end of the data and hand the loaders a partial
// scene as a whole one.
#include "base/base.h"
#include "import/import.h"

#include <cstring>

namespace {

constexpr uint32_t HEADER_SIZE = 6;

uint64_t chunk_end(const CHUNK *chunk)
{
    return static_cast<uint64_t>(chunk->start) + chunk->length;
}

uint64_t data_start(const CHUNK *chunk)
{
    return static_cast<uint64_t>(chunk->start) + HEADER_SIZE;
}

// Reads count bytes of the stream and advances position by what was read.
uint32_t read_bytes(CHUNK_FILE *file, void *buffer, uint32_t count)
{
    uint32_t got = FILE_read(file->stream, buffer, 1, count);
    file->position += got;
    return got;
}

// Moves the stream forward by count bytes: one relative seek, or reading and
// dropping the bytes where the stream cannot seek. Position always moves by
// the whole count; past the end of the file every later read comes back short.
void skip_bytes(CHUNK_FILE *file, uint32_t count)
{
    if (count == 0) return;
    if (FILE_skip(file->stream, count) != 0) {
        unsigned char scrap[4096];
        uint32_t left = count;
        while (left > 0) {
            uint32_t step = left < sizeof scrap ? left : static_cast<uint32_t>(sizeof scrap);
            uint32_t got = FILE_read(file->stream, scrap, 1, step);
            if (got == 0) break;
            left -= got;
        }
    }
    file->position += count;
}

// Moves forward to the offset when the stream stands before it.
void skip_to(CHUNK_FILE *file, uint64_t offset)
{
    if (file->position < offset) skip_bytes(file, static_cast<uint32_t>(offset - file->position));
}

// Reads the header at the current position into a new record under parent.
// Null when the header is cut short (by the parent's end or the file's), its
// length is below the header size, or the chunk would end past its parent
// (or past 4 GiB at top level). A record that cannot be made ends the
// process with the operation's message.
// Records the first damaged header of the file for the loaders' warnings.
void note_damage(CHUNK_FILE *file, int32_t kind, uint32_t offset, uint16_t id, uint32_t length, const CHUNK *parent)
{
    if (file->damage != CHUNK_INTACT) return;
    file->damage = kind;
    file->damage_offset = offset;
    file->damage_id = id;
    file->damage_length = length;
    file->damage_parent_id = parent != nullptr ? parent->id : 0;
}

CHUNK *read_header(CHUNK_FILE *file, CHUNK *parent, const char *operation)
{
    unsigned char header[HEADER_SIZE] = {};
    const uint32_t start = file->position;
    const uint64_t limit = parent != nullptr ? chunk_end(parent) : UINT32_MAX;
    // Bytes too few for a header end the walk without reading them, so the
    // stream stays inside the parent and the parent's own walk goes on.
    if (start > limit || limit - start < HEADER_SIZE) return nullptr;
    if (read_bytes(file, header, HEADER_SIZE) != HEADER_SIZE) {
        // The parent says more follows, but the file has ended.
        if (parent != nullptr) note_damage(file, CHUNK_FILE_ENDS, start, 0, 0, parent);
        return nullptr;
    }
    const uint16_t id = static_cast<uint16_t>(header[0] | (header[1] << 8));
    const uint32_t length = static_cast<uint32_t>(header[2]) | (static_cast<uint32_t>(header[3]) << 8) |
                            (static_cast<uint32_t>(header[4]) << 16) | (static_cast<uint32_t>(header[5]) << 24);
    if (length < HEADER_SIZE) {
        note_damage(file, CHUNK_SHORT_LENGTH, start, id, length, parent);
        return nullptr;
    }
    const uint64_t end = static_cast<uint64_t>(start) + length;
    if (end > limit) {
        note_damage(file, CHUNK_PAST_PARENT, start, id, length, parent);
        return nullptr;
    }
    CHUNK *chunk = static_cast<CHUNK *>(MEM_alloc(1, static_cast<int32_t>(sizeof(CHUNK))));
    if (chunk == nullptr) MESH_report_fatal_error("%s: insufficient memory!", operation);
    chunk->start = start;
    chunk->parent = parent;
    chunk->id = id;
    chunk->length = length;
    return chunk;
}

} // namespace

CHUNK_FILE *CHUNK_file_open(const char *name, int32_t mode, int32_t access)
{
    if (mode != 1 || name == nullptr) return nullptr;
    std::FILE *stream = FILE_open(name, 2, access);
    if (stream == nullptr) return nullptr;
    CHUNK_FILE *file = static_cast<CHUNK_FILE *>(MEM_alloc(1, static_cast<int32_t>(sizeof(CHUNK_FILE))));
    if (file == nullptr) {
        FILE_close(stream);
        MESH_report_fatal_error("CHUNK_file_open: insufficient memory!");
    }
    file->stream = stream;
    std::strncpy(file->name, name, sizeof file->name - 1);
    file->position = 0;
    return file;
}

void CHUNK_file_close(CHUNK_FILE *file)
{
    if (file == nullptr) return;
    FILE_close(file->stream);
    MEM_free(file);
}

void CHUNK_release(CHUNK *chunk)
{
    MEM_free(chunk);
}

CHUNK *CHUNK_read_next(CHUNK_FILE *file, CHUNK *chunk, int32_t release)
{
    if (file == nullptr) return nullptr;
    CHUNK *parent = nullptr;
    if (chunk != nullptr) {
        parent = chunk->parent;
        const uint64_t end = chunk_end(chunk);
        bool at_end = parent != nullptr && chunk_end(parent) <= end;
        // A stream already past the chunk cannot go back to its end; the
        // record is still released so that a walk never drops one.
        if (!at_end && file->position > end) at_end = true;
        if (at_end) {
            if (release == 1) CHUNK_release(chunk);
            return nullptr;
        }
        skip_to(file, end);
    }
    CHUNK *next = read_header(file, parent, "CHUNK_read_next");
    if (chunk != nullptr && release == 1) CHUNK_release(chunk);
    return next;
}

CHUNK *CHUNK_read_first_subchunk(CHUNK_FILE *file, CHUNK *chunk)
{
    if (file == nullptr || chunk == nullptr) return nullptr;
    skip_to(file, data_start(chunk));
    if (file->position >= chunk_end(chunk)) return nullptr;
    return read_header(file, chunk, "CHUNK_read_first_subchunk");
}

uint32_t CHUNK_read_data(CHUNK_FILE *file, CHUNK *chunk, void *buffer, uint32_t count)
{
    if (file == nullptr || chunk == nullptr || buffer == nullptr || count == 0) return 0;
    const uint64_t end = chunk_end(chunk);
    if (file->position > end) return 0;
    skip_to(file, data_start(chunk));
    const uint64_t left = end - file->position;
    if (count > left) count = static_cast<uint32_t>(left);
    if (count == 0) return 0;
    const uint32_t got = read_bytes(file, buffer, count);
    // The chunk says more data follows, but the file has ended.
    if (got < count) note_damage(file, CHUNK_FILE_ENDS, file->position, 0, 0, chunk);
    return got;
}

void CHUNK_read_string(CHUNK_FILE *file, CHUNK *chunk, char *buffer, uint32_t max)
{
    if (buffer == nullptr) return;
    for (uint32_t i = 0; i < max; ++i) {
        if (CHUNK_read_data(file, chunk, buffer + i, 1) != 1) return;
        if (buffer[i] == '\0') return;
    }
}

uint32_t CHUNK_skip_data(CHUNK_FILE *file, CHUNK *chunk, uint32_t count)
{
    if (file == nullptr || chunk == nullptr || count == 0) return 0;
    const uint64_t end = chunk_end(chunk);
    if (file->position > end) return 0;
    const uint64_t from = file->position < data_start(chunk) ? data_start(chunk) : file->position;
    const uint64_t left = end > from ? end - from : 0;
    uint64_t total = (count < left ? count : left) + (from - file->position);
    if (total == 0) return 0;
    skip_bytes(file, static_cast<uint32_t>(total));
    return static_cast<uint32_t>(total);
}
