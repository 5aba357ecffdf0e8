-- The privileges of the database role that runs sportscrape, column by column: what the jobs
-- read, what they write, the sequences of the rows they add, the function that picks a news
-- item's league, and what `sportscrape-inspect status` and `check` read. Run by the owner of the
-- web application's tables, as one transaction (a failure grants nothing):
--   psql -v ON_ERROR_STOP=1 -d webapp -f grants.sql
-- (the role here is sportscrape; it needs LOGIN and a password, and nothing else).
BEGIN;

GRANT USAGE ON SCHEMA public TO sportscrape;

GRANT SELECT (id, name, clean_name) ON mainapp_sport TO sportscrape;
GRANT SELECT (id, sport_id, name, clean_name, feed_url) ON mainapp_source TO sportscrape;
GRANT SELECT (id, sport_id, country_id, name, clean_name, gender, schedule_url, ranking_url, channel_url, mdays,
              matches_by_mday, rounds, groups, error, trace),
      UPDATE (error, trace)
   ON mainapp_league TO sportscrape;

GRANT SELECT (id, link, source_id, pub_date, teaser, content, author, clean_tags, redirect, error, trace),
      INSERT (title, clean_title, link, pub_date, description, image, teaser, author, content, redirect, haystack,
              tags, clean_tags, error, trace, league_id, source_id, team_id),
      UPDATE (title, clean_title, pub_date, link, description, image, teaser, author, content, redirect, haystack,
              tags, clean_tags, error, trace, league_id, source_id, team_id)
   ON mainapp_news TO sportscrape;
GRANT SELECT (id, name, names, sport_id, country_id, clean_name),
      INSERT (sport_id, country_id, name, clean_name, short_name, long_name, gender, names, tags, clean_tags,
              news_count),
      UPDATE (names)
   ON mainapp_team TO sportscrape;
GRANT SELECT (id, sign, league_id, start_date),
      INSERT (league_id, team_home_id, team_away_id, player_home_id, player_away_id, mday, round, leg, sign, mday_id,
              base_url, start_date, error, trace),
      UPDATE (base_url, start_date, error, trace)
   ON mainapp_match TO sportscrape;

-- The ids of new rows; identity columns need no grant here.
GRANT USAGE ON SEQUENCE mainapp_news_id_seq, mainapp_team_id_seq, mainapp_match_id_seq TO sportscrape;

-- get_matching_league(haystack, sport id), whatever the width of the integer that the schema
-- gives the sport id: each function of that name that the jobs' unqualified call can reach, with
-- a text and an integer of any width as arguments. None is an error.
DO $$
DECLARE
    signature regprocedure;
BEGIN
    FOR signature IN
        SELECT p.oid::regprocedure FROM pg_proc AS p
        WHERE p.proname = 'get_matching_league' AND pg_function_is_visible(p.oid) AND p.pronargs = 2
          AND p.proargtypes[0] = 'text'::regtype
          AND p.proargtypes[1] IN ('smallint'::regtype, 'integer'::regtype, 'bigint'::regtype)
    LOOP
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO sportscrape', signature);
    END LOOP;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'no function get_matching_league(text, integer) to grant: load the schema first';
    END IF;
END
$$;

COMMIT;
