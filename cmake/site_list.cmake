# The outside sites of the build, declared once in CMakeLists.txt with sportscrape_site() and
# written out from there by sportscrape_site_settings(): the host settings and their placeholder
# warning, the hosts of the settings header, the site table of src/sites/ (site_table.hpp), the
# lines of the package's build-settings, and the README's table of hosts (generated/site_table.md,
# which a test compares with README.md). contrib/sites.cmake, the file that operators copy, is
# kept by hand and checked here, so that it can never leave a site out.

set(sportscrapeSites "")

# One site: name is its SiteHost constant in namespace sites, setting the cache variable that
# holds its host, placeholder the host in the reserved .example domain that the demo and the
# tests use, and about what the site is and what of it is read.
function(sportscrape_site name setting placeholder about)
  if(NOT setting MATCHES "^[a-z][A-Za-z]*Host$")
    message(FATAL_ERROR "sportscrape_site(${name}): the setting ${setting} must be lowerCamel and end in Host")
  endif()
  set(sportscrapeSites ${sportscrapeSites} ${name} PARENT_SCOPE)
  set(sportscrapeSite_${name}_setting ${setting} PARENT_SCOPE)
  set(sportscrapeSite_${name}_placeholder ${placeholder} PARENT_SCOPE)
  set(sportscrapeSite_${name}_about "${about}" PARENT_SCOPE)
  set(${setting} ${placeholder} CACHE STRING "Host of the ${about}")
endfunction()

# The line that sets the host of site in contrib/sites.cmake.
function(sportscrape_site_settings_line name outVariable)
  set(setting ${sportscrapeSite_${name}_setting})
  set(${outVariable}
      "set(${setting} \"${sportscrapeSite_${name}_placeholder}\" CACHE STRING \"Host of the ${sportscrapeSite_${name}_about}\")"
      PARENT_SCOPE)
endfunction()

# Stops the configuration when contrib/sites.cmake does not set every host of the list to its
# placeholder, or sets one that the list does not have.
function(sportscrape_check_settings_file file)
  file(READ ${file} text)
  # Each line is looked for between two line ends, the first and the last line of the file too.
  set(text "\n${text}\n")
  set(missing "")
  set(settings "")
  foreach(name IN LISTS sportscrapeSites)
    sportscrape_site_settings_line(${name} line)
    string(FIND "${text}" "\n${line}\n" found)
    if(found EQUAL -1)
      string(APPEND missing "\n  ${line}")
    endif()
    list(APPEND settings ${sportscrapeSite_${name}_setting})
  endforeach()
  if(missing)
    message(FATAL_ERROR "${file} leaves out sites of the list in CMakeLists.txt, or gives them other "
                        "placeholders; it needs these lines:${missing}")
  endif()
  string(REGEX MATCHALL "\nset\\([A-Za-z]+Host " assignments "${text}")
  foreach(assignment IN LISTS assignments)
    string(REGEX REPLACE "^\nset\\(([A-Za-z]+Host) $" "\\1" setting "${assignment}")
    if(NOT setting IN_LIST settings)
      message(FATAL_ERROR "${file} sets ${setting}, which is no site of the list in CMakeLists.txt")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()

# A host left at its placeholder (the reserved .example domain) never matches a real URL: such a
# build scrapes nothing of that site. The demo and the tests use the placeholders on purpose.
function(sportscrape_warn_placeholder_hosts)
  set(placeholderHosts "")
  foreach(name IN LISTS sportscrapeSites)
    set(setting ${sportscrapeSite_${name}_setting})
    if(${setting} MATCHES "\\.example(:[0-9]+)?$")
      list(APPEND placeholderHosts "${setting}=${${setting}}")
    endif()
  endforeach()
  if(placeholderHosts)
    list(JOIN placeholderHosts ", " placeholderText)
    message(WARNING "Placeholder site hosts: ${placeholderText}. This build scrapes nothing of these sites; "
                    "that is right for the demo and the tests, not for production, whose hosts go in a "
                    "settings file read with -C (contrib/sites.cmake is the example).")
  endif()
endfunction()

# Writes what the list gives, warns about the hosts left at their placeholders and checks
# contrib/sites.cmake. Sets, for the templates configured later, siteHostConstants (the hosts of
# settings.hpp) and siteHostSettings (the host lines of the package's build-settings). The texts
# are built as strings, not lists: the descriptions and the C++ lines hold semicolons.
function(sportscrape_site_settings)
  sportscrape_warn_placeholder_hosts()
  sportscrape_check_settings_file(${CMAKE_SOURCE_DIR}/contrib/sites.cmake)

  set(constants "")
  set(table "")
  set(names "")
  set(lines "")
  set(readme "| variable | default | site |\n|---|---|---|\n")
  foreach(name IN LISTS sportscrapeSites)
    set(setting ${sportscrapeSite_${name}_setting})
    set(about "${sportscrapeSite_${name}_about}")
    string(APPEND constants "inline constexpr const char* ${setting} = \"${${setting}}\";\n")
    string(APPEND table "// The ${about}.\ninline constexpr SiteHost ${name}{\"${setting}\", settings::${setting}};\n")
    list(APPEND names ${name})
    string(APPEND lines "${setting}=${${setting}}\n")
    string(APPEND readme "| `${setting}` | ${sportscrapeSite_${name}_placeholder} | ${about} |\n")
  endforeach()

  string(STRIP "${table}" siteHostTable)
  list(JOIN names ", " siteNames)
  configure_file(${CMAKE_SOURCE_DIR}/src/sites/site_table.hpp.in ${CMAKE_BINARY_DIR}/generated/sites/site_table.hpp
                 @ONLY)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/site_table.md CONTENT "${readme}" @ONLY)
  string(STRIP "${constants}" constants)
  string(STRIP "${lines}" lines)
  set(siteHostConstants "${constants}" PARENT_SCOPE)
  set(siteHostSettings "${lines}" PARENT_SCOPE)
endfunction()
