# The helpers a module uses inside if(BLOG_FUZZ) to build its libFuzzer targets (clang only).

# blog_fuzz_coverage(TARGET)
# Instruments a library a fuzz target links, so that inputs reaching new code inside the library
# count as new, not only those reaching new code of the target itself.
function(blog_fuzz_coverage target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endfunction()

# blog_add_fuzzer(NAME SOURCES... [LIBS ...])
# One libFuzzer binary under AddressSanitizer and UndefinedBehaviorSanitizer.
function(blog_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE blog_options ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
