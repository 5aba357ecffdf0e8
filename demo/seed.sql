-- Sample catalogue of the demo: three sports, their feeds and five leagues, one of each kind that
-- the schedule job meets. @FEEDS@ stands for the address of the sample feed server, which the
-- demo program fills in once that server has a port.

INSERT INTO mainapp_sport (id, name, clean_name) VALUES
    (1, 'Football', 'football'),
    (2, 'Rugby', 'rugby'),
    (3, 'Tennis de table', 'tennis-de-table');

INSERT INTO mainapp_country (id, name, clean_name) VALUES
    (1, 'France', 'france');

INSERT INTO mainapp_source (id, sport_id, name, clean_name, feed_url) VALUES
    (1, 1, 'Le fil football', 'le-fil-football', 'http://@FEEDS@/feeds/football.xml'),
    (2, 2, 'Rugby : les dernières actualités', 'rugby---les-dernieres-actualites', 'http://@FEEDS@/feeds/rugby.atom'),
    (3, 3, 'Fédération de tennis de table', 'federation-de-tennis-de-table', 'http://@FEEDS@/feeds/tennis-de-table.json');

-- The clean names are what get_matching_league looks for in the clean titles and tags of the
-- sample articles.
INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name, gender, schedule_url, mdays, matches_by_mday) VALUES
    -- Week selector of the live-score site: the weeks are read, and each sample week holds
    -- one match day of three fixtures.
    (1, 1, 1, 'Ligue 1', 'ligue-1', 1, 'http://www.scores.example/ligue-1/calendrier/', 38, 3),
    -- A site that the schedule job does not know: the league ends with "list sources error".
    (2, 1, 1, 'Ligue 2', 'ligue-2', 1, 'http://www.foot-direct.example/ligue-2/calendrier/', 38, 10),
    -- Rounds drop-down of the portal: its rounds are listed, and the first one is refused
    -- ("league source error"), on every run.
    (3, 2, 1, 'Top 14', 'top-14', 1, 'http://www.sports-portal.example/rugby/top-14/calendrier/', 26, 7),
    -- No schedule page: the schedule job passes these over.
    (4, 2, 1, 'Pro D2', 'pro-d2', 1, NULL, NULL, NULL),
    (5, 3, 1, 'Pro A', 'pro-a', 1, NULL, NULL, NULL);
