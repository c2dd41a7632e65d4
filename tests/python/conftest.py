# Shared fixtures of the module's tests: the example files, the tool built
# beside the module (a C host of the same library), and malformed scenes.
import os
import pathlib
import struct
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
SCENE = EXAMPLES / "scene.3ds"
MATERIALS = EXAMPLES / "materials.mli"
REAL_MODELS = pathlib.Path("/usr/share/assimp/models/3DS")


def chunk(identifier, body=b""):
    return struct.pack("<HI", identifier, 6 + len(body)) + body


def object_chunk(name, points, faces):
    point_list = chunk(0x4110, struct.pack("<H", len(points)) + b"".join(struct.pack("<3f", *p) for p in points))
    face_list = chunk(0x4120, struct.pack("<H", len(faces)) + b"".join(struct.pack("<4H", *f, 7) for f in faces))
    return chunk(0x4000, name.encode() + b"\0" + chunk(0x4100, point_list + face_list))


def scene_file(*objects):
    return chunk(0x4D4D, chunk(0x3D3D, b"".join(objects)))


# Files each reader refuses through the library's fatal path, with the
# library's message.
MALFORMED = {
    "no_scene.3ds": (chunk(0x4D4D), "Error in 3DS file: no MESH section!"),
    "corner_out_of_range.3ds": (
        scene_file(object_chunk("Tri", [(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 9)])),
        "3DS_load: face corner index out of range!",
    ),
    "short_faces.3ds": (
        scene_file(object_chunk("Tri", [(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)]))[:-4],
        "3DS_load: face list shorter than its count!",
    ),
    "extra_face.asc": (
        b'Named object: "Tri"\nTri-mesh, Vertices: 3     Faces: 1\nVertex list:\n'
        + b"".join(b"Vertex %d:  X:%d     Y:0     Z:0\n" % (i, i) for i in range(3))
        + b"Face list:\n"
        + b"".join(b"Face %d:    A:0 B:1 C:2 AB:1 BC:1 CA:1\n" % i for i in range(2)),
        "extra face!",
    ),
}


@pytest.fixture(scope="session")
def malformed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("malformed")
    files = {}
    for name, (data, message) in MALFORMED.items():
        path = folder / name
        path.write_bytes(data)
        files[path] = message
    return files


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("POLYMESH_TOOL")
    if not path:
        pytest.skip("POLYMESH_TOOL is not set: run the tests through ctest")
    return path


def run_tool(tool, *arguments):
    return subprocess.run([tool, *map(str, arguments)], check=True, capture_output=True, text=True).stdout
