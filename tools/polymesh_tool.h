// Subcommands of the polymesh tool; each takes its own argument vector
// (argv[0] is the subcommand name) and returns the process exit status.
// Below them, the parts the subcommands share.
#pragma once

#include "polymesh.h"

int tool_demo(int argc, char **argv);
int tool_bsp(int argc, char **argv);
int tool_grid(int argc, char **argv);
int tool_info(int argc, char **argv);
int tool_condition(int argc, char **argv);

// The number of boxes in the demo scene.
int tool_demo_box_count();

// A new mesh holding the demo scene's boxes, their face normals computed.
MESH *tool_demo_scene();

// The number of polygons the mesh lists.
int32_t tool_polygon_count(MESH *mesh);

// Reads a whole argument as a finite number; false (and *out untouched) when
// it is empty, has trailing text, is out of range or is not finite.
bool tool_parse_number(const char *text, double *out);

// Loads a .3DS or .ASC scene (chosen by the file's extension, in any letter
// case) into a new mesh with orientation 0: all objects, or only the one
// named by object_name when it is not null. *materials receives the scene's
// materials. Null, with a message on standard error, for another extension.
MESH *tool_load_scene(const char *path, DLLIST **materials, const char *object_name);

// The demo scene for "demo", else the scene file loaded by tool_load_scene;
// either way with its polygon normals computed. Null when the file cannot be
// loaded.
MESH *tool_open_scene(const char *argument, DLLIST **materials);
