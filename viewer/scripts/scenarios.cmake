# Scenario records and files, the recorder's table and writer, and the playback step: portable,
# tested natively. Included from this folder's CMakeLists.txt.
add_library(orv_scenarios STATIC
    ${CMAKE_CURRENT_LIST_DIR}/scenario_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scenario_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recorder.cpp)
target_link_libraries(orv_scenarios PUBLIC orv_link)
target_include_directories(orv_scenarios PUBLIC ${PROJECT_SOURCE_DIR})
orv_warnings(orv_scenarios)

if(ORV_BUILD_TESTS)
    orv_add_test(orv_scenarios_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/scenario_record_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/tests/scenario_store_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/tests/recorder_test.cpp
        LIBS orv_scenarios)
endif()
