/*
 * Maps each named result code to its own spelling with a single switch, and falls back to the
 * decimal number for a value that has no name.
 */
#include "db/SQLiteResult.h"

#include <string>

namespace SQLiteHelper {

std::string ResultName(Result result) {
  switch (result) {
    case Result::OK: return "OK";
    case Result::Error: return "Error";
    case Result::Internal: return "Internal";
    case Result::Perm: return "Perm";
    case Result::Abort: return "Abort";
    case Result::Busy: return "Busy";
    case Result::Locked: return "Locked";
    case Result::NoMem: return "NoMem";
    case Result::ReadOnly: return "ReadOnly";
    case Result::Interrupt: return "Interrupt";
    case Result::IOError: return "IOError";
    case Result::Corrupt: return "Corrupt";
    case Result::NotFound: return "NotFound";
    case Result::Full: return "Full";
    case Result::CannotOpen: return "CannotOpen";
    case Result::LockErr: return "LockErr";
    case Result::Empty: return "Empty";
    case Result::SchemaChngd: return "SchemaChngd";
    case Result::TooBig: return "TooBig";
    case Result::Constraint: return "Constraint";
    case Result::Mismatch: return "Mismatch";
    case Result::Misuse: return "Misuse";
    case Result::NotImplementedLFS: return "NotImplementedLFS";
    case Result::AccessDenied: return "AccessDenied";
    case Result::Format: return "Format";
    case Result::Range: return "Range";
    case Result::NonDBFile: return "NonDBFile";
    case Result::Notice: return "Notice";
    case Result::Warning: return "Warning";
    case Result::Row: return "Row";
    case Result::Done: return "Done";
  }
  // Reached when no case matches, which can happen because the enum's int32_t base lets it hold an
  // unnamed number. PrimaryResult casts whatever the low byte is, so a code of 200 becomes a
  // Result without an enumerator and comes out here as "200".
  return std::to_string(static_cast<int32_t>(result));
}

}  // namespace SQLiteHelper
