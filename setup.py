# Builds the polymesh module with the project's CMake build and installs it
# as a Python package (pip install --no-build-isolation .). Set
# POLYMESH_BUILD_DIR to an existing build folder to reuse what it has built;
# otherwise the module is built in a folder of setuptools' own.
import os
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        source = os.path.dirname(os.path.abspath(__file__))
        given = os.environ.get("POLYMESH_BUILD_DIR")
        build = os.path.join(source, given) if given else os.path.join(os.path.abspath(self.build_temp), "cmake")
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            subprocess.check_call([
                "cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                f"-DPython3_EXECUTABLE={sys.executable}", "-DPOLYMESH_PYTHON=ON",
                "-DPOLYMESH_TESTS=OFF", "-DPOLYMESH_BENCH=OFF", "-DPOLYMESH_WERROR=OFF",
            ])
        subprocess.check_call(["cmake", "--build", build, "--target", "polymesh_python", "-j", str(os.cpu_count() or 2)])
        built = os.path.join(build, "python", os.path.basename(self.get_ext_fullpath(ext.name)))
        os.makedirs(os.path.dirname(self.get_ext_fullpath(ext.name)), exist_ok=True)
        self.copy_file(built, self.get_ext_fullpath(ext.name))


setup(
    ext_modules=[Extension("polymesh", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": os.path.join("build", "setuptools")}},
)
