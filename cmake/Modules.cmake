# The modules of the tree are listed by hand, so that the top CMakeLists.txt reads as the map of
# the code; the check below keeps the lists complete.

# blog_add_modules(DIR...)
# Adds the modules DIR... (relative to the calling CMakeLists.txt) in the order given. A module
# adds its own child modules.
function(blog_add_modules)
  foreach(dir IN LISTS ARGN)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# blog_check_modules(ROOT...)
# Call once, after every module is added. Fails the configuration when
# - a directory below ROOT... holds a CMakeLists.txt that no add_subdirectory reached: a module
#   missing from the lists would otherwise drop its targets and tests without a word;
# - a target that compiles code does not link blog_options: it would miss the warnings, the
#   sanitizers and the include roots.
# The search is redone on every build, so a new module fails the next build, not only a fresh
# configuration.
function(blog_check_modules)
  set(added "")
  set(pending ${CMAKE_SOURCE_DIR})
  set(bare_targets "")
  while(pending)
    list(POP_FRONT pending dir)
    list(APPEND added ${dir})
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${children})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if(NOT "blog_options" IN_LIST libraries)
          file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR} ${dir})
          list(APPEND bare_targets "${target} (${where})")
        endif()
      endif()
    endforeach()
  endwhile()

  set(missing "")
  foreach(root IN LISTS ARGN)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/CMakeLists.txt)
    foreach(list_file IN LISTS lists)
      get_filename_component(dir ${list_file} DIRECTORY)
      if(NOT dir MATCHES "/node_modules/" AND NOT dir IN_LIST added)
        file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR} ${dir})
        list(APPEND missing ${where})
      endif()
    endforeach()
  endforeach()

  if(missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "These directories hold a CMakeLists.txt that no module list adds:\n"
            "  ${text}\nList each in the blog_add_modules call of its layer in CMakeLists.txt "
            "(or in its parent module's CMakeLists.txt).")
  endif()
  if(bare_targets)
    list(JOIN bare_targets "\n  " text)
    message(FATAL_ERROR "These targets do not link blog_options (warnings, sanitizers, include "
            "roots):\n  ${text}")
  endif()
endfunction()
