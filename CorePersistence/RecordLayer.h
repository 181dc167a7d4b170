#pragma once

// The record layer over the SQLite C API, in one include:
//  - Database: one connection (execute, fetch rows, transactions, schema
//    introspection, SQL functions, tracing, change hooks, online backup).
//  - Statement, Row, DatabaseValue: prepared statements, rows by name and
//    position (with named scopes), typed conversions (optional, integers,
//    real, text, blob, Date as "yyyy-MM-dd HH:mm:ss.SSS" UTC, UUID).
//  - DatabaseWriter: read / write / writeWithoutTransaction /
//    barrierWriteWithoutTransaction / change observers; implemented by
//    DatabaseQueue (one connection, also in memory) and DatabasePool (WAL,
//    one writer, concurrent readers).
//  - DatabaseMigrator: identifier-keyed migrations, one transaction each.
//  - Record: records declared once, generic insert/update/save/fetch.
#include "CorePersistence/Database/Configuration.h"
#include "CorePersistence/Database/Database.h"
#include "CorePersistence/Database/DatabaseError.h"
#include "CorePersistence/Database/DatabasePool.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "CorePersistence/Database/DatabaseValue.h"
#include "CorePersistence/Database/DatabaseWriter.h"
#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Database/Statement.h"
#include "CorePersistence/Migration/DatabaseMigrator.h"
#include "CorePersistence/Records/Record.h"
