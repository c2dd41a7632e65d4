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
    if (material == nullptr) return false;
    const Appearance *look = appearance_of(scene, material);
    if (look != nullptr && look->has_diffuse) {
        *color = look->diffuse;
        return true;
    }
    if ((material->flags & MATERIAL_FLAG_COLOR) == 0) return false;
    for (int i = 0; i < 3; ++i) (*color)[static_cast<size_t>(i)] = material->color[i + 1] / 255.0;
    return true;
}

} // namespace output
