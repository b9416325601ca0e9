# The dashboard's files as zlhub serves them.
zl_add_gtest(dashboard_files_test SOURCES DashboardFilesTest.cpp LIBS zlhub_dashboard)
