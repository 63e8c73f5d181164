# midi: timing of notes and songs on the real clock.
add_executable(midi_timing_bench ${CMAKE_CURRENT_SOURCE_DIR}/midi_timing_bench.cpp)
find_package(Threads REQUIRED)
target_link_libraries(midi_timing_bench PRIVATE midi_recorder plugframe benchmark::benchmark
  Threads::Threads)
target_compile_options(midi_timing_bench PRIVATE -fno-exceptions -fno-rtti)
