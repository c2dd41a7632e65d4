// What a picture's colours mean: the key of each polygon, the colour and
// label of each key, and the title line and legend that say so, drawn with
// a bitmap font made of rectangles, so no font file is needed.
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#endif
#include <stb_easy_font.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace output {

namespace {

// A fixed palette of well-separated colours; keys beyond it step round the
// hue circle by the golden angle.
Colour palette(size_t key)
{
    static const uint8_t fixed[][3] = {{230, 25, 75},   {60, 180, 75},  {0, 130, 200},   {245, 130, 48},
                                       {145, 30, 180},  {70, 200, 200}, {240, 50, 230},  {170, 200, 40},
                                       {250, 170, 190}, {0, 128, 128},  {170, 110, 40},  {128, 0, 0},
                                       {100, 100, 230}, {128, 128, 0},  {200, 160, 255}, {0, 0, 128}};
    const size_t n = sizeof fixed / sizeof fixed[0];
    if (key < n) return {fixed[key][0], fixed[key][1], fixed[key][2]};
    double hue = std::fmod(static_cast<double>(key) * 137.50776405003785, 360.0) / 60.0;
    double f = hue - std::floor(hue);
    const double v = 220.0, p = 70.0;
    double q = v - (v - p) * f, t = p + (v - p) * f;
    double rgb[3];
    switch (static_cast<int>(hue)) {
    case 0:
        rgb[0] = v, rgb[1] = t, rgb[2] = p;
        break;
    case 1:
        rgb[0] = q, rgb[1] = v, rgb[2] = p;
        break;
    case 2:
        rgb[0] = p, rgb[1] = v, rgb[2] = t;
        break;
    case 3:
        rgb[0] = p, rgb[1] = q, rgb[2] = v;
        break;
    case 4:
        rgb[0] = t, rgb[1] = p, rgb[2] = v;
        break;
    default:
        rgb[0] = v, rgb[1] = p, rgb[2] = q;
        break;
    }
    return {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2])};
}

// Surfaces without a material colour.
constexpr Colour PLAIN = {200, 200, 200};

// "depth_12" gives "12", "cell_1_0_2" gives "1,0,2"; other names stay.
std::string group_label(const std::string &name, const char *prefix)
{
    size_t length = std::strlen(prefix);
    if (name.compare(0, length, prefix) != 0) return name;
    std::string label = name.substr(length);
    std::replace(label.begin(), label.end(), '_', ',');
    return label;
}

} // namespace

std::array<uint8_t, 3> depth_colour(double t)
{
    // A perceptual scale from dark blue-violet through teal and green to
    // yellow, as control points at equal steps, interpolated in between.
    static const double points[][3] = {{68, 1, 84},    {71, 44, 122}, {59, 82, 139},  {44, 113, 142}, {33, 145, 140},
                                       {39, 173, 129}, {92, 200, 99}, {170, 220, 50}, {253, 231, 37}};
    constexpr int last = static_cast<int>(sizeof points / sizeof points[0]) - 1;
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    double at = t * last;
    int i = std::min(last - 1, static_cast<int>(at));
    double f = at - i;
    Colour colour;
    for (size_t c = 0; c < 3; ++c)
        colour[c] = static_cast<uint8_t>(std::lround(points[i][c] + (points[i + 1][c] - points[i][c]) * f));
    return colour;
}

std::string drawable_text(const std::string &text)
{
    std::string out = text;
    for (char &c : out) {
        if (c < 32 || c > 126) c = '?';
    }
    return out;
}

