// Output files written beside their final names and renamed into place
// together.
#include "frame/files.h"

#include "frame/platform.h"

namespace {

// One output on its way: its temporary and, once set aside, its old file.
struct Placing {
    std::string temporary;
    std::string aside;
    bool placed = false;
};

// Takes back whatever the files' placing has done and removes what it made.
void undo(const ToolFiles &files, std::vector<Placing> *placing)
{
    for (size_t i = placing->size(); i-- > 0;) {
        Placing &file = (*placing)[i];
        std::string why;
        if (file.placed) {
            if (file.aside.empty())
                tool_platform::remove_file(files[i].first);
            else if (tool_platform::replace_path(file.aside, files[i].first, &why))
                file.aside.clear();
        } else if (!file.aside.empty() && tool_platform::replace_path(file.aside, files[i].first, &why)) {
            file.aside.clear();
        }
        if (!file.temporary.empty()) tool_platform::remove_file(file.temporary);
        tool_platform::unregister_file(file.temporary);
    }
}

std::string cannot(const std::string &path, const std::string &why)
{
    return "cannot write " + path + ": " + why;
}

} // namespace

namespace {

bool save(const ToolFiles &files, unsigned threads, std::vector<Placing> &placing, bool *held, std::string *error)
{
    placing.reserve(files.size());
    std::string why;
    for (const auto &[path, bytes] : files) {
        tool_platform::PathKind kind = tool_platform::path_kind(path);
        if (kind == tool_platform::PathKind::link) {
            *error = cannot(path, "it is a symbolic link (name the file it points to, or remove the link)");
            undo(files, &placing);
            return false;
        }
        placing.emplace_back();
        if (!tool_platform::write_new_file(path, bytes, &placing.back().temporary, &why, threads)) {
            *error = cannot(path, why);
            undo(files, &placing);
            return false;
        }
    }

    // From here on an interrupt waits: the outputs change together.
    tool_platform::hold_signals();
    *held = true;
    bool ok = true;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        const std::string &path = files[i].first;
        Placing &file = placing[i];
        // An old file is kept aside until every output is in place; a
        // folder or anything else of the name makes the rename fail.
        if (tool_platform::path_kind(path) == tool_platform::PathKind::file) {
            std::string reserved;
            if (!tool_platform::write_new_file(path, std::string(), &reserved, &why) ||
                !tool_platform::replace_path(path, reserved, &why)) {
                if (!reserved.empty()) tool_platform::remove_file(reserved);
                tool_platform::unregister_file(reserved);
                ok = false;
                break;
            }
            tool_platform::unregister_file(reserved);
            file.aside = reserved;
        }
        if (!tool_platform::replace_path(file.temporary, path, &why)) {
            ok = false;
            break;
        }
        tool_platform::unregister_file(file.temporary);
        file.temporary.clear();
        file.placed = true;
    }
    if (!ok) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (!placing[i].placed) {
                *error = cannot(files[i].first, why);
                break;
            }
        }
        undo(files, &placing);
    } else {
        for (Placing &file : placing)
            if (!file.aside.empty()) tool_platform::remove_file(file.aside);
    }
    return ok;
}

} // namespace

bool tool_save_files(const ToolFiles &files, std::string *error, unsigned threads)
{
    std::vector<Placing> placing;
    bool held = false;
    bool ok = false;
    try {
        ok = save(files, threads, placing, &held, error);
    } catch (...) {
        // Memory ran out on the way: nothing of this call stays.
        undo(files, &placing);
        if (held) tool_platform::release_signals();
        throw;
    }
    if (held) tool_platform::release_signals();
    return ok;
}
