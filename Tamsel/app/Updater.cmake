# The program's update check ("Check for Updates…"), a library of its own until the program
# takes it in. Included from the top-level CMakeLists.txt.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network)

add_library(TamselUpdater STATIC ${CMAKE_CURRENT_LIST_DIR}/Updater.cpp ${CMAKE_CURRENT_LIST_DIR}/Updater.h)
set_target_properties(TamselUpdater PROPERTIES AUTOMOC ON)
target_include_directories(TamselUpdater PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TamselUpdater PUBLIC UpdateBannerController UpdateKit Qt6::Widgets)

if(MORVANE_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(TamselUpdaterTests ${CMAKE_CURRENT_LIST_DIR}/tests/UpdaterTests.cpp)
  set_target_properties(TamselUpdaterTests PROPERTIES AUTOMOC ON)
  target_link_libraries(TamselUpdaterTests PRIVATE TamselUpdater UpdateKitTesting Qt6::Test Qt6::DBus GTest::gtest)
  gtest_discover_tests(TamselUpdaterTests DISCOVERY_TIMEOUT 60)
  morvane_test_environment(TamselUpdaterTests_TESTS QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
    LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan-qt-network.supp)
endif()
