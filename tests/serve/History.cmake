# The service's sensor history ring and its renderings (tools/zlhub/serve/SensorHistory.h,
# HistoryReport.h).
zl_add_gtest(serve_history_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SensorHistoryTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AllocationCounter.cpp
    LIBS zlhub_history zlhub_parts zlhub)

# A day of sampling rounds through the real plug-in on the simulated board, on its clock.
zl_add_gtest(serve_history_day_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/HistoryDayTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AllocationCounter.cpp
    ${CMAKE_SOURCE_DIR}/tools/zlhub/PluginLoader.cpp
    ${CMAKE_SOURCE_DIR}/tools/zlhub/PluginLoaderLinux.cpp
    ${CMAKE_SOURCE_DIR}/tools/zlboard/SensorReadings.cpp
    LIBS zlhub_history zlhub_parts zl_tool_board zl_files zlio zlhub kernel32 ${CMAKE_DL_LIBS})
target_link_options(serve_history_day_test PRIVATE -Wl,--no-as-needed)
add_dependencies(serve_history_day_test zlbios32)
target_compile_definitions(serve_history_day_test PRIVATE ZLHUB_PLUGIN="$<TARGET_FILE:zlbios32>")

# A day of zlhub serve on its virtual clock as a process, a reading changed by zlboard meanwhile.
zl_add_gtest(serve_day_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServeDayTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ServeProcess.cpp
    LIBS zl_tool_process PkgConfig::ZL_HTTPLIB)
add_dependencies(serve_day_test zlhub_tool zlbios32 zlboard)
target_compile_definitions(serve_day_test PRIVATE
    ZLHUB_PROGRAM="$<TARGET_FILE:zlhub_tool>"
    ZLHUB_PLUGIN="$<TARGET_FILE:zlbios32>"
    ZLBOARD_PROGRAM="$<TARGET_FILE:zlboard>"
    ZLHUB_BOARD_PROFILE="${CMAKE_SOURCE_DIR}/sim/profiles/default.json")
