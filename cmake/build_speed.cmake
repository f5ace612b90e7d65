# Build speed, set in one place so module folders need no edit:
#
#   ccache, when it is installed, in front of every C and C++ compile. Paths
#   under the source folder are hashed relative to it and the working folder
#   not at all, so clones, work trees and the presets of one tree share hits.
#   Its cache folder is ccache's own (outside the clone), so a second run on
#   the same machine is warm. ZR_CCACHE=OFF turns it off.
#
#   zr_precompile_heavy_headers() (call it once, after every add_subdirectory):
#   gives each C++ target whose sources pull in Boost.Asio/Beast,
#   nlohmann/json, GTK/WebKit or GoogleTest a precompiled header of those
#   headers. It reads the #include lines itself (following the project's own
#   quoted headers), so a file or a module moved to another folder keeps its
#   precompiled headers. A header is precompiled for a target when at least
#   two of its sources reach it; a target that sets its own precompiled
#   headers, or DISABLE_PRECOMPILE_HEADERS, is left alone. ZR_PCH=OFF turns
#   it off.

option(ZR_CCACHE "Compile through ccache when it is installed" ON)
option(ZR_PCH "Precompile the heavy library headers" ON)

find_program(ZR_CCACHE_PROGRAM ccache)
if(ZR_CCACHE AND ZR_CCACHE_PROGRAM)
  # pch_defines and time_macros: ccache can then also cache compiles that
  # make or use a precompiled header.
  set(zr_ccache_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
                         CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
                         ${ZR_CCACHE_PROGRAM})
  foreach(lang C CXX)
    if(NOT DEFINED CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${zr_ccache_launcher})
    endif()
  endforeach()
endif()

set(zr_heavy_include_regex
    "^[ \t]*#[ \t]*include[ \t]*<(boost/asio[^>]*|boost/beast[^>]*|nlohmann/json\\.hpp|gtk/gtk\\.h|webkit2/webkit2\\.h|gtest/gtest\\.h|gmock/gmock\\.h)>")

# The heavy headers FILE reaches, through the project's own quoted includes
# (looked up beside the including file, then in SEARCH_DIRS). Memoised per
# file for the whole configure run.
function(zr_heavy_headers_of file search_dirs out)
  set(todo ${file})
  set(seen "")
  set(found "")
  while(todo)
    list(POP_FRONT todo current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    string(MD5 key "${current}")
    get_property(known GLOBAL PROPERTY zr_pch_scanned_${key} SET)
    if(NOT known)
      file(STRINGS ${current} lines REGEX "^[ \t]*#[ \t]*include")
      set(heavy "")
      set(local "")
      get_filename_component(here ${current} DIRECTORY)
      foreach(line IN LISTS lines)
        if(line MATCHES "${zr_heavy_include_regex}")
          list(APPEND heavy ${CMAKE_MATCH_1})
        elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
          set(name ${CMAKE_MATCH_1})
          foreach(dir IN ITEMS ${here} ${search_dirs})
            if(EXISTS ${dir}/${name} AND NOT IS_DIRECTORY ${dir}/${name})
              get_filename_component(resolved ${dir}/${name} REALPATH)
              list(APPEND local ${resolved})
              break()
            endif()
          endforeach()
        endif()
      endforeach()
      set_property(GLOBAL PROPERTY zr_pch_scanned_${key} TRUE)
      set_property(GLOBAL PROPERTY zr_pch_heavy_${key} "${heavy}")
      set_property(GLOBAL PROPERTY zr_pch_local_${key} "${local}")
    endif()
    get_property(heavy GLOBAL PROPERTY zr_pch_heavy_${key})
    get_property(local GLOBAL PROPERTY zr_pch_local_${key})
    list(APPEND found ${heavy})
    list(APPEND todo ${local})
  endwhile()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(zr_precompile_target target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
  if(imported OR own OR reuse OR disabled)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(include_dirs ${target} INCLUDE_DIRECTORIES)
  set(search_dirs ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  foreach(dir IN LISTS include_dirs)
    if(NOT dir MATCHES "\\$<" AND dir MATCHES "^${PROJECT_SOURCE_DIR}/")
      list(APPEND search_dirs ${dir})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES search_dirs)

  set(units 0)
  set(all "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    if(NOT EXISTS ${source})
      continue()
    endif()
    math(EXPR units "${units} + 1")
    zr_heavy_headers_of(${source} "${search_dirs}" heavy)
    list(APPEND all ${heavy})
  endforeach()
  if(units LESS 2)
    return()
  endif()

  # Headers that at least two of the target's sources reach.
  set(shared "")
  set(counted "")
  foreach(header IN LISTS all)
    if(header IN_LIST counted)
      list(APPEND shared ${header})
    else()
      list(APPEND counted ${header})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES shared)
  if(NOT shared)
    return()
  endif()
  list(SORT shared)
  # Boost 1.74 uses std::exchange without including <utility> under C++20.
  set(headers <utility>)
  foreach(header IN LISTS shared)
    list(APPEND headers <${header}>)
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  # clang stamps a precompiled header with its headers' file times, and ccache
  # cannot cache a compile that reads such a header: it runs the compiler
  # every time. Without the stamp ccache serves them; ninja still rebuilds the
  # header when what it includes changes.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
  endif()
endfunction()

function(zr_precompile_heavy_headers)
  if(NOT ZR_PCH)
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      zr_precompile_target(${target})
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
endfunction()
