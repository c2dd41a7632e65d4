# The README's "From Python" section as a new user meets it: its install
# line into a scratch virtual environment, then each of its examples as
# written, the Dask one with a local cluster of two worker processes.
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT

SECTION = (ROOT / "README.md").read_text().split("## From Python", 1)[1].split("\n## ", 1)[0]
INSTALL = re.search(r"```sh\n(.*?)\n```", SECTION, re.S).group(1)
EXAMPLE, DASK_EXAMPLE = re.findall(r"```python\n(.*?)```", SECTION, re.S)


@pytest.fixture(scope="module")
def venv_python(tmp_path_factory):
    if subprocess.run([sys.executable, "-c", "import ensurepip"], capture_output=True).returncode != 0:
        pytest.skip("python3-venv is not installed: no virtual environment to install into")
    folder = tmp_path_factory.mktemp("venv") / "env"
    build = os.environ.get("POLYMESH_BUILD_DIR", str(ROOT / "build"))
    # The README's line with the scratch folder in place of .venv and this
    # build folder in place of build.
    line = INSTALL.replace(".venv", str(folder)).replace("POLYMESH_BUILD_DIR=build", f"POLYMESH_BUILD_DIR={build}")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    subprocess.run(["bash", "-c", line + " --no-index -q"], cwd=ROOT, env=env, check=True)
    return folder / "bin" / "python"


def run_example(python, text, tmp_path):
    (tmp_path / "examples").symlink_to(ROOT / "examples")
    (tmp_path / "example.py").write_text(text)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    done = subprocess.run([str(python), "example.py"], cwd=tmp_path, env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_the_install_line_gives_a_module_the_example_runs_with(venv_python, tmp_path):
    where = subprocess.run([str(venv_python), "-c", "import polymesh; print(polymesh.__file__)"], check=True,
                           capture_output=True, text=True, env={"PATH": os.environ["PATH"]}).stdout
    assert where.startswith(str(venv_python.parent.parent))
    out = run_example(venv_python, EXAMPLE, tmp_path)
    assert out.splitlines() == [
        "18 faces, 13 positions, ['WOOD', 'STEEL']",
        "after conditioning: 11 faces",
        "27 of 36 cells hold faces",
        "triangle normal: [0.57735027 0.57735027 0.57735027]",
        "BSP tree: 18 nodes, depth 12 - leaves hold faces [ 6 13]",
        "polymesh: examples/materials.mli is a material library, not a scene file",
    ]


def test_the_dask_example_gives_figures_per_file_and_an_error_for_the_one_that_fails(venv_python, tmp_path):
    pytest.importorskip("distributed", reason="python3-distributed is not installed")
    out = run_example(venv_python, DASK_EXAMPLE, tmp_path).splitlines()
    assert out == [
        "{'file': 'examples/scene.3ds', 'faces': 18, 'pieces': 66, 'cells holding faces': 27, 'bsp nodes': 18}",
        "{'file': 'examples/scene.asc', 'faces': 18, 'pieces': 66, 'cells holding faces': 27, 'bsp nodes': 18}",
        "examples/materials.mli failed: polymesh: examples/materials.mli is a material library, not a scene file",
    ]


def test_cmake_install_puts_the_module_under_the_prefix(tmp_path):
    build = os.environ.get("POLYMESH_BUILD_DIR", str(ROOT / "build"))
    subprocess.run([shutil.which("cmake") or "cmake", "--install", build, "--prefix", str(tmp_path), "--component",
                    "python"], check=True, capture_output=True)
    found = list(tmp_path.glob("lib/python3*/site-packages/polymesh*.so"))
    assert len(found) == 1
    env = dict(os.environ, PYTHONPATH=str(found[0].parent))
    where = subprocess.run([sys.executable, "-c", "import polymesh; print(polymesh.__file__)"], env=env, check=True,
                           capture_output=True, text=True).stdout
    assert where.strip() == str(found[0])
