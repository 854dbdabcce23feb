# Cross-building for Windows with Debian's mingw-w64: the toolchain of INVITRO_MINGW_TRIPLE
# (set by the file that includes this one). Libraries and headers are searched only in the
# toolchain's own tree and in INVITRO_DEPS, where the libraries built from Debian's sources
# for the target lie.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${INVITRO_MINGW_TRIPLE})
set(CMAKE_C_COMPILER ${INVITRO_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${INVITRO_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${INVITRO_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${INVITRO_MINGW_TRIPLE})
if(INVITRO_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${INVITRO_DEPS})
endif()
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INVITRO_MINGW_TRIPLE INVITRO_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
