# What keeps a fresh build of the tree (the test command, CI) cheap enough for
# a two-core machine. docs/decisions.md ("Build cost") has the figures.
#
#   orvina_use_ccache()          before any target: ccache when it is there
#   orvina_tune_build()          after every directory: the test programs'
#                                shared libraries and their debug info

# A compiler cache when one is installed and none was named; the build never
# needs it.
macro(orvina_use_ccache)
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
    find_program(ORVINA_CCACHE ccache)
    if(ORVINA_CCACHE)
      set(CMAKE_C_COMPILER_LAUNCHER ${ORVINA_CCACHE})
      set(CMAKE_CXX_COMPILER_LAUNCHER ${ORVINA_CCACHE})
    endif()
  endif()
endmacro()

# The project's static libraries that test programs and benchmarks link. Each
# gets a shared twin made of the very same objects (libvorn_shared.so, ...),
# so the eighty-odd test programs link small executables against one copy
# instead of relinking every archive with its debug info into each. The
# program and libApp.so keep linking the archives: what is installed does not
# change.
set(ORVINA_TEST_SHARED_LIBS orvina_json vorn platform app_core host_core)

function(_orvina_targets_under dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    _orvina_targets_under(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# The link items with every archive of ORVINA_TEST_SHARED_LIBS replaced by its
# shared twin; with DROP_PRIVATE, also without the archive-only items
# ($<LINK_ONLY:...>, objects handed on to an archive's users), which a shared
# library has already taken in.
function(_orvina_map_links out)
  cmake_parse_arguments(M "DROP_PRIVATE" "" "ITEMS" ${ARGN})
  set(_mapped)
  foreach(_item IN LISTS M_ITEMS)
    if(M_DROP_PRIVATE AND (_item MATCHES "^\\$<LINK_ONLY:" OR _item MATCHES "TARGET_OBJECTS"))
      continue()
    endif()
    foreach(_lib IN LISTS ORVINA_TEST_SHARED_LIBS)
      if(_item STREQUAL _lib)
        set(_item ${_lib}_shared)
      elseif(_item STREQUAL "$<LINK_ONLY:${_lib}>")
        set(_item "$<LINK_ONLY:${_lib}_shared>")
      endif()
    endforeach()
    list(APPEND _mapped "${_item}")
  endforeach()
  set(${out} ${_mapped} PARENT_SCOPE)
endfunction()

function(_orvina_add_shared_twin lib)
  # Default visibility, so the twin exports what tests call. The archive's
  # users that ship (libApp.so links with --exclude-libs,ALL) export no more
  # than before; calls inside one library stay direct.
  set_target_properties(${lib} PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  target_compile_options(${lib} PRIVATE -fno-semantic-interposition)

  set(_twin ${lib}_shared)
  add_library(${_twin} SHARED $<TARGET_OBJECTS:${lib}>)
  set_target_properties(${_twin} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF LINKER_LANGUAGE CXX)
  get_target_property(_links ${lib} LINK_LIBRARIES)
  if(_links)
    _orvina_map_links(_links ITEMS ${_links})
    target_link_libraries(${_twin} PRIVATE ${_links})
  endif()
  # Objects an archive hands on to its users (Qt's resource objects) belong
  # in the twin itself.
  get_target_property(_iface ${lib} INTERFACE_LINK_LIBRARIES)
  if(_iface)
    foreach(_item IN LISTS _iface)
      if(_item MATCHES "TARGET_OBJECTS")
        target_link_libraries(${_twin} PRIVATE "${_item}")
      endif()
    endforeach()
    _orvina_map_links(_iface DROP_PRIVATE ITEMS ${_iface})
    set_property(TARGET ${_twin} PROPERTY INTERFACE_LINK_LIBRARIES ${_iface})
  endif()
  foreach(_prop INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
                INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_FEATURES)
    get_target_property(_value ${lib} ${_prop})
    if(_value)
      set_property(TARGET ${_twin} PROPERTY ${_prop} ${_value})
    endif()
  endforeach()
  get_target_property(_deps ${lib} MANUALLY_ADDED_DEPENDENCIES)
  if(_deps)
    add_dependencies(${_twin} ${_deps})
  endif()
endfunction()

function(orvina_tune_build)
  if(NOT TARGET orvina_test_support)
    return()
  endif()
  foreach(_lib IN LISTS ORVINA_TEST_SHARED_LIBS)
    if(TARGET ${_lib})
      _orvina_add_shared_twin(${_lib})
    endif()
  endforeach()

  _orvina_targets_under(${CMAKE_SOURCE_DIR}/tests _test_targets)
  set(_bench_targets)
  if(EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt AND ORVINA_BUILD_BENCH)
    _orvina_targets_under(${CMAKE_SOURCE_DIR}/bench _bench_targets)
  endif()
  foreach(_t IN LISTS _test_targets _bench_targets)
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "UTILITY")
      continue()
    endif()
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_links ${_t} LINK_LIBRARIES)
      if(_links)
        _orvina_map_links(_links ITEMS ${_links})
        set_property(TARGET ${_t} PROPERTY LINK_LIBRARIES ${_links})
      endif()
    endif()
    get_target_property(_iface ${_t} INTERFACE_LINK_LIBRARIES)
    if(_iface)
      _orvina_map_links(_iface ITEMS ${_iface})
      set_property(TARGET ${_t} PROPERTY INTERFACE_LINK_LIBRARIES ${_iface})
    endif()
  endforeach()

  foreach(_t IN LISTS _test_targets)
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    # Line tables are what a failing test's backtrace needs; full variable
    # info made up about a third of a test file's compile time.
    target_compile_options(${_t} PRIVATE -g1)
    # The code under test keeps the build's optimisation in the libraries;
    # a test program's own files (fixtures, tables, assertions) compile at
    # -O0, a sixth less time. The sanitizer programs, which compile the
    # library sources they check, take the sanitizers' usual -O1: a third
    # less than -O2, with the same checks.
    get_target_property(_options ${_t} COMPILE_OPTIONS)
    if(_options MATCHES "-fsanitize=")
      target_compile_options(${_t} PRIVATE -O1)
    else()
      target_compile_options(${_t} PRIVATE -O0)
    endif()
  endforeach()
endfunction()
