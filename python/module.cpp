// The polymesh Python module: meshes in and out as numpy arrays, the
// library's operations as methods, its fatal errors as polymesh.Error.
//
// The module is a host of the library like the command-line tool: it calls
// only the exported functions and reads the records. It links a private copy
// of the library whose console text goes to the logging module and whose
// fatal path throws back to here, and opens files through the tool's scene
// code, so that the module reads what the tool reads.
//
// The library is used from one thread at a time: every call into it holds
// one lock, taken with the interpreter's lock released, so other Python
// threads run while a long operation does. The lock is never taken while
// the interpreter's lock is held, and the interpreter's lock is only asked
// for inside a call to report progress, so the two cannot wait for each
// other.
#include "host.h"
#include "polymesh.h"
#include "frame/files.h"
#include "output/output.h"
#include "scene/condition.h"
#include "scene/grid.h"
#include "scene/scene.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Guards what calls share: the console, the frame's messages, the ledger, deferred_releases and
// the scene inside each Mesh. It is not recursive, so a thread that already holds it must not lock
// it again; inside_call is how that case is noticed. library_call and the Mesh destructor are the
// two places that take it.
std::mutex library_lock;
// Borrowed pointer to the exception class that module initialisation creates and keeps in a
// static. It is null until then, and raise_error relies on it being set.
PyObject *error_type = nullptr;
// Set on the thread that holds the library lock while its call runs: a
// progress callback runs on that thread, and must not call in again.
thread_local bool inside_call = false;
// Scenes whose Python mesh went away inside a progress callback, released
// once the call that runs ends; under the library lock.
std::vector<Scene> deferred_releases;

// ---- one call into the library ----------------------------------------------

// What a library call hands its progress hook: the caller's callable and
// the total it reports against, and the first error the callable raised.
struct Progress {
    // None when the caller gave no progress callable; library_call then leaves the console's hook
    // unset, so call_progress is not reached.
    py::object callback;
    py::object total;
    // Stays empty while the callable succeeds. It is filled under the interpreter's lock in
    // call_progress and thrown by library_call after the library has returned.
    std::optional<py::error_already_set> failure;
};

// The hook the console calls from inside a running operation, on the thread that holds the library
// lock without the interpreter's lock. The Python error is caught and stored instead of passing
// through the library's frames, which would cut the operation off halfway. The operation therefore
// runs to its end even when the callable raises.
void call_progress(void *context, int64_t done)
{
    auto *progress = static_cast<Progress *>(context);
    // Tested before asking for the interpreter's lock: after the first failure the remaining
    // counts of the operation cost no Python call and cannot overwrite the stored error.
    if (progress->failure) return;
    py::gil_scoped_acquire gil;
    try {
        progress->callback(done, progress->total);
    } catch (py::error_already_set &error) {
        progress->failure = std::move(error);
    }
}

// Passes the library's console text of a call to the logger "polymesh":
// warning lines as warnings, the rest (banners, counts) as information.
void log_lines(const std::string &lines)
{
    // A silent call skips the import and the logger lookup. library_call runs this after the
    // library lock is free and inside_call is false again, so a logging handler written in Python
    // may itself use polymesh.
    if (lines.empty()) return;
    py::object logger = py::module_::import("logging").attr("getLogger")("polymesh");
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        // Text after the last newline still counts as a line. Setting end to the size makes start
        // one past it, which ends the loop.
        if (end == std::string::npos) end = lines.size();
        std::string line = lines.substr(start, end - start);
        start = end + 1;
        size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos) continue;
        // Compares just the seven characters after the leading blanks, so "  WARNING: open edge"
        // has text = 2 and is logged as the warning "WARNING: open edge". Any other beginning goes
        // out as information.
        bool warning = line.compare(text, 7, "WARNING") == 0;
        logger.attr(warning ? "warning" : "info")(line.substr(text));
    }
}

// Sets the Python error and lets error_already_set pick it up, so the interpreter's lock must be
// held. Code inside a library_call body runs without that lock and has to record its refusal in a
// variable, to be raised here after the call has returned.
[[noreturn]] void raise_error(const std::string &message)
{
    PyErr_SetString(error_type, message.c_str());
    throw py::error_already_set();
}

// Runs body inside the library lock with the interpreter's lock released,
// then logs the call's console text. A fatal report becomes polymesh.Error
// with the library's message, after on_fatal (run under the library lock)
// has released what the failed call worked on. The frame's messages, when
// the scene code refused something, are returned for the caller to raise.
template <class Body, class OnFatal>
std::string library_call(py::object progress_callback, py::object total, Body body, OnFatal on_fatal)
{
    // Without this test a progress callable that used the module would block for good on the lock
    // its own thread holds. Here the call gets an exception instead, which call_progress stores if
    // the callable lets it out.
    if (inside_call) raise_error("polymesh cannot be called from a progress callback");
    Progress progress{std::move(progress_callback), std::move(total), std::nullopt};
    std::string lines;
    std::string messages;
    std::optional<std::string> fatal;
    {
        // The order of these two objects matters at both ends of the block. The interpreter's lock
        // is given up before the library lock is waited for, and since locals are destroyed in
        // reverse, the library lock is free before the interpreter's lock is asked for again.
        // Swapped, two threads could each hold one lock and wait for the other.
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(library_lock);
        host::Console &console = host::console();
        // Starts from an empty console, with no text, fatal message or hook from an earlier call.
        console = host::Console();
        if (!progress.callback.is_none()) {
            console.progress = call_progress;
            // The context points at a local of this function, so the console has to be reset
            // before the function returns. Both ways out of the block do that.
            console.progress_context = &progress;
        }
        host::frame_messages().clear();
        // The ledger opened here is ended in one of two ways: ledger_close when body returns or
        // throws something unexpected, ledger_reclaim when the call ended fatally.
        host::ledger_open();
        inside_call = true;
        try {
            body();
            host::ledger_close();
        } catch (const host::Fatal &error) {
            fatal = error.what();
        } catch (const std::bad_alloc &) {
            // The library's own scratch (or the module's) could not grow:
            // exhausted memory, as the library's fatal path reports it.
            fatal = "insufficient memory";
        } catch (...) {
            // Reached by exceptions that are neither a fatal report nor exhausted memory. The
            // flag, the ledger and the console are put back before rethrowing; a flag left set
            // would make this thread refuse its later calls, and a hook left set would point at a
            // dead Progress.
            inside_call = false;
            host::ledger_close();
            console = host::Console();
            throw;
        }
        inside_call = false;
        if (fatal) {
            // Runs before ledger_reclaim, so the mesh's records go through the library's own
            // release functions first. The interpreter's lock is still released here, so on_fatal
            // must not touch Python objects.
            on_fatal();
            host::ledger_reclaim();
        }
        // Destroying the parked scenes releases their records. It happens here because body has
        // finished and this thread still holds the lock they need.
        deferred_releases.clear();
        // Moves a last line that had no newline, such as a count left standing, into the finished
        // lines before they are taken.
        console.end_line();
        // Text and messages are moved into locals while the lock is held; once it is free another
        // thread's call may reset the console and clear the messages.
        lines = std::move(console.lines);
        messages = std::move(host::frame_messages());
        console = host::Console();
    }
    log_lines(lines);
    // The log comes first so that the text is not lost when an error follows. An error from the
    // callable is then preferred to a fatal report of the same call. If the callable alone failed,
    // the operation has still completed and its changes to the mesh stay, although the caller sees
    // an exception.
    if (progress.failure) throw std::move(*progress.failure);
    if (fatal) raise_error(*fatal);
    return messages;
}

// Shorthand for calls without progress and with nothing to release after a fatal report. The
// returned messages still tell the caller whether the scene code refused something.
template <class Body>
std::string library_call(Body body)
{
    return library_call(py::none(), py::none(), body, [] {});
}

// ---- the mesh ---------------------------------------------------------------------

