# The version of a build, one value for the binaries (settings::version), the package's control
# file, its changelog and its build-settings. In a clone it comes from git: a tag vX.Y.Z names a
# release, and a later commit X.Y.Z+N.gHASH (N commits past the tag), a tree with changes not
# committed X.Y.Z+N.gHASH.dirty; without a tag (a shallow clone) it is the project version with
# the commit count and hash. Outside a clone it is the project version alone. Each form sorts as
# Debian compares versions: X.Y.Z < X.Y.Z+1.g... < X.Y.Z+12.g... < the next release.
#
# Included, it defines sportscrape_describe_version(). Run as a script (cmake -P) it writes the
# files that carry the version, each only when its text changes, so that what depends on them is
# built again only when the version moves:
#   -DSOURCE_DIR=... -DPROJECT_VERSION=... -DVERSION_OVERRIDE=... -DOUTPUT_DIR=...
#       version.txt and version.cpp (settings::version) in OUTPUT_DIR, at every build;
#   -DVERSION_FILE=.../version.txt -DTEMPLATE=... -DOUTPUT=...
#       the template copied with @packageVersion@ filled in, when version.txt changes.

# Sets outVariable to the version of the tree in sourceDir, or to override when it is not empty.
function(sportscrape_describe_version sourceDir projectVersion override outVariable)
  if(NOT override STREQUAL "")
    set(${outVariable} "${override}" PARENT_SCOPE)
    return()
  endif()
  set(version "${projectVersion}")
  find_program(SPORTSCRAPE_GIT git)
  if(SPORTSCRAPE_GIT)
    # Only the repository of these sources counts, not one that a copy of them sits in.
    execute_process(COMMAND ${SPORTSCRAPE_GIT} -C ${sourceDir} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE notClone ERROR_QUIET)
    file(REAL_PATH "${sourceDir}" realSource)
    if(notClone EQUAL 0)
      file(REAL_PATH "${top}" top)
    endif()
    if(notClone EQUAL 0 AND top STREQUAL realSource)
      execute_process(COMMAND ${SPORTSCRAPE_GIT} -C ${sourceDir} describe --tags --long --dirty --abbrev=7
                              --match "v[0-9]*"
                      OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE noTag ERROR_QUIET)
      if(noTag EQUAL 0 AND described MATCHES "^v([0-9][A-Za-z0-9.+~-]*)-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
        # A pre-release tag (v0.2.0-rc1) sorts below its release: 0.2.0~rc1.
        string(REPLACE "-" "~" version "${CMAKE_MATCH_1}")
        set(count ${CMAKE_MATCH_2})
        set(hash ${CMAKE_MATCH_3})
        set(dirty "${CMAKE_MATCH_4}")
        if(NOT projectVersion VERSION_EQUAL version AND NOT version MATCHES "~")
          message(WARNING "The newest tag v${version} is not the project version ${projectVersion}: "
                          "tag each release with the version that CMakeLists.txt declares")
        endif()
      else()
        execute_process(COMMAND ${SPORTSCRAPE_GIT} -C ${sourceDir} rev-list --count HEAD
                        OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${SPORTSCRAPE_GIT} -C ${sourceDir} describe --always --dirty --abbrev=7
                        OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        string(REGEX MATCH "^[0-9a-f]+" hash "${described}")
        string(REGEX MATCH "-dirty$" dirty "${described}")
      endif()
      if(hash STREQUAL "")
        # A clone without a commit yet.
      elseif(count EQUAL 0 AND dirty STREQUAL "")
        # The tagged commit itself: the release.
      else()
        set(version "${version}+${count}.g${hash}")
        if(NOT dirty STREQUAL "")
          string(APPEND version ".dirty")
        endif()
      endif()
    endif()
  endif()
  set(${outVariable} "${version}" PARENT_SCOPE)
endfunction()

# Stops the configuration when a version given by hand is not one that Debian accepts.
function(sportscrape_check_version version)
  if(NOT version MATCHES "^[0-9][A-Za-z0-9.+~]*$")
    message(FATAL_ERROR "The version '${version}' must start with a digit and hold only letters, digits "
                        "and . + ~ (a Debian version without revision)")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND OUTPUT_DIR)
  sportscrape_describe_version("${SOURCE_DIR}" "${PROJECT_VERSION}" "${VERSION_OVERRIDE}" packageVersion)
  file(CONFIGURE OUTPUT ${OUTPUT_DIR}/version.txt CONTENT "${packageVersion}\n")
  file(CONFIGURE OUTPUT ${OUTPUT_DIR}/version.cpp
       CONTENT "#include \"settings.hpp\"\n\nnamespace settings {\nconst char* const version = \"${packageVersion}\";\n}\n")
endif()
if(CMAKE_SCRIPT_MODE_FILE AND VERSION_FILE)
  file(STRINGS ${VERSION_FILE} packageVersion LIMIT_COUNT 1)
  configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
endif()
