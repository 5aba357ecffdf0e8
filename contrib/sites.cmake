# The site settings of a production build, read before the project's own defaults:
#
#   cmake -C ~/sportscrape/sites.cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
#
# Copy this file out of the clone to where the builds are made (~/sportscrape/sites.cmake, say,
# not /etc/sportscrape on a server, which the builder cannot read), put the real hosts in it and
# build every new version with the same copy, so that an upgrade keeps what the running binary
# carries. A host is matched byte for byte against the host of a URL, port included. The
# values below are the placeholders that the demo and the tests use: a build that keeps one of them
# warns when it is configured, and does not scrape that site. A version that reads a new site
# brings its line here (configuring the clone checks that every site of the build has one): a
# copy made before it leaves the new host at its placeholder, which that warning names.
set(scoreSiteHost "www.scores.example" CACHE STRING "Host of the live-score site: league pages with a week selector, weekly fixture tables")
set(portalHost "www.sports-portal.example" CACHE STRING "Host of the multi-sport news portal: articles; league pages with a rounds drop-down")
set(rugbyPortalHost "www.rugby-portal.example" CACHE STRING "Host of the rugby news portal: articles; league pages with a rounds drop-down")
set(dailyHost "www.sports-daily.example" CACHE STRING "Host of the sports daily newspaper: articles")
set(federationHost "www.tt-federation.example" CACHE STRING "Host of the table-tennis federation: articles")
set(footballNewsHost "www.football-news.example" CACHE STRING "Host of the football news site: articles")

# Limits on one page fetch, in seconds: reaching a site (proxy, CONNECT, TLS), and the whole fetch.
set(connectTimeoutSeconds 30 CACHE STRING "Limit on reaching a site: proxy, CONNECT and TLS")
set(fetchTimeoutSeconds 120 CACHE STRING "Limit on one whole fetch, redirects included")
# Limit on opening one database connection (the start-up ping and each new pooled one), in seconds.
set(databaseConnectTimeoutSeconds 30 CACHE STRING "Limit on opening one database connection")