// The records a Python mesh holds, and the arrays read from them, kept until
// the mesh changes.
struct Arrays {
    // uv stays a default array when no corner has texture coordinates; has_uv must be asked before
    // it is handed out.
    py::array positions, offsets, corners, material, normal, uv;
    std::vector<int32_t> object_of;          // per polygon, into object_names
    std::vector<std::string> object_names;   // distinct object names, in order of first use
    std::vector<std::string> material_names; // distinct materials, in order of first use
    bool has_uv = false;
};

// Owns one scene and is the way Python reaches it. Methods that touch the records go through call,
// which takes the library lock, checks that the mesh is still usable and discards it after a fatal
// error. The arrays read from the records are cached in arrays_ until a changing operation drops
// them.
class Mesh {
public:
    Mesh() = default;
    // The destructor releases the scene's records, so two copies would release the same ones.
    // Python's Mesh objects and BspTree share a mesh through shared_ptr instead.
    Mesh(const Mesh &) = delete;
    Mesh &operator=(const Mesh &) = delete;
    ~Mesh()
    {
        // A mesh that was never filled, or whose scene was released after a failed call, has
        // nothing for the library to free and needs no lock.
        if (scene_.mesh == nullptr && scene_.materials == nullptr) return;
        // During a progress callback this thread already holds the library lock and an operation
        // is halfway through. The scene is parked, which that same lock covers, and library_call
        // releases it when the operation ends.
        if (inside_call) {
            deferred_releases.push_back(std::move(scene_));
            return;
        }
        // Python destroys the object with the interpreter's lock held, so it is given up before
        // waiting, in the same order as in library_call. It is held again when this body ends,
        // before the members are destroyed, which the Python arrays in arrays_ need.
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(library_lock);
        release_locked();
    }

    // The scene the mesh holds, to fill; under the library lock.
    Scene &scene_locked() { return scene_; }

    // Raises polymesh.Error when a failed call left the mesh unusable.
    void records() const
    {
        if (!broken_.empty()) raise_error("this mesh is unusable: " + broken_);
    }

    // Releases everything the mesh holds with the library's own release
    // functions (the scene holder's); under the library lock.
    void release_locked() { Scene released = std::move(scene_); }

    // After a fatal error in a call on this mesh: its records are released
    // and it says why whenever it is used again. Under the library lock.
    void discard_locked(const std::string &why)
    {
        // Runs without the interpreter's lock, so it is limited to the reason and the scene. The
        // reason must not be empty, as an empty text is what marks a usable mesh.
        broken_ = why;
        release_locked();
    }

    // Runs body(scene) on this mesh's scene inside the library lock. A
    // fatal error discards the mesh; so does one in any other call, since
    // the records may be left half changed. The mesh is checked again under
    // the lock: another thread's failed call may have discarded it while
    // this one waited. A changing operation passes changes, which drops the
    // arrays read before, and progress with the face count as the total.
    template <class Body>
    void call(const char *operation, Body body, bool changes = false, py::object progress = py::none())
    {
        // A first check while an exception can still be raised directly, before the cached arrays
        // are dropped or any lock is waited for.
        records();
        // Done before the library call because dropping Python arrays needs the interpreter's
        // lock. If the operation then fails, no arrays from the earlier state remain in the cache.
        if (changes) changed();
        py::object total = py::none();
        // face_count is a library call of its own, so it has to finish before this one takes the
        // lock. It passes no progress, which stops the recursion after one level, and a call
        // without progress is spared the extra count.
        if (!progress.is_none()) total = py::int_(face_count());
        // The body cannot raise a Python error without the interpreter's lock. It sets this flag
        // and returns, and records raises the stored reason once library_call is over.
        bool stale = false;
        library_call(
            std::move(progress), total,
            [&] {
                if (!broken_.empty()) {
                    stale = true;
                    return;
                }
                body(scene_);
            },
            [&] { discard_locked(std::string("the library ended ") + operation + " with an error"); });
        if (stale) records();
    }

    // Arrays already given to Python stay valid with their old contents, since each one owns its
    // memory through a capsule; just the cache forgets them.
    void changed() { arrays_.reset(); }

    // Counts the list afresh under the library lock at each request, so the result follows changes
    // and the call waits for a running operation.
    int32_t face_count()
    {
        int32_t count = 0;
        call("counting the faces", [&](Scene &scene) { count = DLL_DLLIST_length(scene.mesh->polygons); });
        return count;
    }

    const Arrays &arrays();

    std::string source;

private:
    Scene scene_;
    // Empty while the mesh is usable; otherwise the reason that records puts after "this mesh is
    // unusable: ".
    std::string broken_;
    // Null until arrays is first asked and again after changed. It holds Python objects, so it is
    // set and reset with the interpreter's lock held.
    std::unique_ptr<Arrays> arrays_;
};

// The polygons in source order: the reverse of the mesh's list, newest first.
std::vector<POLYGON *> source_order(MESH *mesh)
{
    std::vector<POLYGON *> polygons;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next)
        polygons.push_back(static_cast<POLYGON *>(node->entry));
    // With faces made in the order A, B, C the list reads C, B, A, and the reversed copy gives A,
    // B, C, so a face's position here is its number in Python.
    return std::vector<POLYGON *>(polygons.rbegin(), polygons.rend());
}

// Turns a vector into a numpy array without copying the elements. The vector moves to the heap, a
// capsule owns it, and the array keeps the capsule as its base, so the memory lives as long as
// some array uses it. The shape must multiply out to the vector's size, because numpy is given
// just the pointer. Needs the interpreter's lock.
template <class T>
py::array owned_array(std::vector<T> &&values, std::vector<py::ssize_t> shape)
{
    auto *held = new std::vector<T>(std::move(values));
    py::capsule owner(held, [](void *p) { delete static_cast<std::vector<T> *>(p); });
    py::array array(py::dtype::of<T>(), shape, {}, held->data(), owner);
    // Clears the writeable flag. The same array is handed out at each access while the cache
    // lasts, so a write through one reference would otherwise show up in the others.
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
}

