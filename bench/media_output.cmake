target_link_libraries(${BENCH_TARGET} PRIVATE CoreMediaIO PkgConfig::libavformat PkgConfig::libavcodec PkgConfig::libavutil
                      PkgConfig::libswscale PkgConfig::libswresample)
target_include_directories(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR})
