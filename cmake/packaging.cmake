# The Debian package of a Release build (cpack -G DEB in the build folder): every program that
# the project installs into bin/ (the package's /usr/bin), the systemd units (not enabled), an
# example environment file, the cron recipe, and the site settings that the build carries.

set(sportscrapeDocDir share/doc/sportscrape)
set(SPORTSCRAPE_PACKAGE_MAINTAINER "sportscrape developers <sportscrape@example.org>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")

install(FILES contrib/sportscrape-news.service contrib/sportscrape-news.timer contrib/sportscrape-schedule.service
              contrib/sportscrape-schedule.timer contrib/sportscrape-check.service contrib/sportscrape-check.timer
        DESTINATION /lib/systemd/system)
# 0640 and group sportscrape once the maintainer script has made the group.
install(FILES contrib/environment DESTINATION /etc/sportscrape
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
install(FILES contrib/debian/logrotate DESTINATION /etc/logrotate.d RENAME sportscrape)
install(FILES contrib/debian/tmpfiles.conf DESTINATION /usr/lib/tmpfiles.d RENAME sportscrape.conf)
install(DIRECTORY DESTINATION /var/log/sportscrape)

configure_file(contrib/debian/build-settings.in ${CMAKE_BINARY_DIR}/package/build-settings @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/build-settings README.md contrib/sites.cmake
        DESTINATION ${sportscrapeDocDir})
install(FILES contrib/sportscrape.cron DESTINATION ${sportscrapeDocDir}/examples RENAME cron.d-sportscrape
       )
install(FILES contrib/debian/copyright DESTINATION ${sportscrapeDocDir})
# The environment file holds the database password: not readable by all, on purpose.
install(FILES contrib/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME sportscrape)

# Debian wants a compressed changelog beside the copyright, even a short one.
set(packageChangelog ${CMAKE_BINARY_DIR}/package/changelog)
# Dated by the day (or SOURCE_DATE_EPOCH), and written only when it changes, so that configuring
# again does not rebuild the package.
string(TIMESTAMP packageDate "%a, %d %b %Y 00:00:00 +0000" UTC)
string(CONCAT changelogText "sportscrape (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
       "  * Built from the sportscrape sources; their history holds the changes.\n\n"
       " -- ${SPORTSCRAPE_PACKAGE_MAINTAINER}  ${packageDate}\n")
file(CONFIGURE OUTPUT ${packageChangelog} CONTENT "${changelogText}")
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  add_custom_command(OUTPUT ${packageChangelog}.gz
                     COMMAND ${GZIP_PROGRAM} -9nc ${packageChangelog} > ${packageChangelog}.gz
                     DEPENDS ${packageChangelog} VERBATIM)
  add_custom_target(sportscrape_changelog ALL DEPENDS ${packageChangelog}.gz)
  install(FILES ${packageChangelog}.gz DESTINATION ${sportscrapeDocDir})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sportscrape)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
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
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/contrib/debian/postinst
                                       ${CMAKE_SOURCE_DIR}/contrib/debian/postrm
                                       ${CMAKE_SOURCE_DIR}/contrib/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# One package of every installed file, the programs of every target included.
set(CPACK_STRIP_FILES ON)
include(CPack)
