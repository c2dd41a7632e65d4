// How a material looks beyond the colour its record keeps: the colour people
// see, its highlights, how clear it is and whether both its sides show. The
// scene room reads these from the source file; the writers and the renderer
// take them from output::Scene.
#pragma once

#include "polymesh.h"

#include <array>
#include <cstddef>
#include <map>

namespace output {

// Colours are red, green, blue from 0 to 1.
struct Appearance {
    bool has_diffuse = false;
    std::array<double, 3> diffuse{}; // the surface's own colour
    bool has_specular = false;
    std::array<double, 3> specular{}; // the colour of highlights
    bool has_shininess = false;
    double shininess = 0.0;    // 0 dull to 1 glossy
    double transparency = 0.0; // 0 opaque to 1 clear
    bool two_sided = false;    // both sides drawn
};

// Appearances of the materials that have one, by material record.
using Appearances = std::map<const MATERIAL *, Appearance>;

// A material's surface colour: its diffuse colour where `looks` has one,
// else the record's colour; false when it has neither. Header-only, so that
// the tool's tables show what the writers write on every build.
inline bool shown_color(const Appearances &looks, const MATERIAL *material, std::array<double, 3> *color)
{
    if (material == nullptr) return false;
    auto found = looks.find(material);
    if (found != looks.end() && found->second.has_diffuse) {
        *color = found->second.diffuse;
        return true;
    }
    if ((material->flags & MATERIAL_FLAG_COLOR) == 0) return false;
    for (int i = 0; i < 3; ++i) (*color)[static_cast<size_t>(i)] = material->color[i + 1] / 255.0;
    return true;
}

} // namespace output
