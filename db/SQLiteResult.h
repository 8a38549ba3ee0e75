// The library's result codes, storage classes, threading modes and open flags under the
// names the database layer uses, and the names that appear in error messages.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace SQLiteHelper {

// The values are taken from the macros in sqlite3.h, so a plain cast converts between a library
// return code and this enum. An enumerator added here also needs a case in ResultName, or messages
// will show its number instead of its name.
enum class Result : int32_t {
  OK = SQLITE_OK,
  Error = SQLITE_ERROR,
  Internal = SQLITE_INTERNAL,
  Perm = SQLITE_PERM,
  Abort = SQLITE_ABORT,
  Busy = SQLITE_BUSY,
  Locked = SQLITE_LOCKED,
  NoMem = SQLITE_NOMEM,
  ReadOnly = SQLITE_READONLY,
  Interrupt = SQLITE_INTERRUPT,
  IOError = SQLITE_IOERR,
  Corrupt = SQLITE_CORRUPT,
  NotFound = SQLITE_NOTFOUND,
  Full = SQLITE_FULL,
  CannotOpen = SQLITE_CANTOPEN,
  LockErr = SQLITE_PROTOCOL,
  Empty = SQLITE_EMPTY,
  SchemaChngd = SQLITE_SCHEMA,
  TooBig = SQLITE_TOOBIG,
  Constraint = SQLITE_CONSTRAINT,
  Mismatch = SQLITE_MISMATCH,
  Misuse = SQLITE_MISUSE,
  NotImplementedLFS = SQLITE_NOLFS,
  AccessDenied = SQLITE_AUTH,
  Format = SQLITE_FORMAT,
  Range = SQLITE_RANGE,
  NonDBFile = SQLITE_NOTADB,
  Notice = SQLITE_NOTICE,
  Warning = SQLITE_WARNING,
  // Row and Done are not failures: sqlite3_step returns them for a row that is ready and for a
  // statement that has finished, so testing for OK alone would misread a successful step.
  Row = SQLITE_ROW,
  Done = SQLITE_DONE,
};

