# The dashboard page built into zlhub: the chart library uPlot installed with `npm ci` from the pinned
# lock file into the build tree, then the page's files and uPlot's script and style embedded as one
# generated source (zlhub_dashboard, which the service links). npm is needed at build time only.
set(ZL_DASHBOARD_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/serve/dashboard)
set(ZL_DASHBOARD_NPM_DIR ${CMAKE_CURRENT_BINARY_DIR}/dashboard-npm)
set(ZL_DASHBOARD_NPM_STAMP ${ZL_DASHBOARD_NPM_DIR}/npm-ci.stamp)
set(ZL_DASHBOARD_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/DashboardFilesData.cpp)
find_program(ZL_NPM npm)
if(NOT ZL_NPM)
    message(FATAL_ERROR "zlhub's dashboard needs npm at build time to install its chart library uPlot "
                        "(./zl setup installs node and npm)")
endif()

add_custom_command(OUTPUT ${ZL_DASHBOARD_NPM_STAMP}
    COMMAND ${CMAKE_COMMAND} -DNPM=${ZL_NPM} -DSOURCE=${ZL_DASHBOARD_SOURCE} -DBINARY=${ZL_DASHBOARD_NPM_DIR}
            -DSTAMP=${ZL_DASHBOARD_NPM_STAMP} -P ${CMAKE_CURRENT_SOURCE_DIR}/serve/NpmInstall.cmake
    DEPENDS ${ZL_DASHBOARD_SOURCE}/package.json ${ZL_DASHBOARD_SOURCE}/package-lock.json serve/NpmInstall.cmake
    COMMENT "Installing the dashboard's chart library (npm ci)"
    VERBATIM)

set(uplot ${ZL_DASHBOARD_NPM_DIR}/node_modules/uplot/dist)
set(ZL_DASHBOARD_FILES
    "/=${ZL_DASHBOARD_SOURCE}/index.html"
    "/static/app.js=${ZL_DASHBOARD_SOURCE}/app.js"
    "/static/style.css=${ZL_DASHBOARD_SOURCE}/style.css"
    "/static/uPlot.iife.min.js=${uplot}/uPlot.iife.min.js"
    "/static/uPlot.min.css=${uplot}/uPlot.min.css")
string(REPLACE ";" "|" files "${ZL_DASHBOARD_FILES}")
add_custom_command(OUTPUT ${ZL_DASHBOARD_GENERATED}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ZL_DASHBOARD_GENERATED} "-DFILES=${files}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/serve/EmbedDashboard.cmake
    DEPENDS ${ZL_DASHBOARD_NPM_STAMP} ${ZL_DASHBOARD_SOURCE}/index.html ${ZL_DASHBOARD_SOURCE}/app.js
            ${ZL_DASHBOARD_SOURCE}/style.css serve/EmbedDashboard.cmake
    COMMENT "Embedding the dashboard page"
    VERBATIM)

add_library(zlhub_dashboard OBJECT serve/DashboardFiles.cpp ${ZL_DASHBOARD_GENERATED})
target_link_libraries(zlhub_dashboard PUBLIC zl_hosted)

# GET /api/fans: the fan headers with their items' settings and readings and the board's curves.
add_library(zlhub_fan_report OBJECT serve/FanReport.cpp serve/FanCurves.cpp)
target_link_libraries(zlhub_fan_report PUBLIC zl_hosted zlhub_parts zlio)

# The dashboard's routes on the service, replacing the service's empty hook.
target_sources(zlhub_tool PRIVATE serve/DashboardRoutes.cpp)
target_link_libraries(zlhub_tool PRIVATE zlhub_dashboard zlhub_fan_report)
set_source_files_properties(serve/DashboardRoutes.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
