#pragma once

#include <string>
#include <utility>
#include <vector>

// The plant's connection string: where it comes from, whether it may be
// used, and how it may be shown. It is read with libpq's own parser, and a
// `dbname` that is itself a connection string (libpq takes one) is read
// through, so that what is checked and shown is what is used.

// HISTORY_SERVER, a libpq connection string: the environment's when set,
// else kvctrl.conf's. Empty when neither names a server.
std::string configuredHistoryServer();

// The settings the string comes to, `dbname` read through, in libpq's
// keyword order. False when libpq cannot read it.
using ConnectionSettings = std::vector<std::pair<std::string, std::string>>;
bool connectionSettings(const std::string &conninfo, ConnectionSettings &settings);

// The connection string as it may be shown (a dry run, an error line): its
// settings as key=value pairs without any secret, every value that is not
// plain printable ASCII quoted, control bytes written as \xHH, so a value
// cannot start a line of its own. Empty when libpq cannot read it.
std::string shownConnection(const std::string &conninfo);

// Passwords live in ~/.pgpass or PGPASSFILE, where libpq looks for them: a
// connection string that libpq cannot read is refused, and so is one that
// sets any setting libpq keeps secret (password, sslpassword), in itself,
// through the environment (PGPASSWORD) or through its service's entry in a
// pg_service.conf. The error never quotes the string.
bool acceptableConnection(const std::string &conninfo, std::string &error);
