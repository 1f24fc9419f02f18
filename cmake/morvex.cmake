# One static library per component directory:
#   include/  public interface    src/  implementation    tests/  GoogleTest    bench/  Google Benchmark
#
# morvex_component(<target> [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...] [BENCH_DEPS ...]
#                  [EXCLUDE src/file.cpp ...])   EXCLUDE keeps a program entry out of the library
#                  [PCH header ...] [TEST_PCH header ...])   precompiled headers of the library and of
#                  its tests (without TEST_PCH the tests share the test framework's)
# A precompiled header names the tree's own headers as found through the include path (the
# component's directory), never by absolute path: the compiled header records the paths it read,
# and ccache may hand it to a clone elsewhere. With an absolute path there, that clone's units
# would see its own copy of a header as a second file and define everything twice.
macro(_morvex_pch_relativo lista)
  set(_pch "")
  foreach(h IN LISTS ${lista})
    if(h MATCHES "^<")
      list(APPEND _pch "${h}")
    else()
      list(APPEND _pch "\"${h}\"")
    endif()
  endforeach()
  set(${lista} "${_pch}")
endmacro()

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
    _morvex_pch_relativo(C_PCH)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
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
          _morvex_pch_relativo(C_TEST_PCH)
          target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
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

# Definitions that carry a path of this tree or of this build (test data, helper programs) are
# given only to the sources that name them. Every other unit then compiles to the same command
# in any clone, so ccache (which hashes paths relative to the tree) serves a fresh clone from an
# earlier build's cache; with such a definition on the whole target, every unit of it missed.
function(_morvex_macros_nombrados texto defs out)
  set(nombres "")
  foreach(d IN LISTS defs)
    string(REGEX REPLACE "=.*" "" n "${d}")
    string(FIND "${texto}" "${n}" pos)
    if(pos GREATER -1)
      list(APPEND nombres "${n}")
    endif()
  endforeach()
  set(${out} "${nombres}" PARENT_SCOPE)
endfunction()

function(morvex_rutas_por_fuente target)
  get_target_property(defs ${target} COMPILE_DEFINITIONS)
  if(NOT defs)
    return()
  endif()
  set(quedan "")
  set(rutas "")
  foreach(d IN LISTS defs)
    string(FIND "${d}" "${PROJECT_SOURCE_DIR}" a)
    string(FIND "${d}" "${PROJECT_BINARY_DIR}" b)
    string(FIND "${d}" "$<TARGET_FILE" c)
    if(a GREATER -1 OR b GREATER -1 OR c GREATER -1)
      list(APPEND rutas "${d}")
    else()
      list(APPEND quedan "${d}")
    endif()
  endforeach()
  if(NOT rutas)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${quedan}")

  # The headers a source may reach them through: the target's own and the test kit's, with
  # what each names, directly or through another such header.
  get_target_property(dir ${target} SOURCE_DIR)
  file(GLOB_RECURSE cabeceras ${dir}/*.hpp ${dir}/*.h ${PROJECT_SOURCE_DIR}/platform/testkit/include/*.hpp)
  set(con_nombres "")
  foreach(h IN LISTS cabeceras)
    file(READ ${h} texto)
    _morvex_macros_nombrados("${texto}" "${rutas}" n)
    get_filename_component(base ${h} NAME)
    set(_incl_${base} "")
    string(REGEX MATCHALL "#include \"[^\"]+\"" incl "${texto}")
    foreach(i IN LISTS incl)
      string(REGEX REPLACE ".*[\"/]([^\"/]+)\"$" "\\1" ib "${i}")
      list(APPEND _incl_${base} ${ib})
    endforeach()
    set(_nombra_${base} "${n}")
    list(APPEND con_nombres ${base})
  endforeach()
  foreach(vuelta RANGE 2)
    foreach(base IN LISTS con_nombres)
      foreach(ib IN LISTS _incl_${base})
        if(DEFINED _nombra_${ib})
          list(APPEND _nombra_${base} ${_nombra_${ib}})
        endif()
      endforeach()
      list(REMOVE_DUPLICATES _nombra_${base})
    endforeach()
  endforeach()

  get_target_property(fuentes ${target} SOURCES)
  foreach(f IN LISTS fuentes)
    if(NOT f MATCHES "\\.(cpp|cc|c)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${f}")
      set(f "${dir}/${f}")
    endif()
    if(NOT EXISTS "${f}")
      continue()
    endif()
    file(READ "${f}" texto)
    _morvex_macros_nombrados("${texto}" "${rutas}" nombres)
    string(REGEX MATCHALL "#include \"[^\"]+\"" incl "${texto}")
    foreach(i IN LISTS incl)
      string(REGEX REPLACE ".*[\"/]([^\"/]+)\"$" "\\1" ib "${i}")
      if(DEFINED _nombra_${ib})
        list(APPEND nombres ${_nombra_${ib}})
      endif()
    endforeach()
    set(propias "")
    foreach(d IN LISTS rutas)
      string(REGEX REPLACE "=.*" "" n "${d}")
      if(n IN_LIST nombres)
        list(APPEND propias "${d}")
      endif()
    endforeach()
    if(propias)
      set_property(SOURCE "${f}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${propias}")
    endif()
  endforeach()
endfunction()

# Every target of this directory and the ones below it.
function(morvex_rutas_por_fuente_en dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(tipo ${t} TYPE)
    if(tipo STREQUAL "EXECUTABLE" OR tipo STREQUAL "STATIC_LIBRARY" OR tipo STREQUAL "OBJECT_LIBRARY")
      morvex_rutas_por_fuente(${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s IN LISTS subdirs)
    morvex_rutas_por_fuente_en(${s})
  endforeach()
endfunction()
