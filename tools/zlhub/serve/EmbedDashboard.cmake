# cmake -DOUTPUT=file.cpp -DFILES="ROUTE=PATH|ROUTE=PATH|..." -P EmbedDashboard.cmake
# Writes the dashboard's files as C++ arrays behind zlhub::serve::dashboardFiles(), each with the
# route it is served at and its Content-Type (from its name's extension).
string(REPLACE "|" ";" entries "${FILES}")
set(arrays "")
set(rows "")
set(n 0)
foreach(entry IN LISTS entries)
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} route)
    math(EXPR from "${at} + 1")
    string(SUBSTRING "${entry}" ${from} -1 path)
    get_filename_component(ext ${path} LAST_EXT)
    if(ext STREQUAL ".html")
        set(type "text/html; charset=utf-8")
    elseif(ext STREQUAL ".js")
        set(type "text/javascript; charset=utf-8")
    elseif(ext STREQUAL ".css")
        set(type "text/css; charset=utf-8")
    else()
        set(type "text/plain; charset=utf-8")
    endif()
    file(READ ${path} hex HEX)
    string(LENGTH "${hex}" length)
    math(EXPR size "${length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REPEAT "0x..," 16 row)
    string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
    string(APPEND arrays "const unsigned char kFile${n}[] = {\n${bytes}\n0};\n\n")
    string(APPEND rows "    {\"${route}\", \"${type}\", {reinterpret_cast<const char *>(kFile${n}), ${size}}},\n")
    math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from tools/zlhub/serve/dashboard and the npm package uplot at build time; do not edit.
#include \"tools/zlhub/serve/DashboardFiles.h\"

namespace zlhub::serve {

namespace {

${arrays}const DashboardFile kFiles[] = {
${rows}};

} // namespace

std::span<const DashboardFile> dashboardFiles()
{
    return kFiles;
}

} // namespace zlhub::serve
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