Keys assign_keys(const Scene &scene, Coloring coloring)
{
    Keys keys;
    std::map<std::string, size_t> names;
    std::map<const MATERIAL *, size_t> materials;
    const MATERIAL *last_material = nullptr;
    size_t polygon_number = 0;
    for (size_t g = 0; g < scene.groups.size(); ++g) {
        for (const POLYGON *polygon : scene.groups[g].polygons) {
            size_t key = 0;
            switch (coloring) {
            case Coloring::Material: {
                // Neighbouring polygons mostly share their material.
                if (polygon_number > 0 && polygon->material == last_material) {
                    key = keys.of_polygon.back();
                    break;
                }
                last_material = polygon->material;
                auto found = materials.find(polygon->material);
                if (found == materials.end()) {
                    const MATERIAL *m = polygon->material;
                    // The colour people see: the diffuse one, else the record's.
                    std::array<double, 3> surface;
                    Colour colour = PLAIN;
                    if (surface_color(scene, m, &surface)) {
                        for (size_t i = 0; i < 3; ++i)
                            colour[i] = static_cast<uint8_t>(std::lround(std::clamp(surface[i], 0.0, 1.0) * 255.0));
                    }
                    keys.colours.push_back(colour);
                    keys.labels.push_back(m != nullptr ? field_text(m->name, sizeof m->name) : "(no material)");
                    found = materials.emplace(polygon->material, keys.colours.size() - 1).first;
                }
                key = found->second;
                break;
            }
            case Coloring::Object: {
                std::string name = field_text(polygon->object_name, sizeof polygon->object_name);
                auto found = names.find(name);
                if (found == names.end()) {
                    keys.colours.push_back(palette(names.size()));
                    keys.labels.push_back(name.empty() ? "unnamed" : name);
                    found = names.emplace(name, keys.colours.size() - 1).first;
                }
                key = found->second;
                break;
            }
            case Coloring::Polygon:
                keys.colours.push_back(palette(polygon_number));
                key = keys.colours.size() - 1;
                break;
            case Coloring::Cell:
            case Coloring::Depth:
                key = g;
                break;
            }
            keys.of_polygon.push_back(key);
            ++polygon_number;
        }
    }
    // Every group is a key, also one without polygons, so that the depth
    // scale and the cell indices have no holes.
    if (coloring == Coloring::Cell || coloring == Coloring::Depth) {
        size_t count = scene.groups.size();
        for (size_t g = 0; g < count; ++g) {
            const std::string &name = scene.groups[g].name;
            if (coloring == Coloring::Depth) {
                keys.colours.push_back(depth_colour(count > 1 ? static_cast<double>(g) / (count - 1) : 0.0));
                keys.labels.push_back(group_label(name, "depth_"));
            } else {
                keys.colours.push_back(palette(g));
                keys.labels.push_back(group_label(name, "cell_"));
            }
        }
    }
    switch (coloring) {
    case Coloring::Material:
        keys.meaning = "colour: material";
        break;
    case Coloring::Object:
        keys.meaning = "colour: object";
        break;
    case Coloring::Polygon:
        keys.meaning = "colour: one per polygon";
        break;
    case Coloring::Cell:
        keys.meaning = "colour: grid cell (i,j,k)";
        break;
    case Coloring::Depth:
        keys.meaning = keys.labels.empty()
                           ? "colour: tree depth"
                           : "colour: tree depth, " + keys.labels.front() + " dark to " + keys.labels.back() + " light";
        keys.scale = true;
        break;
    }
    return keys;
}

