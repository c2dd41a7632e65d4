// Reading the library's records as the writers and the tool's tables do:
// the text of a fixed-width name field and the walk around a polygon's
// vertex ring. Header-only, so that every part of the tool can use them.
#pragma once

#include "polymesh.h"

#include <cstring>
#include <string>

namespace output {

// The text of a name field of `width` bytes, terminated or not.
inline std::string field_text(const char *field, size_t width)
{
    return std::string(field, strnlen(field, width));
}

// The text with each control byte shown as \xHH, so that a name printed to
// a terminal shows what it holds instead of moving the cursor, ringing the
// bell or starting an escape sequence.
inline std::string visible_text(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string shown;
    for (unsigned char c : text) {
        if (c < ' ' || c == 0x7f) {
            shown += "\\x";
            shown += digits[c >> 4];
            shown += digits[c & 15];
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// Calls visit(vertex) for every vertex of the polygon's ring, in stored
// order; nothing for a polygon without vertices.
template <class Visit>
void walk_ring(const POLYGON *polygon, Visit &&visit)
{
    VERTEX *vertex = polygon->vertices;
    if (vertex == nullptr) return;
    do {
        visit(vertex);
        vertex = vertex->next;
    } while (vertex != polygon->vertices);
}

} // namespace output
