// File import: stream helpers and path records, the chunk reader, and the
// readers of .3DS scenes, .ASC scenes and .MLI material libraries.
#pragma once

#include "polymesh.h"

#include <cstdint>
#include <cstdio>

// ---- FILE helpers (file.cpp) --------------------------------------------------

// format: 1 text, 2 binary. access: 1 read, 2 write, 4 append. Null for any
// other code or when the file cannot be opened; prints nothing.
std::FILE *FILE_open(const char *name, int32_t format, int32_t access);
uint32_t FILE_read(std::FILE *stream, void *buffer, uint32_t size, uint32_t count);
uint32_t FILE_write(std::FILE *stream, const void *buffer, uint32_t size, uint32_t count);
// One line of at most size - 1 bytes, newline kept, zero-terminated; 0 at end of file.
int32_t FILE_read_line(std::FILE *stream, char *buffer, int32_t size);
int32_t FILE_write_line(std::FILE *stream, const char *text);
int32_t FILE_skip(std::FILE *stream, uint32_t count);
void FILE_close(std::FILE *stream);
uint16_t FILE_read_uint16(std::FILE *stream);
uint32_t FILE_read_uint32(std::FILE *stream);
int32_t FILE_exists(const char *name);

// A DOS-style path split into its parts; every part zero-terminated.
struct FILENAME {
    char path[128];
    char drive[3];
    char directory[111];
    char base_name[9];
    char extension[5];
};

void FILENAME_clear(FILENAME *record);
void FILENAME_split(FILENAME *record, const char *text);
void FILENAME_build(FILENAME *record);
void FILENAME_set_drive(FILENAME *record, const char *text);
void FILENAME_set_directory(FILENAME *record, const char *text);
void FILENAME_append_directory(FILENAME *record, const char *text);
void FILENAME_set_name(FILENAME *record, const char *text);
void FILENAME_set_extension(FILENAME *record, const char *text);

// ---- CHUNK reader (chunk.cpp) -------------------------------------------------

// How the first damaged header of a walk was refused (CHUNK_FILE.damage).
enum CHUNK_damage : int32_t {
    CHUNK_INTACT = 0,
    CHUNK_FILE_ENDS = 1,    // the file ends inside the enclosing chunk
    CHUNK_PAST_PARENT = 2,  // a chunk's length runs past its enclosing chunk
    CHUNK_SHORT_LENGTH = 3, // a chunk's length is below its 6-byte header
};

// One open chunk file; position is the offset of the next byte the stream
// delivers. The damage fields describe the first header the reader refused
// for a reason other than the clean end of its enclosing chunk, so that a
// loader can say what it could not read: the kind, the refused chunk's
// offset, identifier and length (0 when the file ended before them) and
// the enclosing chunk's identifier.
struct CHUNK_FILE {
    std::FILE *stream;
    char name[32];
    uint32_t position;
    int32_t damage;
    uint32_t damage_offset;
    uint16_t damage_id;
    uint32_t damage_length;
    uint16_t damage_parent_id;
};

// One chunk header read from the file.
struct CHUNK {
    uint32_t start;
    CHUNK *parent;
    uint16_t id;
    uint32_t length;
};

CHUNK_FILE *CHUNK_file_open(const char *name, int32_t mode, int32_t access);
void CHUNK_file_close(CHUNK_FILE *file);
CHUNK *CHUNK_read_next(CHUNK_FILE *file, CHUNK *chunk, int32_t release);
CHUNK *CHUNK_read_first_subchunk(CHUNK_FILE *file, CHUNK *chunk);
uint32_t CHUNK_read_data(CHUNK_FILE *file, CHUNK *chunk, void *buffer, uint32_t count);
void CHUNK_read_string(CHUNK_FILE *file, CHUNK *chunk, char *buffer, uint32_t max);
void CHUNK_release(CHUNK *chunk);
uint32_t CHUNK_skip_data(CHUNK_FILE *file, CHUNK *chunk, uint32_t count);

// ---- 3DS loader (3ds.cpp) ---------------------------------------------------------

void _3DS_load_mesh(MESH *mesh, DLLIST **materials, const char *file_name, const char *object_name,
                    int32_t orientation);
int32_t _3DS_count_mesh_objects(const char *file_name);
void _3DS_get_mesh_object_names(const char *file_name, char **names);
MATERIAL *_3DS_read_material_block(CHUNK_FILE *file, CHUNK *chunk);

// ---- ASC loader (asc.cpp) ---------------------------------------------------------

void ASC_load_mesh(MESH *mesh, DLLIST **materials, const char *file_name, const char *object_name, int32_t orientation);
int32_t ASC_count_mesh_objects(const char *file_name);
void ASC_get_mesh_object_names(const char *file_name, char **names);

// ---- MLI material libraries (mli.cpp) -----------------------------------------------

void MLI_get_material_attributes(DLLIST *materials, const char *file_name);
