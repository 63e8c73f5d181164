# CommandProc dispatch through a real command handler (netc, recorder backend).
add_executable(netc_bench ${CMAKE_CURRENT_SOURCE_DIR}/netc_bench.cpp)
target_link_libraries(netc_bench PRIVATE netc_recorder plugframe_eh benchmark::benchmark)
