// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

std::FILE *FILE_open(const char *, int32_t, int32_t)
{
    MESH_report_fatal_error("%s", "FILE_open: not built yet");
}
uint32_t FILE_read(std::FILE *, void *, uint32_t, uint32_t)
{
    MESH_report_fatal_error("%s", "FILE_read: not built yet");
}
uint32_t FILE_write(std::FILE *, const void *, uint32_t, uint32_t)
{
    MESH_report_fatal_error("%s", "FILE_write: not built yet");
}
int32_t FILE_read_line(std::FILE *, char *, int32_t)
{
    MESH_report_fatal_error("%s", "FILE_read_line: not built yet");
}
int32_t FILE_write_line(std::FILE *, const char *)
{
    MESH_report_fatal_error("%s", "FILE_write_line: not built yet");
}
int32_t FILE_skip(std::FILE *, uint32_t)
{
    MESH_report_fatal_error("%s", "FILE_skip: not built yet");
}
void FILE_close(std::FILE *)
{
    MESH_report_fatal_error("%s", "FILE_close: not built yet");
}
uint16_t FILE_read_uint16(std::FILE *)
{
    MESH_report_fatal_error("%s", "FILE_read_uint16: not built yet");
}
uint32_t FILE_read_uint32(std::FILE *)
{
    MESH_report_fatal_error("%s", "FILE_read_uint32: not built yet");
}
int32_t FILE_exists(const char *)
{
    MESH_report_fatal_error("%s", "FILE_exists: not built yet");
}
void FILENAME_clear(FILENAME *)
{
    MESH_report_fatal_error("%s", "FILENAME_clear: not built yet");
}
void FILENAME_split(FILENAME *, const char *)
{
    MESH_report_fatal_error("%s", "FILENAME_split: not built yet");
}
void FILENAME_build(FILENAME *)
{
    MESH_report_fatal_error("%s", "FILENAME_build: not built yet");
}
void FILENAME_set_drive(FILENAME *, const char *)
{
    MESH_report_fatal_error("%s", "FILENAME_set_drive: not built yet");
}
void FILENAME_set_directory(FILENAME *, const char *)
{
    MESH_report_fatal_error("%s", "FILENAME_set_directory: not built yet");
}
void FILENAME_append_directory(FILENAME *, const char *)
{
    MESH_report_fatal_error("%s", "FILENAME_append_directory: not built yet");
}
void FILENAME_set_name(FILENAME *, const char *)
{
    MESH_report_fatal_error("%s", "FILENAME_set_name: not built yet");
}
void FILENAME_set_extension(FILENAME *, const char *)
{
    MESH_report_fatal_error("%s", "FILENAME_set_extension: not built yet");
}
