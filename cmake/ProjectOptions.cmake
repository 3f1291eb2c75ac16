# What every target of the project carries through blog_options: warnings, sanitizers and the
# include roots.
add_library(blog_options INTERFACE)
target_compile_options(blog_options INTERFACE -Wall -Wextra -Werror)
target_compile_features(blog_options INTERFACE cxx_std_23)

# Headers are named from two roots: "errors/errors.h" from lib/, "internal/models/tag.h" from the
# top. Code under lib/ is general-purpose and sees only lib/, so it cannot reach for the blog's
# own headers; everything else sees both.
target_include_directories(blog_options INTERFACE
  ${CMAKE_SOURCE_DIR}/lib
  $<$<NOT:$<PATH:IS_PREFIX,${CMAKE_SOURCE_DIR}/lib,$<TARGET_PROPERTY:SOURCE_DIR>>>:${CMAKE_SOURCE_DIR}>)

# Asio 1.74 recognises C++20 coroutines only under GCC; clang has them too. Every translation unit
# gets the same answer, so a header with a coroutine compiles the same in a library and in the
# fuzz target that includes it.
target_compile_definitions(blog_options INTERFACE
  "$<$<CXX_COMPILER_ID:Clang>:BOOST_ASIO_HAS_CO_AWAIT=1;BOOST_ASIO_HAS_STD_COROUTINE=1>")

option(BLOG_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(BLOG_SANITIZE)
  # GCC 12's -Wmaybe-uninitialized reports false positives inside std::expected, <regex> and
  # Beast once the sanitizers' instrumentation changes inlining; the Release build keeps it.
  target_compile_options(blog_options INTERFACE -fsanitize=address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer
                         -Wno-maybe-uninitialized)
  target_link_options(blog_options INTERFACE -fsanitize=address,undefined)
endif()

# The leak checker's suppressions, compiled into every executable (tests, fuzz targets, the server,
# its tools): the sanitizer's runtime looks the hook up in the program, and nothing else refers to
# it, so it could not come from an archive.
target_sources(blog_options INTERFACE
  $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_SOURCE_DIR}/lib/sanitizers/leak_suppressions.cpp>)

# libFuzzer targets need clang (scripts/fuzz configures a clang build with this on); modules add
# theirs inside if(BLOG_FUZZ) with the helpers of cmake/Fuzzing.cmake.
option(BLOG_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

# blog_add_test(NAME SOURCES... [LIBS ...] [POSTGRES])
# One GoogleTest binary registered as one CTest test. POSTGRES makes the test depend on the
# throwaway PostgreSQL cluster of this build tree and hands it the cluster's connection file.
function(blog_add_test name)
  cmake_parse_arguments(T "POSTGRES" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE blog_options GTest::gtest GTest::gtest_main ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "BLOG_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_POSTGRES)
    target_link_libraries(${name} PRIVATE blog_support_postgres)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED postgres
      ENVIRONMENT "BLOG_SOURCE_DIR=${CMAKE_SOURCE_DIR};BLOG_TEST_PG=${BLOG_TEST_PG_DIR}/conninfo")
  endif()
endfunction()
