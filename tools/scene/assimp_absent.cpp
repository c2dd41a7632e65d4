// Built without assimp, the tool reads no other formats.
#include "scene/assimp_reader.h"

OtherFormatRead tool_read_other_format(const char *, const char *, Scene *, std::string *)
{
    return OtherFormatRead::unrecognised;
}

std::string tool_other_formats()
{
    return std::string();
}