// A name that fills its whole field may have no terminating zero, so the length is bounded by the
// field's size.
std::string field_text(const char *field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// Works in two stages. Under the library lock the records are copied into plain vectors, since no
// Python object may be made there; after the call, with the interpreter's lock back, the vectors
// become read-only arrays. Later requests return the cached result without entering the library.
const Arrays &Mesh::arrays()
{
    if (arrays_) return *arrays_;
    std::vector<double> positions, normals, uv;
    std::vector<int64_t> offsets, corners;
    std::vector<int32_t> material;
    std::vector<int32_t> object_of;
    std::vector<std::string> object_names, material_names;
    bool has_uv = false;
    call("reading the arrays", [&](Scene &scene) {
        MESH *mesh = scene.mesh;
        std::vector<POLYGON *> polygons = source_order(mesh);
        // The library's grouping of equal positions numbers every corner;
        // the groups are renumbered here in order of first use.
        DLLIST *unique = DLL_MESH_build_unique_vertex_list(mesh, VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z, 0.0);
        // One slot per group of equal positions, -1 meaning that no corner of the group has been
        // met yet. Building the list leaves each corner's group number in vertex->index, so the
        // list itself can be destroyed before the walk.
        std::vector<int64_t> renumbered(static_cast<size_t>(DLL_DLLIST_length(unique)), -1);
        DLL_DLLIST_destroy(unique);
        std::unordered_map<const MATERIAL *, int32_t> material_of;
        offsets.reserve(polygons.size() + 1);
        // The leading 0 gives one more offset than there are faces, so that face i spans
        // offsets[i] to offsets[i+1]. A triangle followed by a quad gives 0, 3, 7, and a mesh
        // without faces gives just 0.
        offsets.push_back(0);
        normals.reserve(polygons.size() * 3);
        material.reserve(polygons.size());
        object_of.reserve(polygons.size());
        std::unordered_map<std::string, int32_t> object_index;
        for (POLYGON *polygon : polygons) {
            output::walk_ring(polygon, [&](const VERTEX *vertex) {
                // A reference, so the number assigned below stays in the table. If the corners met
                // have groups 5, 2, 5, the first gets id 0, the second id 1 and the third finds 0
                // again: corners becomes 0, 1, 0 and two positions are stored.
                int64_t &id = renumbered[static_cast<size_t>(vertex->index)];
                if (id < 0) {
                    id = static_cast<int64_t>(positions.size() / 3);
                    positions.insert(positions.end(), {vertex->position.x, vertex->position.y, vertex->position.z});
                }
                corners.push_back(id);
                // Each corner adds exactly two numbers, NaN where it has no texture coordinates,
                // so uv keeps step with corners. If no corner is mapped the vector is dropped
                // after the call.
                bool mapped = (vertex->attributes & VERTEX_ATTR_UV) != 0;
                has_uv = has_uv || mapped;
                uv.push_back(mapped ? vertex->u : NAN);
                uv.push_back(mapped ? vertex->v : NAN);
            });
            offsets.push_back(static_cast<int64_t>(corners.size()));
            normals.insert(normals.end(), {polygon->normal.x, polygon->normal.y, polygon->normal.z});
            int32_t index = -1;
            if (polygon->material != nullptr) {
                // Looked up by the record's address, not its name, so two material records with
                // equal names keep separate indices. A face without a material keeps -1.
                auto found = material_of.find(polygon->material);
                if (found == material_of.end()) {
                    index = static_cast<int32_t>(material_names.size());
                    material_of.emplace(polygon->material, index);
                    material_names.push_back(field_text(polygon->material->name, sizeof polygon->material->name));
                } else {
                    index = found->second;
                }
            }
            material.push_back(index);
            // Unlike a missing material, a missing object name is an entry of its own, the empty
            // string, so each face has a valid index into object_names.
            std::string object = field_text(polygon->object_name, sizeof polygon->object_name);
            auto known = object_index.find(object);
            if (known == object_index.end()) {
                known = object_index.emplace(object, static_cast<int32_t>(object_names.size())).first;
                object_names.push_back(object);
            }
            object_of.push_back(known->second);
        }
    });
    auto made = std::make_unique<Arrays>();
    // Sizes are taken before the vectors are moved from below. material has one entry per face,
    // which makes its length the face count.
    const auto count = static_cast<py::ssize_t>(material.size());
    const auto corner_count = static_cast<py::ssize_t>(corners.size());
    const auto position_count = static_cast<py::ssize_t>(positions.size() / 3);
    made->positions = owned_array(std::move(positions), {position_count, 3});
    made->offsets = owned_array(std::move(offsets), {count + 1});
    made->corners = owned_array(std::move(corners), {corner_count});
    made->material = owned_array(std::move(material), {count});
    made->normal = owned_array(std::move(normals), {count, 3});
    made->has_uv = has_uv;
    if (has_uv) made->uv = owned_array(std::move(uv), {corner_count, 2});
    made->object_of = std::move(object_of);
    made->object_names = std::move(object_names);
    made->material_names = std::move(material_names);
    // Stored last, when all the arrays exist, so an exception on the way leaves the cache empty
    // instead of half filled.
    arrays_ = std::move(made);
    return *arrays_;
}

// Bytes that are not valid UTF-8 become the replacement character, so an odd name can still be
// read instead of raising an error. The new reference is taken over by the returned str.
py::str text_of(const std::string &text)
{
    // Names in scene files are 8-bit text of no stated encoding.
    PyObject *decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (decoded == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// ---- argument checks, before the library is called -----------------------------

// A real-valued array of the given shape (n, columns), as float64; a
// non-numeric dtype is a TypeError, a wrong shape or a value that is not
// finite a ValueError.
py::array_t<double, py::array::c_style> real_array(const py::handle &value, const char *name, py::ssize_t columns)
{
    py::array array = py::array::ensure(value);
    if (!array) throw py::type_error(std::string(name) + " must be an array of numbers");
    // The kind is tested before converting, so booleans, complex numbers, strings and object
    // arrays are refused by type rather than turned into floats.
    char kind = array.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u')
        throw py::type_error(std::string(name) + " must hold real numbers, not dtype " +
                             py::str(array.dtype()).cast<std::string>());
    if (array.ndim() != 2 || array.shape(1) != columns)
        throw py::value_error(std::string(name) + " must have shape (n, " + std::to_string(columns) + "), not " +
                              py::str(py::getattr(array, "shape")).cast<std::string>());
    // Converts to contiguous float64 rows. Callers depend on that layout: they read element (row,
    // column) as data[row * columns + column] through a bare pointer.
    auto values = py::array_t<double, py::array::c_style>::ensure(array);
    const double *data = values.data();
    for (py::ssize_t i = 0; i < values.size(); ++i)
        if (!std::isfinite(data[i])) throw py::value_error(std::string(name) + " holds a value that is not finite");
    return values;
}

// An integer array of the given number of dimensions, as int64; a
// non-integer dtype is a TypeError.
py::array_t<int64_t, py::array::c_style> index_array(const py::handle &value, const char *name, int dimensions)
{
    py::array array = py::array::ensure(value);
    if (!array) throw py::type_error(std::string(name) + " must be an array of integers");
    // Floating-point input is refused even when its values are whole, such as 2.0. The values'
    // range is not looked at here; from_arrays checks offsets and corner indices itself.
    char kind = array.dtype().kind();
    if (kind != 'i' && kind != 'u')
        throw py::type_error(std::string(name) + " must hold integers, not dtype " +
                             py::str(array.dtype()).cast<std::string>());
    if (array.ndim() != dimensions)
        throw py::value_error(std::string(name) + " must have " + std::to_string(dimensions) + " dimension" +
                              (dimensions == 1 ? "" : "s"));
    return py::array_t<int64_t, py::array::c_style>::ensure(array);
}

double checked_number(double value, const char *name, double lowest, bool strictly)
{
    // NaN has to be caught first, because it compares false with everything and would pass the
    // limit test below.
    if (!std::isfinite(value)) throw py::value_error(std::string(name) + " must be a finite number");
    // With lowest 0, strictly refuses 0 itself and the loose form accepts it. A spacing of 0
    // therefore gives "spacing must be greater than 0, not 0", while a tolerance of 0 passes.
    if (strictly ? value <= lowest : value < lowest) {
        char text[64];
        std::snprintf(text, sizeof text, " must be %s %g, not %g", strictly ? "greater than" : "at least", lowest,
                      value);
        throw py::value_error(std::string(name) + text);
    }
    return value;
}

// A per-polygon list of names: None, one name for all, or one per polygon
// (None or "" for none).
std::vector<std::string> names_per_polygon(const py::object &value, size_t count, const char *name)
{
    std::vector<std::string> names;
    // An empty result stands for no names at all, and from_arrays tests for it before indexing by
    // face.
    if (value.is_none()) return names;
    auto checked = [&](const py::handle &item) {
        std::string text = item.cast<std::string>();
        // Counts bytes of UTF-8, not characters, so an accented letter can use two of the 31.
        if (text.size() > 31) throw py::value_error(std::string(name) + ": a name holds at most 31 bytes: " + text);
        return text;
    };
    // Strings are tested before sequences because a Python string is a sequence too: "box" would
    // otherwise be read as three names.
    if (py::isinstance<py::str>(value)) return std::vector<std::string>(count, checked(value));
    if (!py::isinstance<py::sequence>(value))
        throw py::type_error(std::string(name) + " must be a string or a sequence of strings");
    py::sequence sequence = py::reinterpret_borrow<py::sequence>(value);
    if (static_cast<size_t>(py::len(sequence)) != count)
        throw py::value_error(std::string(name) + " must give one name per polygon");
    for (const py::handle &item : sequence) {
        if (item.is_none()) {
            names.emplace_back();
        } else if (py::isinstance<py::str>(item)) {
            names.push_back(checked(item));
        } else {
            throw py::type_error(std::string(name) + " must hold strings or None");
        }
    }
    return names;
}

// ---- making meshes ----------------------------------------------------------------

std::shared_ptr<Mesh> load(const py::object &path_in, const py::object &materials)
{
    // os.fspath accepts strings and path objects alike. The conversion is done up front because
    // the body below may not use Python objects.
    const std::string path = py::str(py::module_::import("os").attr("fspath")(path_in)).cast<std::string>();
    std::optional<std::string> library;
    if (!materials.is_none())
        library = py::str(py::module_::import("os").attr("fspath")(materials)).cast<std::string>();
    auto made = std::make_shared<Mesh>();
    made->source = path;
    // A fatal report unwinds through the scene code, whose holder releases
    // what the loader had built by then.
    std::string refused = library_call([&] {
        // Filled as a local and moved into the mesh once it is complete. When the file is refused
        // the body returns early, the mesh stays empty and the frame's messages carry the reason
        // out.
        Scene scene;
        if (!tool_open_scene(path.c_str(), &scene)) return;
        if (library) DLL_MLI_get_material_attributes(scene.materials, library->c_str());
        made->scene_locked() = std::move(scene);
    });
    // Any message left by the scene code counts as a refusal. Trailing newlines are cut so that
    // the exception's text ends with the message itself.
    if (!refused.empty()) {
        while (!refused.empty() && refused.back() == '\n') refused.pop_back();
        raise_error(refused);
    }
    return made;
}

std::shared_ptr<Mesh> from_arrays(const py::object &positions_in, const py::object &polygons_in,
                                  const py::object &material_in, const py::object &object_in, const py::object &uv_in)
{
    // All the Python arguments are checked and converted before the library is entered, so bad
    // input raises TypeError or ValueError with no records made.
    auto positions = real_array(positions_in, "positions", 3);
    const py::ssize_t position_count = positions.shape(0);
    std::vector<int64_t> offsets;
    std::vector<int64_t> corners;
    // A tuple of exactly two is taken as (offsets, corners), even if it was meant as two rows of
    // indices; such a table has to come as a list or an array. For a triangle and a quad the pair
    // is (0, 3, 7) and seven corner indices.
    if (py::isinstance<py::tuple>(polygons_in) && py::len(polygons_in) == 2) {
        py::tuple pair = polygons_in;
        auto given_offsets = index_array(pair[0], "polygons' offsets", 1);
        auto given_corners = index_array(pair[1], "polygons' corner indices", 1);
        offsets.assign(given_offsets.data(), given_offsets.data() + given_offsets.size());
        corners.assign(given_corners.data(), given_corners.data() + given_corners.size());
        if (offsets.empty() || offsets.front() != 0 || offsets.back() != static_cast<int64_t>(corners.size()))
            throw py::value_error("polygons' offsets must run from 0 to the number of corner indices");
    } else {
        auto table = index_array(polygons_in, "polygons", 2);
        const py::ssize_t sides = table.shape(1);
        corners.assign(table.data(), table.data() + table.size());
        // The loop runs one past the last row to add the closing offset: two rows of four give 0,
        // 4, 8, and no rows give a single 0.
        for (py::ssize_t i = 0; i <= table.shape(0); ++i) offsets.push_back(static_cast<int64_t>(i * sides));
    }
    // Both branches leave at least one offset, so the subtraction cannot wrap around.
    const size_t count = offsets.size() - 1;
    // A repeated offset, such as 3 followed by 3, would be a face without corners and is refused
    // here as well.
    for (size_t i = 0; i < count; ++i)
        if (offsets[i + 1] - offsets[i] < 3)
            throw py::value_error("polygon " + std::to_string(i) + " has fewer than 3 corners");
    // Negative indices do not count from the end as they do in Python; they are refused like those
    // past the last position.
    for (int64_t corner : corners)
        if (corner < 0 || corner >= position_count)
            throw py::value_error("corner index " + std::to_string(corner) + " is outside the " +
                                  std::to_string(position_count) + " positions");
    std::optional<py::array_t<double, py::array::c_style>> uv;
    if (!uv_in.is_none()) {
        uv = real_array(uv_in, "uv", 2);
        if (uv->shape(0) != position_count) throw py::value_error("uv must give one (u, v) per position");
    }
    std::vector<std::string> materials = names_per_polygon(material_in, count, "material");
    std::vector<std::string> objects = names_per_polygon(object_in, count, "object_name");

    auto made = std::make_shared<Mesh>();
    made->source = "arrays";
    const double *xyz = positions.data();
    // Bare pointers are taken while the interpreter's lock is held, because the body runs without
    // it. positions and uv stay in scope until the call is over and keep the memory alive.
    const double *texture = uv ? uv->data() : nullptr;
    library_call(
        py::none(), py::none(),
        [&] {
            // Each record is held by the scene as soon as it is made, so that
            // a fatal error leaves nothing the scene's release does not reach.
            Scene &scene = made->scene_locked();
            scene.mesh = DLL_MESH_construct();
            scene.has_normals = true;
            for (size_t i = 0; i < count; ++i) {
                POLYGON *polygon = DLL_POLYGON_construct();
                DLL_MESH_add_polygon(scene.mesh, polygon);
                for (int64_t at = offsets[i]; at < offsets[i + 1]; ++at) {
                    // The position's index serves both tables: p = 2 reads coordinates 6 to 8 and
                    // texture values 4 and 5. Corners that share a position thus get equal texture
                    // coordinates, and each still gets a vertex record of its own.
                    const int64_t p = corners[static_cast<size_t>(at)];
                    VECTOR position;
                    DLL_VECTOR_initialize(&position, xyz[3 * p], xyz[3 * p + 1], xyz[3 * p + 2]);
                    VERTEX *vertex = DLL_VERTEX_construct(&position);
                    if (texture != nullptr)
                        DLL_VERTEX_assign_texture_coordinates(vertex, texture[2 * p], texture[2 * p + 1]);
                    DLL_POLYGON_add_vertex(polygon, vertex, polygon->vertices);
                }
                if (!objects.empty())
                    std::strncpy(polygon->object_name, objects[i].c_str(), sizeof polygon->object_name - 1);
                // An empty name, which is also what None became, leaves the face without a
                // material.
                if (!materials.empty() && !materials[i].empty())
                    DLL_POLYGON_assign_material(polygon,
                                                DLL_MATERIAL_add_to_list(&scene.materials, materials[i].c_str()));
                // Comes after the loop over the corners, since the normal depends on them;
                // has_normals was set above on the strength of this step.
                DLL_POLYGON_calculate_normal(polygon);
            }
        },
        [&] { made->discard_locked("the library ended building it with an error"); });
    return made;
}

// ---- results of the operations ------------------------------------------------

struct ConditionStep {
    // A copy of the text passed to note_condition_step, so the entry does not depend on how long
    // the library keeps its string.
    std::string step;
    int32_t before;
    int32_t after;
};
// Where note_condition_step puts its entries. The callback has no context argument, so the target
// is passed through this variable, which is set during one conditioning call under the library
// lock and null otherwise.
std::vector<ConditionStep> *condition_steps = nullptr;

void note_condition_step(const char *step, int32_t before, int32_t after)
{
    if (condition_steps != nullptr) condition_steps->push_back({step, before, after});
}

// A BSP tree as arrays over its nodes, numbered depth first (front before
// back), the root 0.
struct Tree {
    py::array plane; // (k, 4): a, b, c, d of the splitter's plane ax + by + cz + d = 0
    py::array front; // (k,): the front child's node number, or -1
    py::array back;  // (k,): the back child's node number, or -1
    py::array face;  // (k,): the splitter's face index in the mesh
    py::array depth; // (k,): 0 for the root
    // Shares ownership of the mesh, because the numbers in face mean nothing without the mesh they
    // index.
    std::shared_ptr<Mesh> mesh;
};

// Holds arrays of its own, made after the library's cell records are destroyed, so it does not
// depend on them. The face numbers refer to the mesh as the grid call left it.
struct Cell {
    py::array min;
    py::array max;
    py::array faces;
};

// Writes each face's number, its position in source order, into the
// polygon's index field (the field records keep list positions in), so
// that the faces a tree or cell holds are told by their numbers.
void number_faces(MESH *mesh)
{
    // The list runs newest first, so numbers are given out counting down: with three faces the
    // nodes get 2, 1, 0. It must run after an operation has finished rebuilding the list, or the
    // numbers would describe the old order.
    int32_t number = DLL_DLLIST_length(mesh->polygons);
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next)
        static_cast<POLYGON *>(node->entry)->index = --number;
}

py::array vector3(const VECTOR &v)
{
    return owned_array(std::vector<double>{v.x, v.y, v.z}, {3});
}

// ---- the operations -----------------------------------------------------------------

py::list condition(Mesh &self, uint32_t sides, double angle, double distance, int32_t corner_rule, py::object progress)
{
    // Limits are checked before Mesh::call, which drops the cached arrays at its start; a refused
    // argument therefore leaves the mesh and its arrays as they were.
    if (sides < 3 || sides > 1000000) throw py::value_error("sides must be from 3 to 1000000");
    if (!std::isfinite(angle) || angle < 0.0 || angle > 90.0)
        throw py::value_error("angle must be from 0 to 90 degrees");
    checked_number(distance, "distance", 0.0, false);
    if (corner_rule != 0 && corner_rule != 2) throw py::value_error("corner_rule must be 0 or 2");
    ConditionSettings settings;
    settings.sides = sides;
    settings.angle = angle;
    settings.distance = distance;
    settings.corner_rule = corner_rule;
    std::vector<ConditionStep> steps;
    self.call(
        "conditioning",
        [&](Scene &scene) {
            struct Collect {
                // Sets the callback's target for the length of the body. The destructor clears it
                // also when a fatal report unwinds through here, so the variable does not go on
                // pointing at this function's local vector.
                explicit Collect(std::vector<ConditionStep> *steps) { condition_steps = steps; }
                ~Collect() { condition_steps = nullptr; }
            } collect(&steps);
            tool_condition_mesh(&scene, settings, note_condition_step);
        },
        true, std::move(progress));
    // Python tuples are made after the call, when the interpreter's lock is held again.
    py::list result;
    for (const ConditionStep &step : steps) result.append(py::make_tuple(step.step, step.before, step.after));
    return result;
}

// Builds the library's tree, copies it into vectors under the library lock, destroys it, and then
// wraps the vectors as arrays. Building changes the mesh, so the call is marked as changing, and
// the result holds the mesh its face numbers refer to.
Tree bsp(std::shared_ptr<Mesh> self, const py::object &rule, double tolerance, py::object progress)
{
    checked_number(tolerance, "tolerance", 0.0, false);
    bool best = true;
    uint32_t index = 0;
    if (py::isinstance<py::str>(rule)) {
        if (rule.cast<std::string>() != "best") throw py::value_error("rule must be \"best\" or a polygon index");
    } else if (py::isinstance<py::int_>(rule) && !py::isinstance<py::bool_>(rule)) {
        // Booleans were kept out by the condition above: True is an int in Python and would
        // otherwise select index 1.
        long long value = rule.cast<long long>();
        if (value < 0 || value > UINT32_MAX) throw py::value_error("rule must be a polygon index from 0 to 2**32 - 1");
        best = false;
        index = static_cast<uint32_t>(value);
    } else {
        throw py::type_error("rule must be \"best\" or a polygon index");
    }
    std::vector<double> planes;
    std::vector<int64_t> fronts, backs, faces, depths;
    self->call(
        "the BSP tree",
        [&](Scene &scene) {
            MESH *mesh = scene.mesh;
            BSPTREE *tree =
                best ? DLL_BSPTREE_construct_best(mesh, 1, tolerance) : DLL_BSPTREE_construct(mesh, index, tolerance);
            // Done after construction, which rebuilds the mesh, and before the walk, which reads
            // each splitter's number from its index field.
            number_faces(mesh);
            // Depth first without recursion: a tree can be as deep as its polygon count.
            struct Pending {
                BSPTREE *node;
                int64_t parent;
                bool front;
                int64_t depth;
            };
            std::vector<Pending> pending;
            if (tree != nullptr) pending.push_back({tree, -1, true, 0});
            while (!pending.empty()) {
                Pending at = pending.back();
                pending.pop_back();
                const auto number = static_cast<int64_t>(faces.size());
                // A child gets its number when it is popped, and only then can its parent's slot
                // be filled. The parent was popped earlier, so its slots exist, holding -1 until a
                // child is found.
                if (at.parent >= 0) (at.front ? fronts : backs)[static_cast<size_t>(at.parent)] = number;
                POLYGON *splitter = at.node->splitter;
                const VECTOR &n = splitter->normal;
                const VECTOR &p = splitter->vertices->position;
                // The last number makes the plane pass through the splitter's first corner: normal
                // (0, 0, 1) with that corner at z = 2 gives 0, 0, 1, -2.
                planes.insert(planes.end(), {n.x, n.y, n.z, -(n.x * p.x + n.y * p.y + n.z * p.z)});
                fronts.push_back(-1);
                backs.push_back(-1);
                faces.push_back(splitter->index);
                depths.push_back(at.depth);
                // Back goes on the stack before front, so front is popped first and its whole
                // subtree is numbered before the back one. A root with two leaves gives front 1,
                // -1, -1, back 2, -1, -1 and depth 0, 1, 1.
                if (at.node->back != nullptr) pending.push_back({at.node->back, number, false, at.depth + 1});
                if (at.node->front != nullptr) pending.push_back({at.node->front, number, true, at.depth + 1});
            }
            // All that the result needs is in the vectors by now, so nothing returned to Python
            // points into the tree.
            DLL_BSPTREE_destroy(tree);
        },
        true, std::move(progress));
    const auto k = static_cast<py::ssize_t>(faces.size());
    Tree tree;
    tree.plane = owned_array(std::move(planes), {k, 4});
    tree.front = owned_array(std::move(fronts), {k});
    tree.back = owned_array(std::move(backs), {k});
    tree.face = owned_array(std::move(faces), {k});
    tree.depth = owned_array(std::move(depths), {k});
    tree.mesh = std::move(self);
    return tree;
}

// Three numbers from a number or a sequence of three.
void three_numbers(const py::object &value, const char *name, double out[3])
{
    // One number is used for all three axes. It is not tested for being finite here; grid passes
    // each of the three through checked_number.
    if (py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value)) {
        out[0] = out[1] = out[2] = value.cast<double>();
        return;
    }
    // Any shape with three elements will do. It is reshaped to one row so that real_array can
    // apply its tests of type and finiteness.
    py::array array = py::array::ensure(value);
    if (!array || array.size() != 3) throw py::value_error(std::string(name) + " must be a number or three numbers");
    auto given = real_array(array.attr("reshape")(1, 3), name, 3);
    for (int i = 0; i < 3; ++i) out[i] = given.data()[i];
}

std::vector<Cell> grid(Mesh &self, const py::object &spacing_in, const py::object &origin_in, double tolerance,
                       int32_t face_flags, py::object progress)
{
    // Enters the library twice: first to measure the mesh, then to cut it. The cell count is
    // judged in between, where an exception can be raised and the mesh and its cached arrays are
    // still untouched.
    double spacing[3];
    double origin[3] = {0.0, 0.0, 0.0};
    three_numbers(spacing_in, "spacing", spacing);
    for (double s : spacing) checked_number(s, "spacing", 0.0, true);
    three_numbers(origin_in, "origin", origin);
    // With negative infinity as the limit, any finite number passes, so this tests just for NaN
    // and infinities.
    for (double o : origin) checked_number(o, "origin", -HUGE_VAL, true);
    checked_number(tolerance, "tolerance", 0.0, false);
    if (face_flags < 0 || face_flags > 0x3f) throw py::value_error("face_flags must be from 0 to 63");
    // Kept in floating point, where a huge product stays huge instead of wrapping around. Along
    // each axis it counts the whole steps plus 2: an extent of 10 with a step of 2.5 counts 6, and
    // a cube of that size 216.
    double estimate = 1.0;
    self.call("measuring the mesh", [&](Scene &scene) {
        VECTOR low, high;
        DLL_VECTOR_initialize(&low, 0.0, 0.0, 0.0);
        DLL_VECTOR_initialize(&high, 0.0, 0.0, 0.0);
        DLL_MESH_get_bounding_box(scene.mesh, &low, &high);
        const double lows[] = {low.x, low.y, low.z}, highs[] = {high.x, high.y, high.z};
        for (int i = 0; i < 3; ++i) estimate *= std::floor((highs[i] - lows[i]) / spacing[i]) + 2.0;
    });
    if (estimate > TOOL_MOST_GRID_CELLS)
        throw py::value_error("the spacing gives more than " + std::to_string(static_cast<long>(TOOL_MOST_GRID_CELLS)) +
                              " cells");
    // A plain copy of one cell, which can be filled without the interpreter's lock; the arrays are
    // made from it after the call.
    struct Found {
        VECTOR min, max;
        std::vector<int64_t> faces;
    };
    std::vector<Found> found;
    self.call(
        "the grid",
        [&](Scene &scene) {
            MESH *mesh = scene.mesh;
            VECTOR at, step;
            DLL_VECTOR_initialize(&at, origin[0], origin[1], origin[2]);
            DLL_VECTOR_initialize(&step, spacing[0], spacing[1], spacing[2]);
            // Faces are cut along the grid planes first, so the sorting that follows works on
            // pieces already divided at the cell borders. Both calls get the same origin, step and
            // tolerance.
            DLL_MESH_partition_with_3D_grid(mesh, &at, &step, tolerance);
            DLLIST *cells = DLL_MESH_subdivide_using_3D_grid(mesh, &at, &step, face_flags, tolerance);
            // Has to wait until the cutting is over, since that changes the mesh's faces, and must
            // precede the loop that reads polygon->index for each cell.
            number_faces(mesh);
            std::vector<CELL *> listed;
            for (DLLIST *node = cells; node != nullptr; node = node->next)
                listed.push_back(static_cast<CELL *>(node->entry));
            // The list holds the last cell made first; the cells are given in the
            // order they were made, x outermost and z innermost.
            for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
                CELL *cell = *it;
                Found f{cell->min, cell->max, {}};
                for (POLYGON *polygon : source_order(cell->mesh)) f.faces.push_back(polygon->index);
                found.push_back(std::move(f));
            }
            // The cells are destroyed after their boxes and face numbers have been copied, and the
            // list that held them after that.
            for (CELL *cell : listed) DLL_CELL_destroy(cell);
            DLL_DLLIST_destroy(cells);
        },
        true, std::move(progress));
    std::vector<Cell> result;
    result.reserve(found.size());
    for (Found &f : found) {
        // Taken before f.faces is moved from, which would leave no reliable size.
        const auto n = static_cast<py::ssize_t>(f.faces.size());
        result.push_back({vector3(f.min), vector3(f.max), owned_array(std::move(f.faces), {n})});
    }
    return result;
}

