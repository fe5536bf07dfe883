find_package(Threads REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets WebSockets Network Sql Test)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs videoio)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
include(GoogleTest)

# OpenCV's and Qt's headers are included as system headers so -Wall -Wextra
# speaks only of our code.
add_library(qmr_opencv INTERFACE)
target_include_directories(qmr_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(qmr_opencv INTERFACE ${OpenCV_LIBS})

# Every library folder under src/ is one target; sources are picked up by glob
# so adding a file needs no edit here. PUBLIC lists what the folder's headers
# include, PRIVATE what only its sources use; the layers test reads these lists
# as the folder's allowed includes. DEPS is the older spelling of PUBLIC.
function(qmr_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;DEPS" ${ARGN})
  list(APPEND ARG_PUBLIC ${ARG_DEPS})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  qmr_warnings(${name})
endfunction()

# One GoogleTest executable per test folder; each test is registered with CTest.
# SCREENS marks the programs of windows, panels and dialogs: in them an HTTP
# request made on the UI thread fails the test.
function(qmr_test_suite name)
  cmake_parse_arguments(ARG "SCREENS" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  if(ARG_SCREENS)
    list(APPEND srcs ${PROJECT_SOURCE_DIR}/tests/support/screens/NoHttpOnUiThread.cpp)
    list(APPEND ARG_DEPS qmr_net)
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qmr_test_support GTest::gtest GTest::gmock)
  qmr_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120 LABELS ${name})
endfunction()