namespace {

constexpr int MARGIN = 8;
constexpr int SWATCH = 10;
// The font's glyphs take 9 rows and advance by their width plus one column.
constexpr int GLYPH_ROWS = 9;
constexpr int LABEL_GAP = 3;
constexpr int ENTRY_GAP = 9;
constexpr int ROW_GAP = 4;
// Labels longer than this many characters are cut, ending in "...".
constexpr size_t LONGEST_LABEL = 24;

int text_width(const std::string &text, int scale)
{
    std::string drawn = drawable_text(text);
    return drawn.empty() ? 0 : stb_easy_font_width(&drawn[0]) * scale;
}

// The text cut to at most `width` pixels, ending in "..." when cut.
std::string fit_text(const std::string &text, int width, int scale)
{
    if (text_width(text, scale) <= width) return text;
    std::string cut = text;
    while (!cut.empty() && text_width(cut + "...", scale) > width) cut.pop_back();
    return cut.empty() ? std::string() : cut + "...";
}

void fill_rect(Image &image, int x, int y, int w, int h, const Colour &colour)
{
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(image.width, x + w), y1 = std::min(image.height, y + h);
    for (int row = y0; row < y1; ++row) {
        uint8_t *p = &image.pixels[(static_cast<size_t>(row) * image.width + x0) * 3];
        for (int col = x0; col < x1; ++col, p += 3) std::memcpy(p, colour.data(), 3);
    }
}

// The font's rectangles for the text, at (x, y), `scale` pixels a unit.
void draw_text(Image &image, const std::string &text, int x, int y, int scale)
{
    std::string drawn = drawable_text(text);
    // One character at a time, so the vertex buffer has a fixed size.
    char buffer[64 * 64 * 4];
    int at = 0;
    for (char c : drawn) {
        char one[2] = {c, '\0'};
        int quads = stb_easy_font_print(0.0f, 0.0f, one, nullptr, buffer, sizeof buffer);
        for (int q = 0; q < quads; ++q) {
            float corner[2][2];
            std::memcpy(corner[0], buffer + q * 64, sizeof corner[0]);
            std::memcpy(corner[1], buffer + q * 64 + 32, sizeof corner[1]);
            int x0 = static_cast<int>(std::lround(corner[0][0])), y0 = static_cast<int>(std::lround(corner[0][1]));
            int x1 = static_cast<int>(std::lround(corner[1][0])), y1 = static_cast<int>(std::lround(corner[1][1]));
            fill_rect(image, x + (at + x0) * scale, y + y0 * scale, (x1 - x0) * scale, (y1 - y0) * scale, TEXT);
        }
        at += stb_easy_font_width(one);
    }
}

struct Placed {
    int x, y, w, h;
};

// Flows `count` boxes of the given widths into rows `room` pixels wide,
// starting at (x, y), each row `row_height` tall; the places, or fewer when
// `max_rows` rows are full.
std::vector<Placed> flow_rows(const std::vector<int> &widths, int x, int y, int room, int row_height, int gap,
                              int max_rows)
{
    std::vector<Placed> placed;
    int cx = 0, row = 0;
    for (int w : widths) {
        if (cx > 0 && cx + w > room) {
            cx = 0;
            ++row;
        }
        if (row >= max_rows) break;
        placed.push_back({x + cx, y + row * row_height, w, row_height});
        cx += w + gap;
    }
    return placed;
}

} // namespace

