// Identifiers of the chunks of 3D Studio files (.3DS scenes, .MLI material
// libraries) and the bits of a face's flags word, for every reader and
// writer of those files. Header-only; includes nothing of the library, so
// any layer, the tool and the tests may use it.
//
// A chunk is a little-endian uint16 identifier, a uint32 length counting its
// 6 header bytes and everything inside it, then its data and sub-chunks.
#pragma once

#include <cstdint>

namespace chunk3ds {

// ---- file structure -------------------------------------------------------
constexpr uint16_t MAIN = 0x4D4D;         // a scene file's first chunk
constexpr uint16_t VERSION = 0x0002;      // uint32 file version, in MAIN
constexpr uint16_t SCENE = 0x3D3D;        // scene data (the mesh section), in MAIN
constexpr uint16_t MESH_VERSION = 0x3D3E; // uint32 version of the scene data
constexpr uint16_t LIBRARY = 0x3DAA;      // a material library's first chunk
constexpr uint16_t KEYFRAMER = 0xB000;    // animation data, in MAIN

// ---- colour and amount chunks, inside the material's colour chunks --------
constexpr uint16_t COLOR_FLOAT = 0x0010;       // 3 floats red, green, blue
constexpr uint16_t COLOR_24 = 0x0011;          // 3 bytes red, green, blue
constexpr uint16_t COLOR_24_GAMMA = 0x0012;    // 3 bytes, gamma-corrected
constexpr uint16_t COLOR_FLOAT_GAMMA = 0x0013; // 3 floats, gamma-corrected
constexpr uint16_t PERCENT_INT = 0x0030;       // uint16 percentage
constexpr uint16_t PERCENT_FLOAT = 0x0031;     // float percentage

// ---- materials --------------------------------------------------------------
constexpr uint16_t MATERIAL_BLOCK = 0xAFFF; // one material, in SCENE or LIBRARY
constexpr uint16_t MATERIAL_NAME = 0xA000;  // zero-terminated name
constexpr uint16_t AMBIENT = 0xA010;        // ambient colour (colour chunks)
constexpr uint16_t DIFFUSE = 0xA020;        // diffuse colour (colour chunks)
constexpr uint16_t SPECULAR = 0xA030;       // specular colour (colour chunks)
constexpr uint16_t SHININESS = 0xA040;      // amount chunk
constexpr uint16_t TRANSPARENCY = 0xA050;   // amount chunk
constexpr uint16_t TWO_SIDED = 0xA081;      // no data: both sides are drawn
constexpr uint16_t TEXTURE_MAP = 0xA200;    // texture map (sub-chunks)
constexpr uint16_t MAP_NAME = 0xA300;       // zero-terminated map file name, in TEXTURE_MAP

// ---- objects ------------------------------------------------------------------
constexpr uint16_t OBJECT = 0x4000;        // zero-terminated name, then sub-chunks
constexpr uint16_t TRIANGLE_MESH = 0x4100; // in OBJECT
constexpr uint16_t POINT_LIST = 0x4110;    // uint16 n, n x (float X, Y, Z)
constexpr uint16_t FACE_LIST = 0x4120;     // uint16 n, n x (uint16 a, b, c, flags), sub-chunks
constexpr uint16_t FACE_MATERIAL = 0x4130; // in FACE_LIST: name, uint16 n, n x uint16 face
constexpr uint16_t MAPPING_LIST = 0x4140;  // uint16 n, n x (float u, v)
constexpr uint16_t SMOOTHING = 0x4150;     // in FACE_LIST: uint32 group bits per face
constexpr uint16_t MESH_MATRIX = 0x4160;   // 12 floats: the object's local axes and origin
constexpr uint16_t LIGHT = 0x4600;         // in OBJECT
constexpr uint16_t CAMERA = 0x4700;        // in OBJECT
constexpr uint16_t VIEWPORT = 0x7001;      // viewport layout, in SCENE

// ---- the flags word of a face ------------------------------------------------
constexpr uint16_t FACE_EDGE_AB_VISIBLE = 0x4; // edge a-b is visible
constexpr uint16_t FACE_EDGE_BC_VISIBLE = 0x2; // edge b-c is visible
constexpr uint16_t FACE_EDGE_CA_VISIBLE = 0x1; // edge c-a is visible

} // namespace chunk3ds
