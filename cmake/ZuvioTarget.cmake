# Shared compile settings for every target we own. Third-party sources (the
# Dear ImGui back ends) are compiled without -Werror.
option(ZUVIO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

option(ZUVIO_TSAN "Build with ThreadSanitizer (the stress tests' tree, `make tsan`)" OFF)

set(ZUVIO_WARNINGS -Wall -Wextra -Werror)

if(ZUVIO_SANITIZE AND ZUVIO_TSAN)
  message(FATAL_ERROR "ZUVIO_SANITIZE and ZUVIO_TSAN exclude each other; use two build trees")
endif()
if(ZUVIO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# float-cast-overflow is not part of "undefined": a float too big for the integer it is
# converted to (a time of 1e30 s turned into a frame count) would otherwise pass unseen.
if(ZUVIO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# zuvio_target(<target>) — C++20, warnings as errors, the repository root as include root.
function(zuvio_target target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE ${ZUVIO_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# zuvio_test(<name> SOURCES ... LIBS ... [LABELS ...] [SERIAL] [RESOURCE_LOCK <name>]) — one
# GoogleTest binary registered with CTest. SERIAL: each test runs alone (it loads devices on the
# shared sound server or measures real-time audio, which a busy second core would starve).
# RESOURCE_LOCK: its tests take turns with other tests of that lock (x_display: the tests that
# type or click on the virtual display).
function(zuvio_test name)
  cmake_parse_arguments(ZT "SERIAL" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ZT_SOURCES})
  zuvio_target(${name})
  target_link_libraries(${name} PRIVATE ${ZT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  # Discovered tests take one label value (a list does not survive the discovery script),
  # so several labels are joined: "audio-unit" still matches `ctest -L unit` and `-L audio`.
  string(REPLACE ";" "-" labels "${ZT_LABELS}")
  set(serial FALSE)
  if(ZT_SERIAL)
    set(serial TRUE)
  endif()
  set(lock "")
  if(ZT_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ZT_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" RUN_SERIAL ${serial} ${lock})
endfunction()

# zuvio_add_subfolders() — adds every subfolder of the current folder that has a
# CMakeLists.txt and is not named in ZUVIO_SKIP.
function(zuvio_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS entries)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(rel IN_LIST ZUVIO_SKIP)
      continue()
    endif()
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
