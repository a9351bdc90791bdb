// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral::server {

class Database;

// Brings the schema to the newest version, one transaction for all steps. The same statements
// serve SQLite and PostgreSQL; on PostgreSQL an advisory lock lets several instances start at
// once. Throws DatabaseError when the schema is newer than this program.
void migrate(const Database& db);

}  // namespace nimbral::server
