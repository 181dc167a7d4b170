target_include_directories(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(${BENCH_TARGET} PRIVATE SourceIngestion PkgConfig::exiv2)
