// The conditioning pipeline over a scene's mesh, its settings and the
// options that set them.
#pragma once

#include "frame/command_line.h"
#include "polymesh.h"
#include "scene/scene.h"

#include <cstdint>
#include <functional>
#include <vector>

// Normals and texture coordinates that agree this closely per component
// count as equal: coplanar neighbours, continuous texture seams, unique normals.
constexpr double TOOL_COMPONENT_TOLERANCE = 1e-4;

// The settings of the conditioning pipeline, with the defaults of polymesh
// condition.
struct ConditionSettings {
    uint32_t sides = 8;
    double angle = 0.5;
    double distance = 1e-6;
    int32_t corner_rule = 0;
};

// The options that set them; as steps of another command (export, render)
// each help text starts "with --condition: ".
std::vector<ToolOption> tool_condition_options(bool as_step);

// Reads the options into *settings; false after refusing one (TOOL_USAGE).
bool tool_read_condition_settings(const ToolCall &call, ConditionSettings *settings);

// Told after each step of the pipeline: its name and the polygon counts
// before and after it.
using ConditionReport = std::function<void(const char *step, int32_t before, int32_t after)>;

// Runs the conditioning pipeline over the scene's mesh: normals (unless the
// scene has them already), linking, the three unlinkings, repeated corners,
// straight edges, concave polygons into triangles (only where there are
// any), convex consolidation and the split, each step a library
// call shown by its name; report, when not null, hears of each step as it ends.
void tool_condition_mesh(Scene *scene, const ConditionSettings &settings, ConditionReport report);