py::tuple unique_vertices(Mesh &self, const std::string &fields, double tolerance)
{
    // Runs as a reading call: it does not drop the cached arrays, which do not depend on the group
    // numbers left in the vertices.
    checked_number(tolerance, "tolerance", 0.0, false);
    int32_t selected = 0;
    for (char c : fields) {
        const char *letters = "xyzuv";
        const char *at = std::strchr(letters, c);
        // The zero character needs its own test because strchr finds the terminator of "xyzuv" and
        // would return a match for it.
        if (c == '\0' || at == nullptr) throw py::value_error("fields must be letters of \"xyzuv\", not " + fields);
        // The letter's place is its bit: x gives 1, y 2, z 4, so "xyz" selects 7. Repeated letters
        // change nothing. The order of the letters must agree with the library's field bits.
        selected |= 1 << (at - letters);
    }
    if (selected == 0) throw py::value_error("fields must name at least one of x, y, z, u, v");
    std::vector<double> representatives;
    std::vector<int64_t> groups;
    self.call("the unique vertex list", [&](Scene &scene) {
        MESH *mesh = scene.mesh;
        DLLIST *unique = DLL_MESH_build_unique_vertex_list(mesh, selected, tolerance);
        std::vector<VERTEX *> listed;
        for (DLLIST *node = unique; node != nullptr; node = node->next)
            listed.push_back(static_cast<VERTEX *>(node->entry));
        // Room for five numbers per group. Each representative writes the row of its own group
        // number, so the order of the list does not matter.
        representatives.resize(listed.size() * 5);
        for (VERTEX *vertex : listed) {
            double *row = &representatives[static_cast<size_t>(vertex->index) * 5];
            bool mapped = (vertex->attributes & VERTEX_ATTR_UV) != 0;
            row[0] = vertex->position.x;
            row[1] = vertex->position.y;
            row[2] = vertex->position.z;
            row[3] = mapped ? vertex->u : NAN;
            row[4] = mapped ? vertex->v : NAN;
        }
        DLL_DLLIST_destroy(unique);
        // Walks faces and rings exactly as Mesh::arrays does, so entry i of groups belongs to
        // entry i of the corners in polygons. The group numbers are in the vertices, which is why
        // the list could be destroyed already.
        for (POLYGON *polygon : source_order(mesh)) {
            output::walk_ring(polygon, [&](const VERTEX *vertex) { groups.push_back(vertex->index); });
        }
    });
    const auto n = static_cast<py::ssize_t>(representatives.size() / 5);
    const auto c = static_cast<py::ssize_t>(groups.size());
    return py::make_tuple(owned_array(std::move(representatives), {n, 5}), owned_array(std::move(groups), {c}));
}

