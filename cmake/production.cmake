# invitro_add_production(<name> ENTRY <function> SOURCES <file>...
#                        [WIDTH <pixels>] [HEIGHT <pixels>] [LENGTH_MS <ms>]
#                        [ASSETS <file>...] [LIBRARIES <library>...])
#
# A production of one's own on the runtime, as two programs: <name>, which plays it on the
# desktop as invitro plays the intro, and <name>-capture, the capture tool on it (the same
# options as invitro-capture). In the Windows build <name> is <name>.exe, one
# self-contained program as invitro.exe is, and there is no capture tool. <function> is its entry, a `void <function>()` that ends the
# program with ExitProcess (returning from it ends it as ExitProcess(0) does). WIDTH ×
# HEIGHT is the screen it opens, the size of its videos (640 × 480 by default); LENGTH_MS
# how long it runs by itself (60000 by default): the capture's progress bar ends there, and
# a capture still going a minute later is ended as a failure. ASSETS are carried in the
# program as they lie in their files: the header <name>_assets.h declares for each one the
# bytes and their count, named after the file (music.ogg: `music_ogg`, `music_ogg_size`).
# LIBRARIES are linked besides the runtime.
set(INVITRO_PRODUCTION_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tools/production)

# Writes <name>_assets.S, which carries the files, and <name>_assets.h, which declares them,
# into the current binary folder; sets <sources> to the assembly file.
function(invitro_embed_assets name sources)
  set(labels "")
  set(declarations "")
  set(seen "")
  set(paths "")
  foreach(asset IN LISTS ARGN)
    get_filename_component(path ${asset} ABSOLUTE)
    list(APPEND paths ${path})
    if(NOT EXISTS ${path} OR IS_DIRECTORY ${path})
      message(FATAL_ERROR "invitro_add_production(${name}): no file ${path}")
    endif()
    if(path MATCHES "[\"\\]")
      message(FATAL_ERROR "invitro_add_production(${name}): ${path}: a path with \" or \\")
    endif()
    get_filename_component(file ${path} NAME)
    string(MAKE_C_IDENTIFIER ${file} symbol)
    if(symbol IN_LIST seen)
      message(FATAL_ERROR "invitro_add_production(${name}): two assets are named ${symbol}")
    endif()
    list(APPEND seen ${symbol})
    string(APPEND labels "        .balign 16\n        .globl SYMBOL(${symbol}), SYMBOL(${symbol}_size)\n"
                         "SYMBOL(${symbol}):\n        .incbin \"${path}\"\n${symbol}_end:\n"
                         "        .balign 8\nSYMBOL(${symbol}_size):\n"
                         "        SIZE_FIELD ${symbol}_end - SYMBOL(${symbol})\n")
    string(APPEND declarations "extern \"C\" const unsigned char ${symbol}[];\n"
                               "extern \"C\" const size_t ${symbol}_size;\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_assets.S @ONLY CONTENT [[
/* The assets of @name@, as they lie in their files (made by invitro_add_production). */
/* 32-bit Windows names C symbols with a leading underscore. */
#if defined(_WIN32) && defined(__i386__)
#define SYMBOL(name) _##name
#else
#define SYMBOL(name) name
#endif
#if defined(__LP64__) || defined(_WIN64)
#define SIZE_FIELD .quad
#else
#define SIZE_FIELD .long
#endif
#ifdef __ELF__
        .section .rodata
#else
        .section .rdata,"dr"
#endif
@labels@
#ifdef __ELF__
        .section .note.GNU-stack,"",@progbits
#endif
]])
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_assets.h @ONLY CONTENT [[
// The assets of @name@, as they lie in their files (made by invitro_add_production).
#pragma once
#include <cstddef>

@declarations@]])
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${name}_assets.S APPEND PROPERTY OBJECT_DEPENDS
               ${paths})
  set(${sources} ${CMAKE_CURRENT_BINARY_DIR}/${name}_assets.S PARENT_SCOPE)
endfunction()

function(invitro_add_production name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ENTRY;WIDTH;HEIGHT;LENGTH_MS"
                        "SOURCES;ASSETS;LIBRARIES")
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

  set(assets "")
  if(arg_ASSETS)
    invitro_embed_assets(${name} assets ${arg_ASSETS})
  endif()
  add_library(${name}_production STATIC ${arg_SOURCES} ${assets})
  target_include_directories(${name}_production PUBLIC ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${name}_production PUBLIC invitro_runtime ${arg_LIBRARIES})
  set(entry INVITRO_PRODUCTION_ENTRY=${arg_ENTRY})

  set(subsystem "")
  if(WIN32)
    set(subsystem WIN32)
  endif()
  add_executable(${name} ${subsystem} ${INVITRO_PRODUCTION_SOURCES}/production_main.cpp)
  target_compile_definitions(${name} PRIVATE ${entry})
  target_link_libraries(${name} PRIVATE ${name}_production)
  if(WIN32)
    # One self-contained program, as invitro.exe is; the capture tool is Linux's.
    target_link_options(${name} PRIVATE -static -s)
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
