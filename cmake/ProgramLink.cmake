# How the programs link the libraries below them. Every page request and
# command starts a process, and on this platform each shared library a
# process maps, and each page its loader has to write, is paid at every start.
#
# A program that sets the target property VANTREL_STATIC_LINK takes the C++
# runtime, the crypto, compression, XML and Unicode libraries from Debian's
# static archives; tests and benchmarks link the shared ones and build faster.

find_package(PkgConfig REQUIRED)
pkg_check_modules(ICU_UC IMPORTED_TARGET icu-uc)

set(vantrel_static_link "$<BOOL:$<TARGET_PROPERTY:VANTREL_STATIC_LINK>>")

# vantrel_static_choice(<name> <archive file names> SHARED <targets>...)
# The interface target vantrel_<name>: the archives for a static program when
# all of them exist, else the shared targets.
function(vantrel_static_choice name)
  cmake_parse_arguments(ARG "" "" "SHARED" ${ARGN})
  set(archives)
  foreach(file ${ARG_UNPARSED_ARGUMENTS})
    find_library(archive_${file} NAMES ${file})
    if(NOT archive_${file})
      set(archives)
      break()
    endif()
    list(APPEND archives ${archive_${file}})
  endforeach()
  add_library(vantrel_${name} INTERFACE)
  if(archives)
    target_link_libraries(vantrel_${name} INTERFACE
      "$<IF:${vantrel_static_link},${archives},${ARG_SHARED}>")
    # Static archives still need the shared targets' include folders.
    foreach(shared ${ARG_SHARED})
      if(TARGET ${shared})
        target_include_directories(vantrel_${name} INTERFACE $<TARGET_PROPERTY:${shared},INTERFACE_INCLUDE_DIRECTORIES>)
      endif()
    endforeach()
  else()
    target_link_libraries(vantrel_${name} INTERFACE ${ARG_SHARED})
  endif()
endfunction()

vantrel_static_choice(crypto libssl.a libcrypto.a SHARED OpenSSL::SSL OpenSSL::Crypto)
vantrel_static_choice(zlib libz.a SHARED ZLIB::ZLIB)
vantrel_static_choice(icu libicuuc.a libicudata.a SHARED PkgConfig::ICU_UC)
vantrel_static_choice(libcrypt libcrypt.a SHARED crypt)

# The image and font libraries of the drawing stack. Linked shared, every
# start maps and relocates six libraries (with the compressors FreeType
# reads its fonts through) that only the graphical pages call.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
vantrel_static_choice(png libpng16.a libz.a SHARED PNG::PNG)
vantrel_static_choice(jpeg libjpeg.a SHARED JPEG::JPEG)
vantrel_static_choice(freetype libfreetype.a libbrotlidec.a libbrotlicommon.a libpng16.a libz.a
  SHARED Freetype::Freetype)