output::Format format_named(const std::string &path, const py::object &format)
{
    // A given format wins over the path's extension. Png is a format the path may name, but it is
    // refused here because pictures are made by render.
    if (format.is_none()) {
        output::Format found = output::format_of(path);
        if (found == output::Format::Unknown || found == output::Format::Png)
            throw py::value_error("the path must end in .obj, .ply, .gltf, .glb or .3ds, or format be given: " + path);
        return found;
    }
    const std::string name = py::str(format).cast<std::string>();
    if (name == "obj") return output::Format::Obj;
    if (name == "ply") return output::Format::Ply;
    if (name == "gltf") return output::Format::Gltf;
    if (name == "glb") return output::Format::Glb;
    if (name == "3ds") return output::Format::Studio3ds;
    throw py::value_error("format must be obj, ply, gltf, glb or 3ds, not " + name);
}

// Writes finished byte strings, so it needs neither the records nor the library lock and other
// threads can use the library meanwhile. The interpreter's lock is taken back at the end of the
// block, before the error is raised.
void save(const std::vector<std::pair<std::string, std::string>> &files)
{
    std::string error;
    bool saved = false;
    {
        py::gil_scoped_release released;
        saved = tool_save_files(files, &error);
    }
    if (!saved) raise_error(error);
}

void export_mesh(Mesh &self, const py::object &path_in, const py::object &format_in)
{
    const std::string path = py::str(py::module_::import("os").attr("fspath")(path_in)).cast<std::string>();
    output::Format format = format_named(path, format_in);
    std::vector<std::pair<std::string, std::string>> files;
    // Carries the verdict out of the body, which cannot raise a Python error itself. When the
    // numbers do not fit, files stays empty and nothing is written.
    bool writable = true;
    self.call("the export", [&](Scene &held) {
        output::Scene scene = output::scene_by_object(held.mesh, held.materials);
        writable = output::writable_numbers(scene);
        if (writable) files = output::files_of(scene, path, format);
    });
    if (!writable) raise_error("a position or texture coordinate is too large for the file's single precision");
    save(files);
}

