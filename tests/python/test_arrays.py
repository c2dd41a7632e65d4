# Meshes in and out through numpy: round trips through the records, and the
# module's figures against the tool's, a C host of the same library.
import re

import numpy as np
import pytest

import polymesh
from conftest import MATERIALS, REAL_MODELS, SCENE, EXAMPLES, run_tool

CUBE = np.array([[x, y, z] for x in (0, 1) for y in (0, 1) for z in (0, 1)], dtype=float)
CUBE_QUADS = np.array([[0, 1, 3, 2], [4, 6, 7, 5], [0, 4, 5, 1], [2, 3, 7, 6], [0, 2, 6, 4], [1, 5, 7, 3]])


def corner_positions(mesh):
    offsets, corners = mesh.polygons
    return [mesh.positions[corners[a:b]] for a, b in zip(offsets[:-1], offsets[1:])]


def test_triangle_array_round_trip_keeps_faces_in_order_and_shares_positions():
    # Two triangles share an edge; a repeated position is one position.
    positions = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [1, 0, 0]], dtype=np.float32)
    triangles = np.array([[0, 1, 2], [0, 2, 3], [4, 2, 0]], dtype=np.int32)
    mesh = polymesh.Mesh.from_arrays(positions, triangles, material=["red", None, "blue"], object_name="sheet")
    assert len(mesh) == 3
    assert mesh.positions.shape == (4, 3) and mesh.positions.dtype == np.float64
    for given, got in zip(positions[triangles], corner_positions(mesh)):
        np.testing.assert_array_equal(got, given)
    assert [mesh.material_names[i] if i >= 0 else None for i in mesh.material] == ["red", None, "blue"]
    assert mesh.object_name == ["sheet"] * 3
    np.testing.assert_allclose(np.abs(mesh.normal[:, 2]), 1.0)
    assert mesh.uv is None


def test_polygons_of_any_side_count_go_in_as_offsets_and_come_back_the_same():
    offsets = np.array([0, 4, 7, 12])
    corners = np.array([0, 1, 3, 2, 4, 5, 6, 0, 4, 5, 1, 2])
    uv = CUBE[:, :2] * 0.5
    mesh = polymesh.Mesh.from_arrays(CUBE, (offsets, corners), uv=uv)
    got_offsets, got_corners = mesh.polygons
    np.testing.assert_array_equal(got_offsets, offsets)
    np.testing.assert_array_equal(mesh.positions[got_corners], CUBE[corners])
    np.testing.assert_array_equal(mesh.uv, uv[corners])
    again = polymesh.Mesh.from_arrays(mesh.positions, mesh.polygons)
    np.testing.assert_array_equal(again.positions, mesh.positions)


def test_arrays_are_read_only_copies_that_outlive_the_mesh():
    mesh = polymesh.Mesh.from_arrays(CUBE, CUBE_QUADS)
    positions = mesh.positions
    with pytest.raises(ValueError):
        positions[0, 0] = 5.0
    del mesh
    assert positions.sum() == 12.0


def test_load_gives_what_the_tool_reports(tool):
    mesh = polymesh.load(SCENE, materials=MATERIALS)
    total = re.search(r"^total\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)", run_tool(tool, "info", SCENE), re.M)
    faces, positions, corners, materials = map(int, total.groups())
    assert (len(mesh), len(mesh.positions), len(mesh.polygons[1]), len(mesh.material_names)) == (
        faces, positions, corners, materials)
    assert mesh.object_name[0] == "Box" and mesh.uv is not None
    assert mesh.materials[0] == {"name": "WOOD", "color": (160, 110, 60, 0), "texture_map": "wood.tga"}


@pytest.mark.parametrize("path", [SCENE, EXAMPLES / "scene.asc"] + sorted(REAL_MODELS.glob("*.[3]ds"))[:3],
                         ids=lambda p: p.name)
def test_operations_give_the_tools_figures(tool, path):
    bsp = run_tool(tool, "bsp", path)
    tree = polymesh.load(path).bsp()
    assert len(tree) == int(re.search(r"nodes:\s+(\d+)", bsp).group(1))
    assert tree.depth.max() + 1 == int(re.search(r"depth:\s+(\d+)", bsp).group(1))
    assert len(tree.mesh) == int(re.search(r"polygons after:\s+(\d+)", bsp).group(1))
    # Every node's splitter lies in its plane.
    offsets, corners = tree.mesh.polygons
    for plane, face in zip(tree.plane, tree.face):
        ring = tree.mesh.positions[corners[offsets[face]:offsets[face + 1]]]
        np.testing.assert_allclose(ring @ plane[:3] + plane[3], 0.0, atol=1e-6 * max(1.0, np.abs(ring).max()))

    grid = run_tool(tool, "grid", path, 1)
    mesh = polymesh.load(path)
    cells = mesh.grid(1.0)
    count, non_empty = map(int, re.search(r"cells:\s+(\d+) \((\d+) non-empty\)", grid).groups())
    assert (len(cells), sum(len(c.faces) > 0 for c in cells)) == (count, non_empty)
    assert len(mesh) == int(re.search(r"polygons after:\s+(\d+)", grid).group(1))
    for cell in cells[:50]:
        np.testing.assert_allclose(cell.max - cell.min, 1.0)

    steps = dict((step, after) for step, _, after in polymesh.load(path).condition())
    for step, after in re.findall(r"^([a-z -]+): \d+ -> (\d+) polygons", run_tool(tool, "condition", path), re.M):
        if step in steps:
            assert steps[step] == int(after), step


