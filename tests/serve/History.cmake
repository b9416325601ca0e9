# The service's sensor history ring and its renderings (tools/zlhub/serve/SensorHistory.h,
# HistoryReport.h).
zl_add_gtest(serve_history_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SensorHistoryTest.cpp
    LIBS zlhub_history zlhub_parts zlhub)
