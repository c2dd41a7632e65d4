# The library's source files, layer by layer from the bottom (see .ci/check-layers).
# Paths are relative to src/. A new source file is listed here; the layer check
# fails while a file under src/ is missing from the list.
set(POLYMESH_SOURCE_FILES
  # format: header-only chunk ids and chunk writer (format/chunk_ids.h,
  # format/chunk_writer.h), included from every layer; nothing to compile
  # base
  base/console.cpp
  base/dllist.cpp
  base/memory.cpp
  base/parallel.cpp
  base/process_exit.cpp
  base/record_pool.cpp
  base/report.cpp
  # geometry
  geometry/polygon.cpp
  geometry/polygon_intersect.cpp
  geometry/polygon_plane.cpp
  geometry/vector.cpp
  geometry/vertex.cpp
  # model
  model/extents.cpp
  model/material.cpp
  model/mesh.cpp
  # partition
  partition/bsptree.cpp
  partition/cell.cpp
  partition/mesh_cut.cpp
  partition/plane_grid.cpp
  # conditioning
  conditioning/adjacency.cpp
  conditioning/cleanup.cpp
  conditioning/consolidate.cpp
  conditioning/coordinates.cpp
  conditioning/normals.cpp
  conditioning/split.cpp
  conditioning/unique.cpp
  conditioning/unique_exact.cpp
  conditioning/unlink.cpp
  # import
  import/3ds.cpp
  import/asc.cpp
  import/chunk.cpp
  import/file.cpp
  import/mli.cpp
  import/scan.cpp
  # api
  api/exports.cpp
  api/layout_check.cpp
)
