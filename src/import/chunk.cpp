// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

CHUNK_FILE *CHUNK_file_open(const char *, int32_t, int32_t)
{
    MESH_report_fatal_error("%s", "CHUNK_file_open: not built yet");
}
void CHUNK_file_close(CHUNK_FILE *)
{
    MESH_report_fatal_error("%s", "CHUNK_file_close: not built yet");
}
CHUNK *CHUNK_read_next(CHUNK_FILE *, CHUNK *, int32_t)
{
    MESH_report_fatal_error("%s", "CHUNK_read_next: not built yet");
}
CHUNK *CHUNK_read_first_subchunk(CHUNK_FILE *, CHUNK *)
{
    MESH_report_fatal_error("%s", "CHUNK_read_first_subchunk: not built yet");
}
uint32_t CHUNK_read_data(CHUNK_FILE *, CHUNK *, void *, uint32_t)
{
    MESH_report_fatal_error("%s", "CHUNK_read_data: not built yet");
}
void CHUNK_read_string(CHUNK_FILE *, CHUNK *, char *, uint32_t)
{
    MESH_report_fatal_error("%s", "CHUNK_read_string: not built yet");
}
void CHUNK_release(CHUNK *)
{
    MESH_report_fatal_error("%s", "CHUNK_release: not built yet");
}
uint32_t CHUNK_skip_data(CHUNK_FILE *, CHUNK *, uint32_t)
{
    MESH_report_fatal_error("%s", "CHUNK_skip_data: not built yet");
}
