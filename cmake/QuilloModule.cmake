# quillo_module(<Name> [DEPS targets...] [PKG pkg-config-modules...])
#
# One module folder is one static library named like the module. Sources are
# every .cpp under the folder except tests/; tests are every .cpp under
# tests/, built into <Name>Tests and registered with ctest.
find_package(PkgConfig REQUIRED)

function(quillo_module name)
  cmake_parse_arguments(QM "" "" "DEPS;PKG;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER _srcs EXCLUDE REGEX "/tests/")
  foreach(_ex IN LISTS QM_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "${_ex}")
  endforeach()
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    set(_scope PUBLIC)
  else()
    # Headers only so far.
    add_library(${name} INTERFACE)
    set(_scope INTERFACE)
  endif()
  target_include_directories(${name} ${_scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${_scope} ${QM_DEPS})
  foreach(_pkg IN LISTS QM_PKG)
    string(MAKE_C_IDENTIFIER "${_pkg}" _id)
    if(NOT TARGET PkgConfig::${_id})
      pkg_check_modules(${_id} REQUIRED IMPORTED_TARGET GLOBAL ${_pkg})
    endif()
    target_link_libraries(${name} ${_scope} PkgConfig::${_id})
  endforeach()

  if(QUILLO_BUILD_TESTS)
    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(_tests)
      add_executable(${name}Tests ${_tests})
      target_compile_options(${name}Tests PRIVATE -Wall -Wextra)
      target_link_libraries(${name}Tests PRIVATE ${name} ${QM_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      gtest_discover_tests(${name}Tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLO_TEST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
    endif()
  endif()
endfunction()
