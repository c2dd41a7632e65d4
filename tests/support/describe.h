// Texts that describe what an operation left behind, for comparing two runs
// of it: every polygon of a mesh in list order with its ring, and every
// material of a list.
#pragma once

#include "polymesh.h"

#include <cstdio>
#include <string>

// Turns a mesh or material list into text, one line per polygon or material, so two results
// compare as strings. List order and the ring's starting vertex count: the same triangle begun at
// another corner gives a different text.
inline std::string describe_vertex(const VERTEX *vertex)
{
    char text[256];
    // Nine significant digits tell any two single-precision values apart; a finer difference
    // between doubles would not show.
    std::snprintf(text, sizeof text, " (%.9g %.9g %.9g a%u uv %.9g %.9g #%d)", vertex->position.x, vertex->position.y,
                  vertex->position.z, vertex->attributes, vertex->u, vertex->v, vertex->file_index);
    return text;
}

inline std::string describe_polygon(const POLYGON *polygon)
{
    char head[160];
    // Names are cut at 31 characters, so two that differ only after that look alike.
    std::snprintf(head, sizeof head, "%.31s/%d m=%.31s f%u:", polygon->object_name, polygon->face_number,
                  polygon->material != nullptr ? polygon->material->name : "-", polygon->flags);
    std::string text = head;
    const VERTEX *vertex = polygon->vertices;
    if (vertex != nullptr) {
        // The ring is circular, so the end test follows the step; testing first would print no
        // vertex.
        do {
            text += describe_vertex(vertex);
            vertex = vertex->next;
        } while (vertex != polygon->vertices);
    }
    return text + "\n";
}

inline std::string describe_mesh(const MESH *mesh)
{
    std::string text;
    for (const DLLIST *node = mesh->polygons; node != nullptr; node = node->next)
        text += describe_polygon(static_cast<const POLYGON *>(node->entry));
    return text;
}

inline std::string describe_materials(const DLLIST *materials)
{
    std::string text;
    for (const DLLIST *node = materials; node != nullptr; node = node->next) {
        const MATERIAL *material = static_cast<const MATERIAL *>(node->entry);
        char line[160];
        // The count walks the material's own polygon list, independent of the material pointers
        // that describe_polygon prints.
        std::snprintf(line, sizeof line, "material %.31s flags %d color %u %u %u %u map %.31s polygons %d\n",
                      material->name, material->flags, material->color[0], material->color[1], material->color[2],
                      material->color[3], material->texture_map, DLL_DLLIST_length(material->polygons));
        text += line;
    }
    return text;
}
