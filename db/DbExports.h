// The database rows of the script export list: SQLiteHelper.SQLiteDatabase, SQLiteParameter,
// QueryData and ColumnInfo. Called once from the export list; lives in its own library so the
// database layer itself does not depend on the Lua bridge.
#pragma once

#include "platform/script/Registry.h"

void RegisterDbExports(script::Registry& registry);
