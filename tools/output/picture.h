// The parts of a picture besides the rasterised scene, shared by the
// renderer and the legend: what each colour stands for, where the title,
// the legend and the scene go, and drawing text and swatches.
#pragma once

#include "output.h"

#include <array>
#include <string>
#include <vector>

namespace output {

using Colour = std::array<uint8_t, 3>;

// The colour keys of a picture: one colour and label per key, the key of
// each polygon in scene order, and what the colours mean (for the title).
struct Keys {
    std::vector<Colour> colours;
    std::vector<std::string> labels;
    std::vector<size_t> of_polygon;
    std::string meaning;
    // Keys that form an ordered scale (tree depths): drawn as one
    // continuous bar, each key labelled below its cell.
    bool scale = false;
};

Keys assign_keys(const Scene &scene, Coloring coloring);

// Where the parts of the picture go: the scene in columns [left, right)
// and rows [top, bottom); the title, the legend entries and a note for
// keys that found no room.
struct Layout {
    int left = 0, top = 0, right = 0, bottom = 0;
    int text_scale = 1;
    std::string title;
    int title_x = 0, title_y = 0;
    std::vector<LegendEntry> entries;
    std::string more;
    int more_x = 0, more_y = 0;
    LegendPlace place = LegendPlace::None;
    // The entries are cells of a scale, each labelled below.
    bool labels_below = false;
};

Layout plan_layout(const Keys &keys, const RenderOptions &options);

// Draws the title, the legend swatches and the labels.
void draw_layout(Image &image, const Layout &layout);

} // namespace output