void render(Mesh &self, const py::object &path_in, std::pair<int, int> size, const std::string &view,
            const std::string &color, bool edges)
{
    const std::string path = py::str(py::module_::import("os").attr("fspath")(path_in)).cast<std::string>();
    output::RenderOptions options;
    // The size, view and colour are all settled before the library lock is taken, so a wrong
    // option costs no waiting and no drawing.
    if (size.first < 16 || size.first > 4096 || size.second < 16 || size.second > 4096)
        throw py::value_error("size must be (width, height), each from 16 to 4096");
    options.width = size.first;
    options.height = size.second;
    const std::pair<const char *, output::View> views[] = {{"iso", output::View::Iso},
                                                           {"top", output::View::Top},
                                                           {"front", output::View::Front},
                                                           {"side", output::View::Side}};
    const std::pair<const char *, output::Coloring> colorings[] = {{"material", output::Coloring::Material},
                                                                   {"object", output::Coloring::Object},
                                                                   {"polygon", output::Coloring::Polygon}};
    // The two flags tell a name that matched from an option left at its default; without them a
    // misspelt view would quietly draw the default one.
    bool known_view = false, known_color = false;
    for (const auto &[name, value] : views)
        if (view == name) options.view = value, known_view = true;
    for (const auto &[name, value] : colorings)
        if (color == name) options.coloring = value, known_color = true;
    if (!known_view) throw py::value_error("view must be iso, top, front or side, not " + view);
    if (!known_color) throw py::value_error("color must be material, object or polygon, not " + color);
    options.edges = edges;
    std::string bytes, error;
    self.call("the picture", [&](Scene &held) {
        output::Scene scene = output::scene_by_object(held.mesh, held.materials);
        bytes = output::png_file(output::render(scene, options, nullptr), &error);
    });
    // An empty picture is the sign of failure, with the reason in error. No file has been touched
    // by then.
    if (bytes.empty()) raise_error(error);
    save({{path, bytes}});
}

