# The dashboard's files as zlhub serves them.
zl_add_gtest(dashboard_files_test SOURCES DashboardFilesTest.cpp LIBS zlhub_dashboard)

# GET /api/fans's document.
zl_add_gtest(fan_report_test SOURCES FanReportTest.cpp LIBS zlhub_fan_report zlhub_parts zlhub zlio)

# The dashboard in headless Chromium, loaded from a running `zlhub serve` (dashboard-browser.mjs says
# what it checks). Its screenshot is kept as tests/serve/dashboard.png in the build tree.
find_program(ZL_NODE node REQUIRED)
add_test(NAME serve.dashboard_browser
         COMMAND ${ZL_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/dashboard-browser.mjs $<TARGET_FILE:zlhub_tool>
                 $<TARGET_FILE:zlboard> ${CMAKE_SOURCE_DIR}/sim/profiles/default.json
                 ${CMAKE_CURRENT_BINARY_DIR}/dashboard.png)
set_tests_properties(serve.dashboard_browser PROPERTIES LABELS browser TIMEOUT 180)

# GET /api/fans and the dashboard's files over loopback from a running `zlhub serve`.
add_test(NAME serve.fans_api
         COMMAND ${ZL_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/fans-api.mjs $<TARGET_FILE:zlhub_tool> $<TARGET_FILE:zlboard>
                 ${CMAKE_SOURCE_DIR}/sim/profiles/default.json)
set_tests_properties(serve.fans_api PROPERTIES LABELS api TIMEOUT 120)
