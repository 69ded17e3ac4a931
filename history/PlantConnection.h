#pragma once

#include <string>

// The plant's connection string: where it comes from, whether it may be
// used, and how it may be shown.

// HISTORY_SERVER, a libpq connection string: the environment's when set,
// else kvctrl.conf's. Empty when neither names a server.
std::string configuredHistoryServer();

// The connection string as it may be shown (a dry run, an error line): its
// settings as key=value pairs without the password. Empty when libpq cannot
// read it.
std::string shownConnection(const std::string &conninfo);

// Passwords live in ~/.pgpass or PGPASSFILE, where libpq looks for them:
// a connection string that libpq cannot read, or that carries a password,
// is refused, and so is PGPASSWORD in the environment.
bool acceptableConnection(const std::string &conninfo, std::string &error);