# The XML library from its static archive everywhere: linked shared it also
# maps a second HTTP client (built on GnuTLS) with Kerberos, LDAP and SASL
# behind it. Its calls into the HTTP client reach the one client the program
# opens on demand (base/lazy).
find_library(VANTREL_XERCES_ARCHIVE NAMES libxerces-c.a)
add_library(vantrel_xml INTERFACE)
if(VANTREL_XERCES_ARCHIVE AND ICU_UC_FOUND)
  # An imported target, so that every link line puts the stand-ins after it.
  add_library(vantrel_xerces_archive STATIC IMPORTED)
  set_target_properties(vantrel_xerces_archive PROPERTIES IMPORTED_LOCATION ${VANTREL_XERCES_ARCHIVE}
    INTERFACE_INCLUDE_DIRECTORIES "${XercesC_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "vantrel_base_lazy;vantrel_icu;Threads::Threads")
  target_link_libraries(vantrel_xml INTERFACE vantrel_xerces_archive)
else()
  target_link_libraries(vantrel_xml INTERFACE XercesC::XercesC)
endif()

# expat reads the plainly written web-service requests: it needs no setting
# up, where the XML library's costs a short-lived process most of its time.
find_package(EXPAT REQUIRED)
vantrel_static_choice(expat libexpat.a SHARED EXPAT::EXPAT)

# The list store's checksum (Adler-32) by libdeflate, whose vector code sums
# a large list's 48 MB in a tenth of the time zlib's byte loop takes.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
vantrel_static_choice(deflate libdeflate.a SHARED PkgConfig::LIBDEFLATE)

# The database client from its static archive, with the PostgreSQL common
# code it needs (postgresql-server-dev): linked shared, it maps Kerberos,
# LDAP, SASL and GnuTLS at every start of every process. Its Kerberos and
# LDAP calls reach those libraries on demand (base/lazy). Without the
# archives the client library is opened at the first query (db/PqFunctions.cpp).
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
find_program(VANTREL_PG_CONFIG pg_config)
if(VANTREL_PG_CONFIG)
  execute_process(COMMAND ${VANTREL_PG_CONFIG} --pkglibdir OUTPUT_VARIABLE pg_libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
find_library(VANTREL_PQ_ARCHIVE NAMES libpq.a)
find_library(VANTREL_PGCOMMON_ARCHIVE NAMES libpgcommon_shlib.a HINTS ${pg_libdir} NO_DEFAULT_PATH)
find_library(VANTREL_PGPORT_ARCHIVE NAMES libpgport_shlib.a HINTS ${pg_libdir} NO_DEFAULT_PATH)
add_library(vantrel_pq INTERFACE)
target_include_directories(vantrel_pq INTERFACE ${LIBPQ_INCLUDE_DIRS})
if(VANTREL_PQ_ARCHIVE AND VANTREL_PGCOMMON_ARCHIVE AND VANTREL_PGPORT_ARCHIVE)
  add_library(vantrel_pq_archive STATIC IMPORTED)
  set_target_properties(vantrel_pq_archive PROPERTIES IMPORTED_LOCATION ${VANTREL_PQ_ARCHIVE}
    INTERFACE_LINK_LIBRARIES "${VANTREL_PGCOMMON_ARCHIVE};${VANTREL_PGPORT_ARCHIVE};vantrel_base_lazy;vantrel_crypto")
  target_link_libraries(vantrel_pq INTERFACE vantrel_pq_archive)
  target_compile_definitions(vantrel_pq INTERFACE VANTREL_LIBPQ_LINKED)
endif()

# $<LINK_LIBRARY:AS_NEEDED,<library>>: a shared library a program records as
# needed only when it calls into it.
set(CMAKE_LINK_LIBRARY_USING_AS_NEEDED "LINKER:--push-state,--as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_AS_NEEDED_SUPPORTED TRUE)

# The functions and data page requests use, one section name a line, as
# bench/program_order.js writes them. A process faults its code in 64 KB at a
# time, so these functions, scattered over the program's 9 MB of code, cost the
# schedules page some 40 faults; side by side, 15. A function or datum the list
# misses only stays where it was: the list is refreshed as pages change.
set(VANTREL_PROGRAM_ORDER ${CMAKE_SOURCE_DIR}/cmake/ProgramOrder.txt)
find_program(VANTREL_GOLD NAMES ld.gold REQUIRED)

# vantrel_program_link(<target>)
# A program that starts often: static archives where they exist, a fixed load
# address (no relative relocations to apply at start, so the pages they would
# touch stay shared with the file), no library that nothing in it calls, and
# the functions of page requests side by side (gold lays sections out in the
# order a file gives; the default linker cannot). Gold would put read-only
# data in the executable segment unless told to keep them apart, as the
# default linker does.
function(vantrel_program_link target)
  set_target_properties(${target} PROPERTIES VANTREL_STATIC_LINK ON POSITION_INDEPENDENT_CODE OFF)
  target_link_options(${target} PRIVATE -no-pie -static-libstdc++ -static-libgcc LINKER:--as-needed LINKER:-O1
    -fuse-ld=gold LINKER:--section-ordering-file=${VANTREL_PROGRAM_ORDER} LINKER:--rosegment)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VANTREL_PROGRAM_ORDER})
endfunction()
