# speaker: the cost of the emulated timer's sound and of a command's path.
add_executable(speaker_bench ${CMAKE_CURRENT_SOURCE_DIR}/speaker_model.cpp)
target_link_libraries(speaker_bench PRIVATE speaker_recorder speaker_backends plugframe
  benchmark::benchmark)