def test_unique_vertices_groups_corners_by_the_fields_asked():
    mesh = polymesh.Mesh.from_arrays(CUBE, CUBE_QUADS, uv=CUBE[:, :2])
    vertices, groups = mesh.unique_vertices()
    assert len(vertices) == 8 and len(groups) == 24
    _, corners = mesh.polygons
    np.testing.assert_array_equal(vertices[groups, :3], mesh.positions[corners])
    assert len(mesh.unique_vertices(fields="xy")[0]) == 4
    assert len(mesh.unique_vertices(fields="x", tolerance=2.0)[0]) == 1


@pytest.mark.parametrize("suffix", ["obj", "ply", "gltf", "glb", "3ds"])
def test_export_writes_what_loads_again(tmp_path, suffix):
    mesh = polymesh.load(SCENE, materials=MATERIALS)
    out = tmp_path / ("scene." + suffix)
    mesh.export(out)
    assert out.stat().st_size > 0
    if suffix == "3ds":
        again = polymesh.load(out)
        assert len(again) == len(mesh)
        np.testing.assert_allclose(np.sort(again.positions, axis=0), np.sort(mesh.positions, axis=0), atol=1e-6)


def test_render_writes_a_png_of_the_size_asked(tmp_path):
    out = tmp_path / "scene.png"
    polymesh.load(SCENE).render(out, size=(64, 48), view="top", edges=True)
    header = out.read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n"
    assert (int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")) == (64, 48)


BAD_ARGUMENTS = [
    (lambda: polymesh.Mesh.from_arrays(CUBE.astype(str), CUBE_QUADS), TypeError, "real numbers"),
    (lambda: polymesh.Mesh.from_arrays(CUBE[:, :2], CUBE_QUADS), ValueError, "shape"),
    (lambda: polymesh.Mesh.from_arrays(np.where(CUBE == 1, np.nan, CUBE), CUBE_QUADS), ValueError, "finite"),
    (lambda: polymesh.Mesh.from_arrays(CUBE, CUBE_QUADS.astype(float)), TypeError, "integers"),
    (lambda: polymesh.Mesh.from_arrays(CUBE, CUBE_QUADS + 1), ValueError, "outside the 8 positions"),
    (lambda: polymesh.Mesh.from_arrays(CUBE, CUBE_QUADS[:, :2]), ValueError, "fewer than 3"),
    (lambda: polymesh.Mesh.from_arrays(CUBE, (np.array([0, 4]), np.arange(5))), ValueError, "offsets"),
    (lambda: polymesh.Mesh.from_arrays(CUBE, CUBE_QUADS, material=["a"]), ValueError, "one name per polygon"),
    (lambda: polymesh.Mesh.from_arrays(CUBE, CUBE_QUADS, object_name="x" * 32), ValueError, "31 bytes"),
    (lambda: polymesh.load(SCENE).grid(-1.0), ValueError, "greater than 0"),
    (lambda: polymesh.load(SCENE).grid((1.0, float("nan"), 1.0)), ValueError, "finite"),
    (lambda: polymesh.load(SCENE).grid(1e-4), ValueError, "more than 1000000 cells"),
    (lambda: polymesh.load(SCENE).bsp(rule=-1), ValueError, "polygon index"),
    (lambda: polymesh.load(SCENE).bsp(rule=1.5), TypeError, "polygon index"),
    (lambda: polymesh.load(SCENE).condition(sides=2), ValueError, "sides"),
    (lambda: polymesh.load(SCENE).condition(distance=float("nan")), ValueError, "finite"),
    (lambda: polymesh.load(SCENE).unique_vertices(fields="xw"), ValueError, "xyzuv"),
    (lambda: polymesh.load(SCENE).export("scene.stl"), ValueError, ".obj"),
    (lambda: polymesh.load(SCENE).render("x.png", size=(8, 8)), ValueError, "16 to 4096"),
]


@pytest.mark.parametrize("call, error, words", BAD_ARGUMENTS, ids=lambda x: getattr(x, "__name__", None))
def test_bad_arguments_are_refused_before_the_library_runs(call, error, words):
    with pytest.raises(error, match=re.escape(words)):
        call()
