# quillo_module(<Name> [DEPS targets...] [PRIVATE_DEPS targets...]
#               [PKG pkg-config-modules...] [PUBLIC_PKG pkg-config-modules...]
#               [TEST_DEPS targets...] [EXCLUDE regex...] [DIR folder]
#               [SOURCES folders-or-files...])
#
# One module folder is one static library named like the module. Sources are
# every .cpp under the folder except tests/; tests are every .cpp under
# tests/, built into <Name>Tests and registered with ctest.
#
# A folder can hold several targets: each lighter one names its SOURCES
# (folders below DIR, taken whole, or single .cpp files) and is declared
# first; its tests are the .cpp files under <folder>/tests/, in <Name>Tests.
# A later quillo_module without SOURCES in the same folder takes every source
# the others did not claim.
#
# DEPS are the targets the module's headers build on and are linked PUBLIC.
# PRIVATE_DEPS and PKG are used by the sources only and are linked PRIVATE, so
# their include paths and flags stay out of every module that includes ours;
# a pkg-config package goes in PUBLIC_PKG only when a public header includes
# its headers. DIR is the folder when it is not the current one.
find_package(PkgConfig REQUIRED)

function(quillo_pkg_target out pkg)
  string(MAKE_C_IDENTIFIER "${pkg}" _id)
  if(NOT TARGET PkgConfig::${_id})
    pkg_check_modules(${_id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
  endif()
  set(${out} PkgConfig::${_id} PARENT_SCOPE)
endfunction()

function(quillo_tests name)
  cmake_parse_arguments(QT "" "" "DIRS;LINK" ${ARGN})
  if(NOT QUILLO_BUILD_TESTS)
    return()
  endif()
  set(_tests)
  foreach(_dir IN LISTS QT_DIRS)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${_dir}/tests/*.cpp)
    list(APPEND _tests ${_found})
  endforeach()
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE ${QT_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               # A second variable in ENVIRONMENT would be split off as a property name.
               ENVIRONMENT_MODIFICATION "QUILLO_TEST_FIXTURES=set:${PROJECT_SOURCE_DIR}/tests/fixtures")
endfunction()

function(quillo_module name)
  cmake_parse_arguments(QM "" "DIR" "DEPS;PRIVATE_DEPS;PKG;PUBLIC_PKG;TEST_DEPS;EXCLUDE;SOURCES" ${ARGN})
  if(NOT QM_DIR)
    set(QM_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(_srcs)
  set(_test_dirs)
  if(QM_SOURCES)
    foreach(_part IN LISTS QM_SOURCES)
      if(IS_DIRECTORY ${QM_DIR}/${_part})
        file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${QM_DIR}/${_part}/*.cpp ${QM_DIR}/${_part}/*.c)
        list(APPEND _srcs ${_found})
        list(APPEND _test_dirs ${QM_DIR}/${_part})
      elseif(EXISTS ${QM_DIR}/${_part})
        list(APPEND _srcs ${QM_DIR}/${_part})
      else()
        message(FATAL_ERROR "${name}: no ${_part} in ${QM_DIR}")
      endif()
    endforeach()
  else()
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${QM_DIR}/*.cpp ${QM_DIR}/*.c)
    get_property(_claimed DIRECTORY PROPERTY QUILLO_CLAIMED_SOURCES)
    if(_claimed)
      list(REMOVE_ITEM _srcs ${_claimed})
    endif()
    set(_test_dirs ${QM_DIR})
  endif()
  list(FILTER _srcs EXCLUDE REGEX "/tests/")
  foreach(_ex IN LISTS QM_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "${_ex}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY QUILLO_CLAIMED_SOURCES ${_srcs})
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    set(_public PUBLIC)
    set(_private PRIVATE)
  else()
    # Headers only so far: whatever they use, their includers use.
    add_library(${name} INTERFACE)
    set(_public INTERFACE)
    set(_private INTERFACE)
  endif()
  target_include_directories(${name} ${_public} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${_public} ${QM_DEPS})
  target_link_libraries(${name} ${_private} ${QM_PRIVATE_DEPS})
  foreach(_pkg IN LISTS QM_PKG)
    quillo_pkg_target(_t ${_pkg})
    target_link_libraries(${name} ${_private} ${_t})
  endforeach()
  foreach(_pkg IN LISTS QM_PUBLIC_PKG)
    quillo_pkg_target(_t ${_pkg})
    target_link_libraries(${name} ${_public} ${_t})
  endforeach()

  quillo_tests(${name}Tests DIRS ${_test_dirs} LINK ${name} ${QM_TEST_DEPS})
endfunction()

# quillo_platform_interface(<Interface> [quillo_module arguments...])
#
# One folder Platform/<Interface>/ is one target PlatformInterface, also named
# Platform::<Interface>, and part of the umbrella target Platform.
function(quillo_platform_interface iface)
  set(_name Platform${iface})
  quillo_module(${_name} ${ARGN})
  add_library(Platform::${iface} ALIAS ${_name})
  target_link_libraries(Platform INTERFACE ${_name})
endfunction()