// An extended code carries its primary code in the low byte and the detail above it.
// SQLITE_IOERR_READ is 10 | (1 << 8) = 266, and 266 & 0xff gives 10, which is Result::IOError.
// Reduce such a code with PrimaryResult before comparing it with a Result.
enum class ExtendedResult : int32_t {
  IOErrorRead = SQLITE_IOERR_READ,
  IOErrorShortRead = SQLITE_IOERR_SHORT_READ,
  IOErrorWrite = SQLITE_IOERR_WRITE,
  IOErrorFsync = SQLITE_IOERR_FSYNC,
  IOErrorDirFSync = SQLITE_IOERR_DIR_FSYNC,
  IOErrorTruncate = SQLITE_IOERR_TRUNCATE,
  IOErrorFStat = SQLITE_IOERR_FSTAT,
  IOErrorUnlock = SQLITE_IOERR_UNLOCK,
  IOErrorRdlock = SQLITE_IOERR_RDLOCK,
  IOErrorDelete = SQLITE_IOERR_DELETE,
  IOErrorBlocked = SQLITE_IOERR_BLOCKED,
  IOErrorNoMem = SQLITE_IOERR_NOMEM,
  IOErrorAccess = SQLITE_IOERR_ACCESS,
  IOErrorCheckReservedLock = SQLITE_IOERR_CHECKRESERVEDLOCK,
  IOErrorLock = SQLITE_IOERR_LOCK,
  IOErrorClose = SQLITE_IOERR_CLOSE,
  IOErrorDirClose = SQLITE_IOERR_DIR_CLOSE,
  IOErrorSHMOpen = SQLITE_IOERR_SHMOPEN,
  IOErrorSHMSize = SQLITE_IOERR_SHMSIZE,
  IOErrorSHMLock = SQLITE_IOERR_SHMLOCK,
  IOErrorSHMMap = SQLITE_IOERR_SHMMAP,
  IOErrorSeek = SQLITE_IOERR_SEEK,
  IOErrorDeleteNoEnt = SQLITE_IOERR_DELETE_NOENT,
  IOErrorMMap = SQLITE_IOERR_MMAP,
  LockedSharedcache = SQLITE_LOCKED_SHAREDCACHE,
  BusyRecovery = SQLITE_BUSY_RECOVERY,
  CannottOpenNoTempDir = SQLITE_CANTOPEN_NOTEMPDIR,
  CannotOpenIsDir = SQLITE_CANTOPEN_ISDIR,
  CannotOpenFullPath = SQLITE_CANTOPEN_FULLPATH,
  CorruptVTab = SQLITE_CORRUPT_VTAB,
  ReadonlyRecovery = SQLITE_READONLY_RECOVERY,
  ReadonlyCannotLock = SQLITE_READONLY_CANTLOCK,
  ReadonlyRollback = SQLITE_READONLY_ROLLBACK,
  AbortRollback = SQLITE_ABORT_ROLLBACK,
  ConstraintCheck = SQLITE_CONSTRAINT_CHECK,
  ConstraintCommitHook = SQLITE_CONSTRAINT_COMMITHOOK,
  ConstraintForeignKey = SQLITE_CONSTRAINT_FOREIGNKEY,
  ConstraintFunction = SQLITE_CONSTRAINT_FUNCTION,
  ConstraintNotNull = SQLITE_CONSTRAINT_NOTNULL,
  ConstraintPrimaryKey = SQLITE_CONSTRAINT_PRIMARYKEY,
  ConstraintTrigger = SQLITE_CONSTRAINT_TRIGGER,
  ConstraintUnique = SQLITE_CONSTRAINT_UNIQUE,
  ConstraintVTab = SQLITE_CONSTRAINT_VTAB,
  NoticeRecoverWAL = SQLITE_NOTICE_RECOVER_WAL,
  NoticeRecoverRollback = SQLITE_NOTICE_RECOVER_ROLLBACK,
};

// The numbers are the ones sqlite3_column_type returns, written as literals, so they must not be
// renumbered.
enum class DataType : int32_t { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

enum class ConfigOption : int32_t { SingleThread = 1, MultiThread = 2, Serialized = 3 };

enum class SQLiteOpenFlags : int32_t {
  ReadOnly = 1,
  ReadWrite = 2,
  Create = 4,
  NoMutex = 0x8000,
  FullMutex = 0x10000,
  SharedCache = 0x20000,
  PrivateCache = 0x40000,
  ProtectionComplete = 0x100000,
  ProtectionCompleteUnlessOpen = 0x200000,
  // Two bits, the union of ProtectionComplete and ProtectionCompleteUnlessOpen: 0x100000 |
  // 0x200000.
  ProtectionCompleteUntilFirstUserAuthentication = 0x300000,
  ProtectionNone = 0x400000,
};

// A scoped enum has no built-in |, hence the casts. ReadWrite | Create gives 2 | 4 = 6, a valid
// value although no enumerator is called that.
constexpr SQLiteOpenFlags operator|(SQLiteOpenFlags a, SQLiteOpenFlags b) {
  return static_cast<SQLiteOpenFlags>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
// True as soon as one bit is shared, so a flag made of several bits matches on a part of them, and
// a flag of 0 never matches.
constexpr bool HasFlag(SQLiteOpenFlags flags, SQLiteOpenFlags flag) {
  return (static_cast<int32_t>(flags) & static_cast<int32_t>(flag)) != 0;
}

// The primary code of a primary or extended library code.
constexpr Result PrimaryResult(int code) { return static_cast<Result>(code & 0xff); }

// "CannotOpen", "NonDBFile", ...; a code outside the table gives its number.
std::string ResultName(Result result);

}  // namespace SQLiteHelper
