// Reading the library's records as the writers and the tool's tables do:
// the text of a fixed-width name field, that text as UTF-8, the walk around
// a polygon's vertex ring and the walk through a BSP tree. Header-only, so that every part of the tool can use them.
#pragma once

#include "polymesh.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace output {

// The text of a name field of `width` bytes, terminated or not.
inline std::string field_text(const char *field, size_t width)
{
    return std::string(field, strnlen(field, width));
}

// The text with ASCII letters in lower case (file names and extensions
// compared as Windows compares them).
inline std::string lower_case(std::string text)
{
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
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

// Record texts are bytes: kept as they are when they are UTF-8 already,
// else each byte read as Latin-1 and written as UTF-8, so that the file is
// valid UTF-8 either way, as JSON needs it.
inline std::string utf8_text(const std::string &bytes)
{
    try {
        (void)nlohmann::json(bytes).dump();
        return bytes;
    } catch (const nlohmann::json::type_error &) {
    }
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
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

// Calls visit(node, depth) for every node of the tree, the root at depth 0,
// each front subtree before its back one. An explicit stack: a tree can be
// as deep as its polygon count.
template <class Visit>
void walk_tree(BSPTREE *tree, Visit &&visit)
{
    std::vector<std::pair<BSPTREE *, size_t>> pending;
    if (tree != nullptr) pending.push_back({tree, 0});
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        visit(node, depth);
        if (node->back != nullptr) pending.push_back({node->back, depth + 1});
        if (node->front != nullptr) pending.push_back({node->front, depth + 1});
    }
}

} // namespace output
