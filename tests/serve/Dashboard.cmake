# The dashboard's files as zlhub serves them.
zl_add_gtest(dashboard_files_test SOURCES DashboardFilesTest.cpp LIBS zlhub_dashboard)

# GET /api/fans's document.
zl_add_gtest(fan_report_test SOURCES FanReportTest.cpp LIBS zlhub_fan_report zlhub_parts zlhub zlio)
