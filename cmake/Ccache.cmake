# Use ccache when it is installed. The cache lives outside the clone and paths are
# made relative to the source tree, so a fresh clone in another folder still hits it.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  if(NOT DEFINED ENV{CCACHE_DIR})
    set(ENV{CCACHE_DIR} "$ENV{HOME}/.cache/vantrel-ccache")
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_DIR=$ENV{CCACHE_DIR}
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true
      # Needed to cache sources compiled with a precompiled header.
      CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()
