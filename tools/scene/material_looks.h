// How the materials of a 3D Studio file (.3DS scene, .MLI library) look
// beyond the ambient colour the records keep: the diffuse and specular
// colours, shininess, transparency and two-sidedness of each material
// block, read by a chunk walk of the tool's own.
#pragma once

#include "output/appearance.h"

#include <string>
#include <utility>
#include <vector>

// One material block's name and look: those of the material the block makes
// (the last name chunk of the block, as the loaders take it).
struct MaterialLook {
    std::string name;
    output::Appearance look;
};

// The material blocks of the file in file order: those of the first scene
// chunk of a .3DS file, or of a material library. Colours come from any of
// the four colour chunk forms (24-bit first, then gamma-corrected bytes,
// floats, gamma-corrected floats); a chunk too short for its data counts
// as absent. Unreadable or damaged parts end the walk with what was read.
std::vector<MaterialLook> tool_read_material_looks(const char *path);
