// The per-instance lock: a POSIX record lock (lockf) on a private temporary file. Record
// locks belong to the process, so a forked child that inherited the descriptor is excluded
// while the browser process holds the lock, and a process may take it again without
// blocking. The descriptor and file name are held inline, so the record can live in memory
// shared with the children.
#ifndef QEL_CRITSECT_H
#define QEL_CRITSECT_H

struct CritSection {
  int LockFileFD;          // open descriptor of the lock file, -1 when none
  char LockFileName[21];   // "/tmp/qel.lock.XXXXXX" made unique, empty when none
};

struct CritSection* CreateCritSection();
// Creates the lock file; returns 0 on success, -1 (with errno set) when it cannot be created.
int InitCritSection(struct CritSection* This);
void EnterCritSection(struct CritSection* This);
void LeaveCritSection(struct CritSection* This);
void DeleteCritSection(struct CritSection* This);

#endif
