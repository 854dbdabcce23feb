# invitro_add_production(<name> ENTRY <function> SOURCES <file>...
#                        [WIDTH <pixels>] [HEIGHT <pixels>] [LENGTH_MS <ms>]
#                        [LIBRARIES <library>...])
#
# A production of one's own on the runtime, as two programs: <name>, which plays it on the
# desktop as invitro plays the intro, and <name>-capture, the capture tool on it (the same
# options as invitro-capture). In the Windows build <name> is <name>.exe, one
# self-contained program as invitro.exe is, and there is no capture tool. <function> is its entry, a `void <function>()` that ends the
# program with ExitProcess (returning from it ends it as ExitProcess(0) does). WIDTH ×
# HEIGHT is the screen it opens, the size of its videos (640 × 480 by default); LENGTH_MS
# how long it runs by itself (60000 by default): the capture's progress bar ends there, and
# a capture still going a minute later is ended as a failure. LIBRARIES are linked besides
# the runtime.
set(INVITRO_PRODUCTION_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tools/production)

function(invitro_add_production name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ENTRY;WIDTH;HEIGHT;LENGTH_MS" "SOURCES;LIBRARIES")
  if(NOT arg_ENTRY OR NOT arg_SOURCES)
    message(FATAL_ERROR "invitro_add_production(${name}): ENTRY and SOURCES are needed")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "invitro_add_production(${name}): unknown ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(field WIDTH:640 HEIGHT:480 LENGTH_MS:60000)
    string(REPLACE ":" ";" parts ${field})
    list(GET parts 0 key)
    list(GET parts 1 default)
    if(NOT DEFINED arg_${key})
      set(arg_${key} ${default})
    elseif(NOT arg_${key} MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "invitro_add_production(${name}): ${key} '${arg_${key}}' is not a "
                          "whole number above 0")
    endif()
  endforeach()

  add_library(${name}_production STATIC ${arg_SOURCES})
  target_link_libraries(${name}_production PUBLIC invitro_runtime ${arg_LIBRARIES})
  set(entry INVITRO_PRODUCTION_ENTRY=${arg_ENTRY})

  if(WIN32)
    add_executable(${name} WIN32 ${INVITRO_PRODUCTION_SOURCES}/production_main.cpp)
    target_link_options(${name} PRIVATE -static -s)
  else()
    add_executable(${name} ${INVITRO_PRODUCTION_SOURCES}/production_main.cpp)
  endif()
  target_compile_definitions(${name} PRIVATE ${entry})
  target_link_libraries(${name} PRIVATE ${name}_production)
  if(WIN32)
    return()
  endif()

  add_executable(${name}-capture ${INVITRO_PRODUCTION_SOURCES}/production_capture.cpp)
  target_compile_definitions(${name}-capture PRIVATE ${entry}
    INVITRO_PRODUCTION_TOOL="${name}-capture" INVITRO_PRODUCTION_WIDTH=${arg_WIDTH}
    INVITRO_PRODUCTION_HEIGHT=${arg_HEIGHT} INVITRO_PRODUCTION_LENGTH_MS=${arg_LENGTH_MS})
  target_link_libraries(${name}-capture PRIVATE ${name}_production invitro_capture_tool)
endfunction()

# The productions that INVITRO_PRODUCTIONS names: folders (absolute, or relative to the
# source tree) whose CMakeLists.txt calls invitro_add_production, each built into
# productions/<folder's name>.
macro(invitro_add_productions)
  foreach(folder IN LISTS INVITRO_PRODUCTIONS)
    get_filename_component(folder ${folder} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    get_filename_component(name ${folder} NAME)
    add_subdirectory(${folder} ${CMAKE_BINARY_DIR}/productions/${name})
  endforeach()
endmacro()
