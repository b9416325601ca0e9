# The service's sampling rounds and sensor history (tools/zlhub/serve): one object library, linked
# into zlhub and its tests.
add_library(zlhub_history OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/SamplingRound.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SensorHistory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HistoryReport.cpp)
target_link_libraries(zlhub_history PUBLIC zlhub_parts)
