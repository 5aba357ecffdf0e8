#pragma once

#include "postgres/pool.hpp"

#include <libpq-fe.h>

// Every statement goes to the server through these, each as its libpq namesake runs it (PQexec,
// PQexecParams, PQexecPrepared, PQprepare) and with the same result: null when it could not be
// sent, libpq's last result otherwise. The sending alone is guarded: once Halt has begun, a
// thread that would send waits until the process ends, while a statement already sent is waited
// for as before.
namespace postgres {

PgResult exec(PGconn* conn, const char* sql);
PgResult execParams(PGconn* conn, const char* sql, int n, const char* const* values);
PgResult execPrepared(PGconn* conn, const char* name, int n, const char* const* values);
PgResult prepare(PGconn* conn, const char* name, const char* sql, int n);

}  // namespace postgres