py::list material_records(Mesh &self)
{
    // Copies of what one material record holds, taken under the lock. The dicts are built from
    // them after the call, when Python objects may be made.
    struct Entry {
        std::string name, texture_map;
        bool has_color, has_map;
        uint8_t color[4];
    };
    std::vector<Entry> entries;
    self.call("reading the materials", [&](Scene &scene) {
        std::vector<MATERIAL *> listed;
        for (DLLIST *node = scene.materials; node != nullptr; node = node->next)
            listed.push_back(static_cast<MATERIAL *>(node->entry));
        // Walked backwards for the same reason as the faces: the list has its newest entry first.
        for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
            MATERIAL *m = *it;
            Entry e{field_text(m->name, sizeof m->name),
                    field_text(m->texture_map, sizeof m->texture_map),
                    (m->flags & MATERIAL_FLAG_COLOR) != 0,
                    (m->flags & MATERIAL_FLAG_TEXTURE_MAP) != 0,
                    {}};
            std::memcpy(e.color, m->color, 4);
            entries.push_back(e);
        }
    });
    py::list result;
    for (const Entry &e : entries) {
        py::dict d;
        d["name"] = text_of(e.name);
        // The record's first byte is handed out last, as alpha: bytes 255, 10, 20, 30 become (10,
        // 20, 30, 255).
        d["color"] = e.has_color ? py::object(py::make_tuple(e.color[1], e.color[2], e.color[3], e.color[0]))
                                 : py::object(py::none());
        d["texture_map"] = e.has_map ? py::object(text_of(e.texture_map)) : py::object(py::none());
        result.append(d);
    }
    return result;
}

} // namespace

