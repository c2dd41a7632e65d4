// How a material looks beyond the colour its record keeps: the colour people
// see, its highlights, how clear it is and whether both its sides show. The
// scene room reads these from the source file; the writers and the renderer
// take them from output::Scene.
#pragma once

#include "polymesh.h"

#include <array>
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

} // namespace output
