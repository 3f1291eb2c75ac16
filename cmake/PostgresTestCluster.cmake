# One throwaway PostgreSQL cluster per build tree, started before the tests that need it and
# removed after them (CTest fixtures). Each test creates its own databases inside it.
set(BLOG_TEST_PG_DIR ${CMAKE_BINARY_DIR}/pgtest)
add_test(NAME postgres_start
  COMMAND ${CMAKE_SOURCE_DIR}/tests/pg/cluster start ${BLOG_TEST_PG_DIR})
add_test(NAME postgres_stop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/pg/cluster stop ${BLOG_TEST_PG_DIR})
set_tests_properties(postgres_start PROPERTIES FIXTURES_SETUP postgres TIMEOUT 120)
set_tests_properties(postgres_stop PROPERTIES FIXTURES_CLEANUP postgres TIMEOUT 120)
