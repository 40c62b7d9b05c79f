// An advisory lock (flock) on a file of the current directory, taken by
// every door run there, so that doors on two nodes sharing the directory
// take turns at a file of fixed name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lock_file.h"

namespace vl {

class DirLock {
 public:
  // Opens (creating it if need be, never through a link) the exact file
  // `name` and waits for the lock, calling `wait` between tries; `wait` may
  // throw, or return false to give up (held() is then false). The lock is
  // the file the name leads to once it is held: one taken on a file whose
  // name was removed or replaced meanwhile is taken again on the new one.
  // A file with more than one name, or another user's, is failure 75: the
  // door writes its note into the file. Failures throw a Failure.
  DirLock(std::string_view name, const std::function<bool()>& wait);
  // Closes the file; the lock lasts while a copy of the descriptor handed
  // to another process (see fd) stays open.
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  bool held() const { return held_; }
  int fd() const { return fd_; }
  // The holder the file named when the lock was taken: the last holder's.
  const LockHolder& before() const { return before_; }
  // Who holds the lock, for the next one to wait: "PID program" as the
  // file's text. Only a file that holds nothing else is written (nothing
  // happens where the file is read-only to us).
  void Note(int pid, std::string_view program);
  // While the lock is held: when the name no longer leads to the locked file
  // (a clean-up removed it), a new file is made there, locked and noted as
  // well, so that the next door waits rather than lock a file of its own.
  void Keep();
  // Lets go of the lock even where a copy of the descriptor lives on.
  void Release();

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<int> kept_;  // files Keep made under the name, locked too
  bool held_ = false;
  bool ours_ = false;  // the file holds nothing but a note: Note may write it
  std::string note_;
  LockHolder before_;
};

// The holder Note named in the lock file `name`: its PID (0: none named) and
// program.
LockHolder NamedHolder(std::string_view name);

// Whether the process `holder` names still runs as the program named (by
// its name in /proc): a PID since reused by another program, or a zombie,
// does not.
bool StillRuns(const LockHolder& holder);

}  // namespace vl