Layout plan_layout(const Keys &keys, const RenderOptions &options)
{
    Layout layout;
    const int width = options.width, height = options.height;
    layout.right = width;
    layout.bottom = height;
    // A thumbnail has no room for words.
    if (width < 160 || height < 120) return layout;
    const int k = std::max(1, std::min(width, height) / 720 + 1);
    layout.text_scale = k;
    const int margin = MARGIN * k, swatch = SWATCH * k, glyph = GLYPH_ROWS * k;

    std::string title = options.scene_name.empty() ? std::string() : options.scene_name + "   ";
    static const char *const views[] = {"iso view", "top view", "front view", "side view"};
    title += std::string(views[static_cast<int>(options.view)]) + "   " + keys.meaning;
    layout.title = fit_text(drawable_text(title), width - 2 * margin, k);
    layout.title_x = margin;
    layout.title_y = margin;
    layout.top = 2 * margin + glyph;

    const size_t n = keys.labels.size();
    if (n == 0 || options.coloring == Coloring::Polygon) return layout;
    std::vector<std::string> labels;
    for (const std::string &label : keys.labels) {
        std::string shown = drawable_text(label);
        if (shown.size() > LONGEST_LABEL) shown = shown.substr(0, LONGEST_LABEL - 3) + "...";
        labels.push_back(shown);
    }
    const int room = width - 2 * margin;
    // A scale is a bar of equal cells, each labelled below; a list is a
    // swatch and its label to the right, entry after entry.
    std::vector<int> list_widths, cell_widths;
    int widest_label = 0;
    for (const std::string &label : labels) {
        int w = text_width(label, k);
        widest_label = std::max(widest_label, w);
        list_widths.push_back(swatch + LABEL_GAP * k + w);
    }
    int cell = std::max(swatch, widest_label + 4 * k);
    cell_widths.assign(n, cell);
    const bool scale = keys.scale;
    const std::vector<int> &widths = scale ? cell_widths : list_widths;
    const int row_height = scale ? swatch + k + glyph + 2 * k : std::max(swatch, glyph) + ROW_GAP * k;
    const int gap = scale ? 0 : ENTRY_GAP * k;

    auto take = [&](const std::vector<Placed> &placed, bool below) {
        for (size_t i = 0; i < placed.size(); ++i) {
            LegendEntry entry;
            entry.colour = keys.colours[i];
            entry.label = labels[i];
            entry.x = placed[i].x;
            entry.y = placed[i].y;
            entry.w = scale && below ? placed[i].w : swatch;
            entry.h = swatch;
            layout.entries.push_back(entry);
        }
    };

    // Below the scene in rows, while they take at most two fifths of its
    // height, or beside it in columns of list entries, while they take at
    // most a third of its width: whichever leaves the scene more room, and
    // below while two rows hold them.
    const int most_below = height * 2 / 5;
    std::vector<Placed> below = flow_rows(widths, 0, 0, room, row_height, gap, 1 << 20);
    int rows = below.empty() ? 0 : below.back().y / row_height + 1;
    const int below_height = rows * row_height + margin;
    int column_width = 0;
    for (int w : list_widths) column_width = std::max(column_width, w);
    const int entry_height = scale ? swatch : std::max(swatch, glyph) + ROW_GAP * k;
    const int per_column = std::max(1, (height - layout.top - margin) / entry_height);
    const int columns = static_cast<int>((n + static_cast<size_t>(per_column) - 1) / static_cast<size_t>(per_column));
    const int side_width = columns * (column_width + ENTRY_GAP * k) - ENTRY_GAP * k + margin;
    const bool fits_below = below_height <= most_below, fits_side = side_width <= width / 3;
    if (fits_below && (!fits_side || rows <= 2 ||
                       static_cast<long>(below_height) * width <= static_cast<long>(side_width) * height)) {
        int y = height - margin - rows * row_height + ROW_GAP * k;
        for (Placed &p : below) p.x += margin, p.y += y;
        take(below, true);
        layout.bottom = y - margin;
        layout.place = LegendPlace::Below;
        layout.labels_below = scale;
        return layout;
    }
    if (fits_side) {
        int x = width - side_width;
        std::vector<Placed> placed;
        for (size_t i = 0; i < n; ++i) {
            int c = static_cast<int>(i) / per_column, r = static_cast<int>(i) % per_column;
            placed.push_back(
                {x + c * (column_width + ENTRY_GAP * k), layout.top + r * entry_height, swatch, entry_height});
        }
        take(placed, false);
        layout.right = x - margin;
        layout.place = LegendPlace::Side;
        return layout;
    }
    // Neither holds them all: the rows below, as many as fit, the last
    // place saying how many keys are left out.
    int max_rows = std::max(1, (most_below - margin) / row_height);
    const std::string widest_more = "+" + std::to_string(n) + " more";
    std::vector<Placed> placed;
    for (size_t shown = below.size(); shown > 0; --shown) {
        std::vector<int> some(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(shown));
        some.push_back(text_width(widest_more, k));
        placed = flow_rows(some, 0, 0, room, row_height, gap, max_rows);
        if (placed.size() == some.size()) break;
    }
    if (placed.empty()) return layout;
    int used_rows = placed.back().y / row_height + 1;
    int y = height - margin - used_rows * row_height + ROW_GAP * k;
    for (Placed &p : placed) p.x += margin, p.y += y;
    Placed last = placed.back();
    placed.pop_back();
    take(placed, true);
    layout.more = "+" + std::to_string(n - placed.size()) + " more";
    layout.more_x = last.x;
    layout.more_y = last.y;
    layout.bottom = y - margin;
    layout.place = LegendPlace::Below;
    layout.labels_below = scale;
    return layout;
}

void draw_layout(Image &image, const Layout &layout)
{
    const int k = layout.text_scale;
    if (!layout.title.empty()) draw_text(image, layout.title, layout.title_x, layout.title_y, k);
    for (const LegendEntry &entry : layout.entries) {
        fill_rect(image, entry.x, entry.y, entry.w, entry.h, entry.colour);
        if (layout.labels_below) {
            // A cell of the scale: its label centred below it.
            int w = text_width(entry.label, k);
            draw_text(image, entry.label, entry.x + (entry.w - w) / 2 + k, entry.y + entry.h + k, k);
        } else {
            draw_text(image, entry.label, entry.x + entry.w + LABEL_GAP * k, entry.y + (entry.h - GLYPH_ROWS * k) / 2,
                      k);
        }
    }
    if (!layout.more.empty()) draw_text(image, layout.more, layout.more_x, layout.more_y, k);
}

} // namespace output