PYBIND11_MODULE(polymesh, m)
{
    m.doc() = R"(Polygon meshes: load scene files, condition them, cut them into BSP trees
and grid cells, and hand them to numpy.

Every array a mesh gives is a copy of its records, taken when first asked
for and shared, read-only, between accesses until the mesh changes; call
.copy() on one to change it. Nothing returned points into the records.

The library's fatal errors raise polymesh.Error with the library's own
message; the mesh a failed call worked on is released and unusable after.
The library's console text goes to the logger "polymesh" (warnings as
warnings, banners and counts as information). Calls into the library are
serialised by one lock and run without the interpreter's lock, so other
threads go on meanwhile.)";

    // Static, so the exception class stays alive after initialisation; error_type borrows from it
    // and raise_error uses it in later calls.
    static py::exception<std::runtime_error> error(m, "Error");
    error_type = error.ptr();
    m.attr("__version__") = POLYMESH_VERSION;
    // Cast to int so that Python gets plain integers, which can be combined with | and passed as
    // face_flags.
    m.attr("FACE_FLAG_MIN_X") = static_cast<int>(FACE_FLAG_MIN_X);
    m.attr("FACE_FLAG_MAX_X") = static_cast<int>(FACE_FLAG_MAX_X);
    m.attr("FACE_FLAG_MIN_Y") = static_cast<int>(FACE_FLAG_MIN_Y);
    m.attr("FACE_FLAG_MAX_Y") = static_cast<int>(FACE_FLAG_MAX_Y);
    m.attr("FACE_FLAG_MIN_Z") = static_cast<int>(FACE_FLAG_MIN_Z);
    m.attr("FACE_FLAG_MAX_Z") = static_cast<int>(FACE_FLAG_MAX_Z);

    // Cell and BspTree are registered ahead of Mesh, which lets pybind11 put their Python names
    // into the signatures it writes for grid and bsp.
    py::class_<Cell>(m, "Cell", "One grid box: its corners and the faces of the mesh that meet it.")
        .def_readonly("min", &Cell::min, "The box's minimum corner (x, y, z).")
        .def_readonly("max", &Cell::max, "The box's maximum corner (x, y, z).")
        .def_readonly("faces", &Cell::faces, "Indices of the mesh's faces that meet the box, in face order.")
        .def("__repr__", [](const Cell &cell) {
            return "<polymesh.Cell min=" + py::repr(cell.min.attr("tolist")()).cast<std::string>() +
                   " max=" + py::repr(cell.max.attr("tolist")()).cast<std::string>() +
                   " faces=" + std::to_string(cell.faces.size()) + ">";
        });

    py::class_<Tree>(m, "BspTree", R"(A BSP tree over a mesh, as arrays over its nodes.

Nodes are numbered depth first, front subtree before back, the root 0.
Every node holds one face of the mesh, its splitter: faces lying in the
node's plane belong to the front side. A leaf is a node without children.)")
        .def_readonly("plane", &Tree::plane, "(k, 4) float64: a, b, c, d of each node's plane ax + by + cz + d = 0.")
        .def_readonly("front", &Tree::front, "(k,) int64: each node's front child, or -1.")
        .def_readonly("back", &Tree::back, "(k,) int64: each node's back child, or -1.")
        .def_readonly("face", &Tree::face, "(k,) int64: each node's splitter, a face index of the mesh.")
        .def_readonly("depth", &Tree::depth, "(k,) int64: each node's depth, 0 for the root.")
        .def_readonly("mesh", &Tree::mesh, "The mesh the tree was built over, which holds exactly its splitters.")
        .def_property_readonly(
            "leaves",
            [](const Tree &tree) {
                py::object numpy = py::module_::import("numpy");
                // A child number below 0 means no child, and a leaf is a node where both tests
                // hold. With front 1, -1, -1 and back 2, -1, -1 the result is 1, 2.
                py::object no_front = py::reinterpret_borrow<py::object>(tree.front).attr("__lt__")(0);
                py::object no_back = py::reinterpret_borrow<py::object>(tree.back).attr("__lt__")(0);
                return numpy.attr("flatnonzero")(no_front.attr("__and__")(no_back));
            },
            "Node numbers of the leaves; tree.face[tree.leaves] are their faces.")
        .def("__len__", [](const Tree &tree) { return tree.face.size(); })
        .def("__repr__", [](const Tree &tree) {
            // Starts at -1 so that the depth shown, deepest + 1, counts levels: 0 for a tree
            // without nodes and 1 for a root alone.
            int64_t deepest = -1;
            auto depth = tree.depth.unchecked<int64_t, 1>();
            for (py::ssize_t i = 0; i < depth.shape(0); ++i) deepest = std::max(deepest, depth(i));
            return "<polymesh.BspTree nodes=" + std::to_string(tree.face.size()) +
                   " depth=" + std::to_string(deepest + 1) + ">";
        });

    // Held by shared_ptr because bsp stores its mesh in the tree: the Python object and the tree
    // then own the same Mesh, and the records live until both are gone.
    py::class_<Mesh, std::shared_ptr<Mesh>>(m, "Mesh", R"(A polygon mesh held by the library, with its material list.

Faces (polygons) are numbered in source order: the order they were read
from the file or given to from_arrays. A face has any number of corners.)")
        .def_static("from_arrays", &from_arrays, py::arg("positions"), py::arg("polygons"), py::kw_only(),
                    py::arg("material") = py::none(), py::arg("object_name") = py::none(), py::arg("uv") = py::none(),
                    R"(A mesh built from arrays through the library's record functions.

positions: (n, 3) real numbers, finite.
polygons: an (m, k) integer array of corner indices into positions (a
  triangle array (m, 3) goes straight in), or a pair (offsets, corners) as
  Mesh.polygons gives it: face i has the corners corners[offsets[i]:offsets[i+1]],
  at least three.
material: None, one material name for every face, or one name (or None)
  per face; each distinct name becomes one material record.
object_name: None, one object name, or one per face (at most 31 bytes).
uv: None or (n, 2) texture coordinates per position.
Face normals are calculated. Bad dtypes raise TypeError, bad shapes,
indices or values that are not finite ValueError.)")
        .def_property_readonly(
            "positions", [](Mesh &self) { return self.arrays().positions; },
            R"((n, 3) float64: the distinct corner positions (exactly equal positions are one),
in order of first use by the faces.)")
        .def_property_readonly(
            "polygons", [](Mesh &self) { return py::make_tuple(self.arrays().offsets, self.arrays().corners); },
            R"((offsets, corners), int64: face i has the corners corners[offsets[i]:offsets[i+1]],
indices into positions, in ring order.)")
        .def_property_readonly(
            "material", [](Mesh &self) { return self.arrays().material; },
            "(m,) int32: each face's index into material_names, or -1 for none.")
        .def_property_readonly(
            "material_names",
            [](Mesh &self) {
                // Builds a new list at each access, so changing it in Python does not reach the
                // cached names.
                py::list names;
                for (const std::string &name : self.arrays().material_names) names.append(text_of(name));
                return names;
            },
            "The names of the materials the faces use, as material indexes them.")
        .def_property_readonly("materials", &material_records,
                               "The mesh's material list in file order: dicts of name, color (r, g, b, a) or None, "
                               "texture_map or None.")
        .def_property_readonly(
            "object_name",
            [](Mesh &self) {
                const Arrays &a = self.arrays();
                py::list names;
                for (const std::string &name : a.object_names) names.append(text_of(name));
                // Each distinct name is decoded once, and faces of the same object then share one
                // Python string instead of decoding it again per face.
                py::list result(a.object_of.size());
                for (size_t i = 0; i < a.object_of.size(); ++i) result[i] = names[static_cast<size_t>(a.object_of[i])];
                return result;
            },
            "Each face's source object name (\"\" where it has none), as a list.")
        .def_property_readonly(
            "normal", [](Mesh &self) { return self.arrays().normal; },
            "(m, 3) float64: each face's unit normal (zero where none could be calculated).")
        .def_property_readonly(
            "uv",
            [](Mesh &self) -> py::object {
                const Arrays &a = self.arrays();
                // Tested before uv is used, since the array was not filled in for a mesh without
                // texture coordinates.
                if (!a.has_uv) return py::none();
                return a.uv;
            },
            R"((c, 2) float64 texture coordinates per corner, in the order of polygons' corners,
NaN at corners without; None when no corner has any.)")
        .def(
            "__len__", [](Mesh &self) { return self.face_count(); }, "The number of faces.")
        .def_readonly("source", &Mesh::source, "The file the mesh was read from, or \"arrays\".")
        .def("condition", &condition, py::kw_only(), py::arg("sides") = 8, py::arg("angle") = 0.5,
             py::arg("distance") = 1e-6, py::arg("corner_rule") = 0, py::arg("progress") = py::none(),
             R"(Conditions the mesh in place for rendering, the pipeline of the tool's condition
command: normals, linking shared edges, unlinking non-coplanar faces,
different materials and texture seams, removing repeated corners and
straight-edge corners, merging linked faces into convex polygons, and
splitting polygons of more than `sides` sides.

sides: most sides a polygon keeps, 3 to 1000000.
angle: corners this close to straight (degrees, 0 to 90) count as straight.
distance: positions this close per coordinate are one point (at least 0).
corner_rule: 0 keeps straight corners in merged polygons, 2 lets them block a merge.
progress: None or a callable progress(done, total) told as the steps run.
Returns [(step, faces before, faces after), ...].)")
        .def("bsp", &bsp, py::kw_only(), py::arg("rule") = "best", py::arg("tolerance") = 1e-6,
             py::arg("progress") = py::none(),
             R"(Builds a BSP tree over the mesh and returns it as a BspTree.

The mesh is rebuilt in place so that it holds exactly the tree's splitters
(faces straddling a plane are cut). rule: "best" for the splitter the
library picks (the middle candidate), or an int index: at every level the
face at position index mod n of that level's list. tolerance: distance
within which a corner lies in a plane. Normals must be calculated (load and
from_arrays do).)")
        .def("grid", &grid, py::arg("spacing"), py::kw_only(), py::arg("origin") = py::make_tuple(0.0, 0.0, 0.0),
             py::arg("tolerance") = 1e-6, py::arg("face_flags") = static_cast<int>(TOOL_GRID_FACE_FLAGS),
             py::arg("progress") = py::none(),
             R"(Cuts the mesh in place by the grid planes and sorts the faces into grid cells.

spacing: the grid's step, greater than 0: one number or (sx, sy, sz).
origin: a point the grid planes pass through.
face_flags: FACE_FLAG_* bits of the box faces that count as inside; the
default, the three minimum faces, gives a face lying in a grid plane to
the cell above it only.
Returns a list of Cell, one per grid box over the bounding box (x
outermost, z innermost), each with its min, max and faces (indices into
the cut mesh). More than 1,000,000 cells are refused with ValueError.)")
        .def("unique_vertices", &unique_vertices, py::kw_only(), py::arg("fields") = "xyz", py::arg("tolerance") = 0.0,
             R"(Groups the corners that agree in the fields ("xyz", "xyzuv", ...) within
tolerance per field, as the library's unique vertex list does.
Returns (vertices, groups): vertices (g, 5) float64 rows x, y, z, u, v of
each group's representative (u, v NaN without texture coordinates), and
groups (c,) int64, each corner's group, corners in the order of polygons.)")
        .def("export", &export_mesh, py::arg("path"), py::kw_only(), py::arg("format") = py::none(),
             R"(Writes the mesh, one group per source object, as the tool's export does:
OBJ (with its .mtl beside it), binary PLY, glTF 2.0 (.gltf, .glb) or 3DS.
format: "obj", "ply", "gltf", "glb" or "3ds"; None takes it from the path's
extension. All files are written or none.)")
        .def("render", &render, py::arg("path"), py::kw_only(), py::arg("size") = std::make_pair(640, 480),
             py::arg("view") = "iso", py::arg("color") = "material", py::arg("edges") = false,
             R"(Draws the mesh into a PNG picture, as the tool's render does.

size: (width, height), each 16 to 4096. view: "iso", "top", "front" or
"side". color: "material", "object" or "polygon". edges: draw the edges.)");

    m.def("load", &load, py::arg("path"), py::arg("materials") = py::none(),
          R"(Reads a scene file (3DS or ASC, told by its content) into a Mesh, through the
same scene code as the polymesh tool, and calculates its face normals.

The name "demo" gives the tool's demo scene of four overlapping boxes.
materials: None, or a material library (.mli) whose entries complete the
scene's materials of the same names.
A file that cannot be read or is no scene raises polymesh.Error with the
tool's message; a file the library refuses raises polymesh.Error with the
library's message.)");
}
