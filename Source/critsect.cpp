// The per-instance lock over a private temporary file.
// The file is made by mkostemp and only ever used through that descriptor; its offset stays
// at 0, so every process that shares the descriptor locks the same range.
#include "critsect.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct CritSection* CreateCritSection() {
  auto* cs = static_cast<CritSection*>(calloc(1, sizeof(CritSection)));
  if (cs) cs->LockFileFD = -1;
  return cs;
}

int InitCritSection(struct CritSection* This) {
  if (!This) return -1;
  if (This->LockFileName[0] && This->LockFileFD >= 0) return 0;
  char name[sizeof This->LockFileName] = "/tmp/qel.lock.XXXXXX";
  // The descriptor mkstemp returns is kept: reopening the file by name would leave a
  // window in which another file could take its place.
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) {
    This->LockFileFD = -1;
    This->LockFileName[0] = '\0';
    return -1;
  }
  This->LockFileFD = fd;
  memcpy(This->LockFileName, name, sizeof name);
  return 0;
}

namespace {
void LockOp(struct CritSection* This, int op) {
  if (!This || This->LockFileFD < 0) return;
  // lockf works on the range from the file offset, which the descriptor shares with
  // every child: keep it at 0 so all processes lock the same range.
  lseek(This->LockFileFD, 0, SEEK_SET);
  while (lockf(This->LockFileFD, op, 0) != 0 && errno == EINTR) {
  }
}
}  // namespace

void EnterCritSection(struct CritSection* This) { LockOp(This, F_LOCK); }

void LeaveCritSection(struct CritSection* This) { LockOp(This, F_ULOCK); }

void DeleteCritSection(struct CritSection* This) {
  if (!This) return;
  if (This->LockFileFD >= 0) close(This->LockFileFD);
  This->LockFileFD = -1;
  if (This->LockFileName[0]) unlink(This->LockFileName);
  This->LockFileName[0] = '\0';
}
