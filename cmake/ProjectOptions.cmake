# Warnings and sanitizers every target of the project carries through blog_options.
add_library(blog_options INTERFACE)
target_compile_options(blog_options INTERFACE -Wall -Wextra -Werror)
target_compile_features(blog_options INTERFACE cxx_std_23)

option(BLOG_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(BLOG_SANITIZE)
  # GCC 12's -Wmaybe-uninitialized reports false positives inside std::expected, <regex> and
  # Beast once the sanitizers' instrumentation changes inlining; the Release build keeps it.
  target_compile_options(blog_options INTERFACE -fsanitize=address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer
                         -Wno-maybe-uninitialized)
  target_link_options(blog_options INTERFACE -fsanitize=address,undefined)
endif()

# Adds every directory below BASE that holds a CMakeLists.txt, stopping at the first one found on
# each branch (a module adds its own children).
function(blog_add_modules base)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${base} ${base}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    set(path ${base}/${child})
    if(IS_DIRECTORY ${path})
      if(EXISTS ${path}/CMakeLists.txt)
        add_subdirectory(${path})
      else()
        blog_add_modules(${path})
      endif()
    endif()
  endforeach()
endfunction()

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
    target_link_libraries(${name} PRIVATE blog_testing_postgres)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED postgres
      ENVIRONMENT "BLOG_SOURCE_DIR=${CMAKE_SOURCE_DIR};BLOG_TEST_PG=${BLOG_TEST_PG_DIR}/conninfo")
  endif()
endfunction()
