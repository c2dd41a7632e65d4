// Scene files of every other mesh format (glTF, OBJ, PLY, STL, FBX,
// COLLADA, ...), read by assimp where the tool is built with it, into
// records made through the exported interface as any host makes them.
#pragma once

#include <string>

class Scene;

// What came of asking assimp for a file.
enum class OtherFormatRead {
    read,         // the scene holds the file's polygons
    unrecognised, // no reader takes the file (or the tool has none)
    rejected,     // a reader took it and refused it; the reason says why
};

// Reads the file at `path` into *scene: every object, or only the one named
// object_name when it is not null. The nodes' transforms are applied;
// polygons keep the corners assimp gives them (never triangulated), each
// face of three or more corners one polygon of orientation 0, with its
// texture coordinates; each assimp material one record with its diffuse
// colour and map, its look in scene->appearances. Positions are stored as
// (X, Y, -Z) of assimp's scene, so that the writers' (x, y, -z) give the
// source's coordinates back and faces keep their winding; a node whose
// transform mirrors has its rings reversed.
OtherFormatRead tool_read_other_format(const char *path, const char *object_name, Scene *scene, std::string *reason);

// The readers assimp brings to this build, for --version: "assimp 5.2.5:
// 3d 3ds 3mf ..."; empty when it is built without assimp.
std::string tool_other_formats();
