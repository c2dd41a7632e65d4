# The library's fatal path as exceptions, what a failed call leaves behind,
# console text through logging, progress, and calls from several threads.
import concurrent.futures
import logging
import re
import time

import struct

import pytest

import polymesh
from conftest import MATERIALS, SCENE, chunk, object_chunk


def resident_bytes():
    # The record pools' helper threads keep a few slabs filled ahead of the
    # next call, and under a busy machine they fill them late: the size is
    # read once they have had time to, so that both readings see the same
    # reserve and the difference is what the calls kept.
    time.sleep(0.5)
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def test_each_reader_refusal_raises_the_librarys_own_message(malformed):
    for path, message in malformed.items():
        with pytest.raises(polymesh.Error) as raised:
            polymesh.load(path)
        assert str(raised.value) == message, path.name
    # The interpreter and the library go on.
    assert len(polymesh.load(SCENE)) == 18


@pytest.mark.parametrize("path, message", [
    ("/nonexistent/scene.3ds", "polymesh: cannot open /nonexistent/scene.3ds: No such file or directory"),
    (MATERIALS, f"polymesh: {MATERIALS} is a material library, not a scene file"),
])
def test_files_the_scene_code_refuses_raise_its_message(path, message):
    with pytest.raises(polymesh.Error, match="^" + re.escape(message) + "$"):
        polymesh.load(path)


def test_a_mesh_an_operation_failed_on_is_released_and_says_so_when_used_again():
    mesh = polymesh.load(SCENE)
    # The grid's steps are counted from its origin, far from the mesh here:
    # the library refuses the cut.
    with pytest.raises(polymesh.Error, match="grid"):
        mesh.grid(1.0, origin=(1e12, 0.0, 0.0))
    for use in (lambda: mesh.positions, lambda: mesh.bsp(), lambda: mesh.export("x.obj"), lambda: len(mesh)):
        with pytest.raises(polymesh.Error, match="this mesh is unusable: the library ended the grid with an error"):
            use()
    assert len(polymesh.load(SCENE).grid(1.0)) == 36


def test_a_thousand_failed_loads_leave_the_memory_flat(malformed, capsys):
    paths = list(malformed)

    def fail(times):
        for i in range(times):
            with pytest.raises(polymesh.Error):
                polymesh.load(paths[i % len(paths)])

    fail(200)
    before = resident_bytes()
    fail(1000)
    growth = resident_bytes() - before
    with capsys.disabled():
        print(f"\n1,000 failed loads: resident memory grew by {growth / 1024:.0f} KiB")
    assert growth < 1024 * 1024


def test_console_text_goes_to_the_logger_not_to_standard_output(capfd, caplog):
    with caplog.at_level(logging.INFO, logger="polymesh"):
        polymesh.load(SCENE, materials=MATERIALS).condition()
    assert capfd.readouterr().out == ""
    messages = [record.getMessage() for record in caplog.records if record.name == "polymesh"]
    assert "loading object:        Box   Vertex:   7  Face:  11" in messages
    assert "Consolidating collinear edges..." in messages


def test_warnings_of_the_library_are_logged_as_warnings(tmp_path, caplog):
    # A chunk that claims to run past the end of its parent: the rest of the
    # parent is left out, with a warning.
    damaged = tmp_path / "damaged.3ds"
    triangle = object_chunk("Tri", [(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)])
    damaged.write_bytes(chunk(0x4D4D, chunk(0x3D3D, triangle + struct.pack("<HI", 0x1234, 1000))))
    with caplog.at_level(logging.INFO, logger="polymesh"):
        assert len(polymesh.load(damaged)) == 1
    warnings = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING and r.name == "polymesh"]
    assert len(warnings) == 1 and warnings[0].startswith(f"WARNING: {damaged}: chunk 0x1234 at offset ")


def test_progress_is_told_done_and_total_and_its_errors_come_back():
    mesh = polymesh.load(SCENE)
    seen = []
    mesh.condition(progress=lambda done, total: seen.append((done, total)))
    assert seen and all(total == 18 and done > 0 for done, total in seen)

    def broken(done, total):
        raise KeyError("from the callback")

    with pytest.raises(KeyError, match="from the callback"):
        polymesh.load(SCENE).condition(progress=broken)

    # The library is mid-operation while the callable runs: calling in again
    # is refused, and the operation finishes.
    other = polymesh.load(SCENE)
    mesh = polymesh.load(SCENE)
    with pytest.raises(polymesh.Error, match="cannot be called from a progress callback"):
        mesh.condition(progress=lambda done, total: other.positions)
    assert len(mesh) == 11


def figures(path):
    mesh = polymesh.load(path, materials=MATERIALS)
    tree = mesh.bsp()
    cells = polymesh.load(path).grid(0.5)
    conditioned = polymesh.load(path)
    steps = conditioned.condition()
    return (len(tree), tree.face.tolist(), tree.plane.tolist(), [c.faces.tolist() for c in cells], steps,
            conditioned.positions.tolist(), conditioned.polygons[1].tolist())


def test_four_threads_at_once_get_what_one_gets():
    alone = figures(SCENE)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(figures, [SCENE] * 16))
    assert all(result == alone for result in results)
