# Debian's hardening flags (dpkg-buildflags with hardening=+all: fortified libc calls, the stack
# protector, read-only relocations and immediate binding) for every optimised build, the
# package's and the tests' alike, so that the tests run what the package ships. The build type
# keeps its own optimisation and debug flags; the sanitizer and fuzzing builds, and a Debug
# build (fortification needs optimisation), go without.
option(SPORTSCRAPE_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
# Whether they were taken, for the package test that looks for them in the programs.
set(SPORTSCRAPE_HARDENED OFF)

if(SPORTSCRAPE_HARDENING AND NOT (SPORTSCRAPE_ASAN OR SPORTSCRAPE_TSAN OR SPORTSCRAPE_FUZZ)
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS)
    message(WARNING "dpkg-buildflags (Debian package dpkg-dev) is missing: the build goes without the "
                    "distribution's hardening flags (or configure with -DSPORTSCRAPE_HARDENING=OFF)")
    return()
  endif()
  set(hardeningFlags "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS}
                            --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The optimisation, debug information and source paths stay the build type's.
    list(FILTER flags EXCLUDE REGEX "^-(O|g|ffile-prefix-map=|fdebug-prefix-map=)")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
    list(APPEND hardeningFlags ${flags})
  endforeach()
  set(SPORTSCRAPE_HARDENED ON)
  list(JOIN hardeningFlags " " hardeningFlags)
  message(STATUS "Hardening flags: ${hardeningFlags}")
endif()
