# The Debian package of a Release build (cpack -G DEB in the build folder): every program that
# the project installs into bin/ (the package's /usr/bin) with its manual page, every systemd unit
# of contrib/ (not enabled), an example environment file, the cron lines (commented out), and the
# site settings that the build carries. Its version is the build's (cmake/version.cmake).

set(sportscrapeDocDir share/doc/sportscrape)
set(SPORTSCRAPE_PACKAGE_MAINTAINER "sportscrape developers <sportscrape@example.org>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")
set(packageDir ${CMAKE_BINARY_DIR}/package)

# Every unit of contrib/ ships; the maintainer scripts handle each one, and those with an
# [Install] section (the timers) can be enabled by the administrator, which purge undoes.
file(GLOB packageUnitFiles CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/contrib/*.service ${CMAKE_SOURCE_DIR}/contrib/*.timer)
set(packageUnits "")
set(installableUnits "")
foreach(unitFile IN LISTS packageUnitFiles)
  get_filename_component(unit ${unitFile} NAME)
  list(APPEND packageUnits ${unit})
  file(STRINGS ${unitFile} installSection REGEX "^\\[Install\\]$")
  if(installSection)
    list(APPEND installableUnits ${unit})
  endif()
endforeach()
# Timers first, so that stopping them comes before their services.
list(SORT packageUnits COMPARE STRING ORDER DESCENDING)
list(JOIN packageUnits " " packageUnits)
list(JOIN installableUnits " " installableUnits)
install(FILES ${packageUnitFiles} DESTINATION /lib/systemd/system)

# 0640 and group sportscrape once the maintainer script has made the group.
install(FILES contrib/environment DESTINATION /etc/sportscrape
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
install(FILES contrib/sportscrape.cron DESTINATION /etc/cron.d RENAME sportscrape)
install(FILES contrib/debian/logrotate DESTINATION /etc/logrotate.d RENAME sportscrape)
install(FILES contrib/debian/tmpfiles.conf DESTINATION /usr/lib/tmpfiles.d RENAME sportscrape.conf)
install(DIRECTORY DESTINATION /var/log/sportscrape)

# The files that name the version are filled in when the version changes, at build time; here
# their templates keep the placeholder (@packageVersion@ stands for itself).
set(packageVersion "@packageVersion@")
configure_file(contrib/debian/build-settings.in ${packageDir}/build-settings.in @ONLY)
# Debian wants a compressed changelog beside the copyright, even a short one. Dated by the day
# (or SOURCE_DATE_EPOCH), and written only when it changes, so that configuring again does not
# build the package anew.
string(TIMESTAMP packageDate "%a, %d %b %Y 00:00:00 +0000" UTC)
string(CONCAT changelogText "sportscrape (@packageVersion@) unstable; urgency=medium\n\n"
       "  * Built from the sportscrape sources; their history holds the changes.\n\n"
       " -- ${SPORTSCRAPE_PACKAGE_MAINTAINER}  ${packageDate}\n")
file(CONFIGURE OUTPUT ${packageDir}/changelog.in CONTENT "${changelogText}")
foreach(file build-settings changelog)
  set(fill${file} ${CMAKE_COMMAND} -DVERSION_FILE=${CMAKE_BINARY_DIR}/generated/version.txt
      -DTEMPLATE=${packageDir}/${file}.in -DOUTPUT=${packageDir}/${file} -P ${CMAKE_SOURCE_DIR}/cmake/version.cmake)
  # Filled once here too, so that a configured tree already holds them.
  execute_process(COMMAND ${fill${file}} COMMAND_ERROR_IS_FATAL ANY)
  add_custom_command(OUTPUT ${packageDir}/${file} COMMAND ${fill${file}}
                     DEPENDS ${CMAKE_BINARY_DIR}/generated/version.txt ${packageDir}/${file}.in
                             ${CMAKE_SOURCE_DIR}/cmake/version.cmake
                     VERBATIM)
endforeach()

# Manual pages and the changelog compressed as Debian's policy asks: gzip -9n, no name or time.
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${packageDir}/changelog.gz COMMAND ${GZIP_PROGRAM} -9nc ${packageDir}/changelog >
                   ${packageDir}/changelog.gz DEPENDS ${packageDir}/changelog VERBATIM)
file(GLOB manualPages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/contrib/man/*.1)
set(compressedPages "")
foreach(page IN LISTS manualPages)
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${packageDir}/${name}.gz COMMAND ${GZIP_PROGRAM} -9nc ${page} > ${packageDir}/${name}.gz
                     DEPENDS ${page} VERBATIM)
  list(APPEND compressedPages ${packageDir}/${name}.gz)
endforeach()
add_custom_target(sportscrape_package_files ALL DEPENDS ${packageDir}/build-settings ${packageDir}/changelog.gz
                  ${compressedPages})
install(FILES ${compressedPages} DESTINATION share/man/man1)
install(FILES ${packageDir}/build-settings README.md contrib/debian/copyright ${packageDir}/changelog.gz
        DESTINATION ${sportscrapeDocDir})
# The environment file holds the database password: not readable by all, on purpose.
install(FILES contrib/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME sportscrape)

# The maintainer scripts, with the units of this build.
foreach(script postinst prerm postrm)
  configure_file(contrib/debian/${script}.in ${packageDir}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sportscrape)
# The version that configuring found; cpack takes the one of the last build (package/cpack.cmake).
set(CPACK_PACKAGE_VERSION ${configuredVersion})
set(CPACK_SPORTSCRAPE_CONFIGURED_VERSION ${configuredVersion})
configure_file(contrib/debian/cpack.cmake.in ${packageDir}/cpack.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${packageDir}/cpack.cmake)
set(CPACK_PACKAGE_CONTACT "${SPORTSCRAPE_PACKAGE_MAINTAINER}")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "keeps a sports catalogue database up to date from French sports sites\n"
       "sportscrape reads news feeds and league schedule pages through a local\n"
       "Tor client and stores news items, teams and matches in a PostgreSQL\n"
       "database. Its two jobs, news and schedule, run from the systemd timers\n"
       "or from cron.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tor, redis-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packageDir}/postinst ${packageDir}/prerm ${packageDir}/postrm
                                       ${CMAKE_SOURCE_DIR}/contrib/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# One package of every installed file, the programs of every target included.
set(CPACK_STRIP_FILES ON)
include(CPack)
