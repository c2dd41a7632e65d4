// The steps export and render run over a scene before they write it out:
// the conditioning pipeline, a grid cut with sorting into cells, or a BSP
// tree; and the grouping of the result for the output library.
#pragma once

#include "frame/command_line.h"
#include "frame/files.h"
#include "output/output.h"
#include "scene/scene.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A command's own options, followed by the step options.
std::vector<ToolOption> tool_step_options(const std::vector<ToolOption> &own);

// What the steps leave: the scene's groups (objects, cells or tree depths)
// and the cells or tree the groups were taken from, released with it.
class SteppedScene {
public:
    SteppedScene() = default;
    ~SteppedScene();
    SteppedScene(const SteppedScene &) = delete;
    SteppedScene &operator=(const SteppedScene &) = delete;

    output::Scene groups;
    DLLIST *cells = nullptr;
    BSPTREE *tree = nullptr;
};

// Leaves grid cells (a list of CELL records) and a BSP tree, either may be
// null, to the end of the process as tool_keep_until_exit does a scene:
// releasing them record by record would only delay the exit.
void tool_keep_until_exit(DLLIST *cells, BSPTREE *tree);

// The same for the cells and tree the steps made; the groups stay usable.
void tool_keep_until_exit(SteppedScene *stepped);

// What a command needs of the steps beyond the groups: the polygons'
// normals computed even when no step needs them (then by the grouping, on
// its threads, with the library's arithmetic), and the check that the
// result's numbers are writable (else the command makes it itself, with
// tool_refuse_unwritable).
struct StepNeeds {
    bool normals = true;
    bool number_check = true;
};

// Opens the call's SCENE, runs the steps its options ask for (in the order
// condition, grid or bsp) and groups the result. TOOL_DONE, or the status
// to end with after saying why on standard error: TOOL_USAGE for refused
// options, TOOL_FAILED for an unreadable scene or one without polygons, or
// one with a position or texture coordinate single precision cannot hold.
int tool_run_steps(const ToolCall &call, Scene *scene, SteppedScene *stepped, const StepNeeds &needs = {});

// TOOL_FAILED after saying that the scene has a number single precision
// cannot hold.
int tool_refuse_unwritable(const ToolCall &call, const Scene &scene);


// TOOL_FAILED, after saying so, when one of the outputs is the call's scene
// file itself (the same file under any name): writing it would destroy
// what is being read. TOOL_DONE otherwise.
int tool_refuse_input_as_output(const ToolCall &call, const std::vector<std::string> &outputs);

// Makes the files while the progress display shows `step`, then puts them
// in place with tool_save_files (frame/files.h), so that an interrupted or
// failed run leaves every earlier output as it was. Running out of memory
// on the way ends with "out of memory while writing OUT", OUT the first
// output. TOOL_DONE, or TOOL_FAILED after saying why on standard error.
int tool_write_files(const ToolCall &call, const std::string &step,
                     const std::function<ToolFiles(std::string *error)> &make);
