# One static library per component directory:
#   include/  public interface    src/  implementation    tests/  GoogleTest    bench/  Google Benchmark
#
# morvex_component(<target> [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...] [BENCH_DEPS ...]
#                  [EXCLUDE src/file.cpp ...])   EXCLUDE keeps a program entry out of the library
#                  [PCH header ...] [TEST_PCH header ...])   precompiled headers of the library and of
#                  its tests (without TEST_PCH the tests share the test framework's)
function(morvex_component name)
  cmake_parse_arguments(C "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;BENCH_DEPS;SOURCES;EXCLUDE;PCH;TEST_PCH" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  foreach(x IN LISTS C_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  add_library(${name} STATIC ${srcs} ${C_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS})
  if(MORVEX_PCH AND NOT MORVEX_FUZZ AND C_PCH)
    target_precompile_headers(${name} PRIVATE ${C_PCH})
  endif()

  if(MORVEX_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${name} ${C_PRIVATE_DEPS} ${C_TEST_DEPS}
                            GTest::gmock GTest::gtest_main)
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_compile_definitions(${name}_tests PRIVATE
        MORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
      if(MORVEX_PCH AND TARGET morvex_test_pch)
        # With <string> precompiled, g++ 12 takes `std::string(a) + "b"` for an out-of-bounds
        # copy (a known false positive of its -O2 bounds warning).
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
          target_compile_options(${name}_tests PRIVATE -Wno-array-bounds)
        endif()
        if(C_TEST_PCH)
          target_precompile_headers(${name}_tests PRIVATE ${C_TEST_PCH})
        else()
          target_precompile_headers(${name}_tests REUSE_FROM morvex_test_pch)
        endif()
      endif()
      gtest_discover_tests(${name}_tests
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 600)
    endif()
  endif()

  if(MORVEX_BENCH AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench)
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    if(benches)
      add_executable(${name}_bench ${benches})
      target_link_libraries(${name}_bench PRIVATE ${name} ${C_PRIVATE_DEPS} ${C_BENCH_DEPS}
                            benchmark::benchmark_main)
      target_include_directories(${name}_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      set_property(GLOBAL APPEND PROPERTY MORVEX_BENCHES ${name}_bench)
    endif()
  endif()
endfunction()

# Embeds a file as a byte array in a generated source: <symbol>() returns a span over it.
# Kept here so fonts, catalogues and shaders all go the same way.
function(morvex_embed target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()
