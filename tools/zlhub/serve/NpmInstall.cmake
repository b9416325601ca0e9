# cmake -DNPM=npm -DSOURCE=dir -DBINARY=dir -DSTAMP=file -P NpmInstall.cmake
# Installs the dashboard's chart library into BINARY with `npm ci` from SOURCE's package.json and
# package-lock.json: the lock file pins the package and its integrity, so the build takes exactly that
# tarball (from npm's cache when it has it, else the registry) or fails. A page without its chart
# library is never built: any failure stops the build with a message saying what is missing.
file(MAKE_DIRECTORY ${BINARY})
foreach(name package.json package-lock.json)
    file(COPY_FILE ${SOURCE}/${name} ${BINARY}/${name} ONLY_IF_DIFFERENT)
endforeach()
execute_process(COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund --prefer-offline
                WORKING_DIRECTORY ${BINARY} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "zlhub's dashboard: `npm ci` failed (${result}) in ${BINARY}: the page's chart "
                        "library uPlot could not be installed from the npm registry or npm's cache, so "
                        "the dashboard cannot be built. ./zl setup installs node and npm.")
endif()
set(manifest ${BINARY}/node_modules/uplot/package.json)
if(NOT EXISTS ${manifest})
    message(FATAL_ERROR "zlhub's dashboard: `npm ci` left no ${manifest}")
endif()
file(READ ${manifest} text)
string(JSON version GET "${text}" version)
file(READ ${SOURCE}/package.json text)
string(JSON pinned GET "${text}" dependencies uplot)
if(NOT version STREQUAL pinned)
    message(FATAL_ERROR "zlhub's dashboard: npm installed uplot ${version}, package.json pins ${pinned}")
endif()
file(TOUCH ${STAMP})
