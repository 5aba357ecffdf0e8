# The site settings of a production build, read before the project's own defaults:
#
#   cmake -C /etc/sportscrape/sites.cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
#
# Copy this file out of the clone (to /etc/sportscrape/sites.cmake, say), put the real hosts in it
# and build every new version with the same copy, so that an upgrade keeps what the running
# binary carries. A host is matched byte for byte against the host of a URL, port included. The
# values below are the placeholders that the demo and the tests use: a build that keeps one of them
# warns when it is configured, and does not scrape that site.
set(scoreSiteHost "www.scores.example" CACHE STRING "Host of the live-score site")
set(portalHost "www.sports-portal.example" CACHE STRING "Host of the multi-sport news portal")
set(rugbyPortalHost "www.rugby-portal.example" CACHE STRING "Host of the rugby news portal")
set(dailyHost "www.sports-daily.example" CACHE STRING "Host of the sports daily newspaper")
set(federationHost "www.tt-federation.example" CACHE STRING "Host of the table-tennis federation")
set(footballNewsHost "www.football-news.example" CACHE STRING "Host of the football news site")

# Limits on one page fetch, in seconds: reaching a site (proxy, CONNECT, TLS), and the whole fetch.
set(connectTimeoutSeconds 30 CACHE STRING "Limit on reaching a site: proxy, CONNECT and TLS")
set(fetchTimeoutSeconds 120 CACHE STRING "Limit on one whole fetch, redirects included")
# Limit on opening one database connection (the start-up ping and each new pooled one), in seconds.
set(databaseConnectTimeoutSeconds 30 CACHE STRING "Limit on opening one database connection")
