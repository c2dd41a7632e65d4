// Material libraries: copies the ambient colour and texture map name of each
// library material onto the list material of the same name.
#include "base/base.h"
#include "model/model.h"
#include "import/import.h"
#include "import/material_index.h"
#include "format/chunk_ids.h"

void MLI_get_material_attributes(DLLIST *materials, const char *file_name)
{
    FRAME_trace_entry("MLI_get_material_attributes");
    CHUNK_FILE *file = CHUNK_file_open(file_name, 1, 1);
    if (file == nullptr) MESH_report_fatal_error("CHUNK_file_open failed");
    CHUNK *library = CHUNK_read_next(file, nullptr, 0);
    if (library == nullptr || library->id != chunk3ds::LIBRARY) {
        MESH_report_fatal_error("Not a valid MLI file, '%s'.\n", file_name);
    }
    MESH_report_clear_line();
    MESH_report_message("Locating texture maps for materials in %s", file_name);

    // The list by name, first of each name as the search from its head finds it.
    MATERIAL_index index;
    index.add_list(materials);
    for (CHUNK *chunk = CHUNK_read_first_subchunk(file, library); chunk != nullptr;
         chunk = CHUNK_read_next(file, chunk, 1)) {
        if (chunk->id != chunk3ds::MATERIAL_BLOCK) continue;
        // Every block is read in full, so a malformed one ends the process
        // even when nothing in the list would use it.
        const bool intact = file->damage == CHUNK_INTACT;
        MATERIAL *entry = _3DS_read_material_block(file, chunk);
        // A block without a name has nothing to match and is passed over;
        // so is one the file's damage cut short, whose values are not all there.
        if (entry != nullptr && intact && file->damage != CHUNK_INTACT) {
            MATERIAL_destroy(entry);
            entry = nullptr;
        }
        if (entry == nullptr) continue;
        MATERIAL *target = index.find(entry->name);
        if (target != nullptr) {
            // The block's values as they stand: a block without a colour or
            // a map gives zero bytes and an empty name, with both flags set.
            MATERIAL_assign_color(target, entry->color);
            MATERIAL_assign_texture_map(target, entry->texture_map);
        }
        MATERIAL_destroy(entry);
    }

    if (file->damage != CHUNK_INTACT) {
        MESH_report_message(
            "\nWARNING: %s is cut short or damaged at offset %u, inside chunk 0x%04X; "
            "the materials after it are not applied",
            file_name, file->damage_offset, file->damage_parent_id);
    }
    CHUNK_release(library);
    CHUNK_file_close(file);
    FRAME_leave_operation("MLI_get_material_attributes");
}
