target_link_libraries(${BENCH_TARGET} PRIVATE PkgConfig::vips_cpp PkgConfig::exiv2)
target_compile_definitions(${BENCH_TARGET} PRIVATE QUILLO_EXECUTABLE="$<TARGET_FILE:quillo>")
add_dependencies(${BENCH_TARGET} quillo)
