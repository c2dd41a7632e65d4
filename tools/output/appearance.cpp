// The colour a material shows: the source's diffuse colour, else the
// record's colour.
#include "output.h"

namespace output {

const Appearance *appearance_of(const Scene &scene, const MATERIAL *material)
{
    auto found = scene.appearances.find(material);
    return found == scene.appearances.end() ? nullptr : &found->second;
}

bool surface_color(const Scene &scene, const MATERIAL *material, std::array<double, 3> *color)
{
    return shown_color(scene.appearances, material, color);
}

} // namespace output
