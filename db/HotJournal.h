// Files left by a write that was interrupted (a killed process): telling a hot rollback journal
// beside a database, and playing it back safely for a tool that otherwise only reads.
#pragma once

#include <string>

namespace SQLiteHelper {

class HotJournal {
 public:
  // "<path>-journal", where the library keeps the rollback journal.
  static std::string JournalPath(const std::string& databasePath);
  // True when a non-empty journal lies beside the file. Whether it is hot (a write died midway)
  // only the library can tell for sure; a read-only open of such a file fails with ReadOnly.
  static bool Present(const std::string& databasePath);

  enum class Outcome { NothingToDo, Recovered, WrongKey, Damaged, Failed };
  struct Report {
    Outcome outcome = Outcome::Failed;
    std::string message;  // what happened, for people; never holds the key
  };
  // Plays the journal back as the game's next open would, rolling the file back to its state
  // before the interrupted write. First on a copy in the temporary directory: only when the copy
  // opens with `password` and passes the cipher and page checks is the file itself opened
  // read-write (which plays the journal back in place, crash-safe, and removes the journal).
  static Report Recover(const std::string& databasePath, const std::string& password);
};

}  // namespace SQLiteHelper
