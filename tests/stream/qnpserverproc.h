// Starting qnpserver processes on loopback addresses of their own, for the streaming tests
// and the streaming benchmark (no test framework needed).
#ifndef QEL_QNPSERVERPROC_H
#define QEL_QNPSERVERPROC_H

#include <sys/types.h>

#include <string>
#include <vector>

struct QnpserverProcess {
  pid_t pid = -1;       // -1 when none could be started
  std::string address;  // the loopback address it listens on
};

// The n-th loopback address of this process: 127.A.B.N with A.B from the process id and N
// from n (wrapping within 2..251), so that servers of programs running at the same time
// (also those of other build directories) rarely meet on one address.
std::string LoopbackAddress(int n);

// Starts `program` with "--address A --port port" and args, trying the loopback addresses
// A of numbers `start`, start + 1, ... until one listens; waits for its "listening" line.
QnpserverProcess StartQnpserver(const std::string& program, int start, int port,
                                const std::vector<std::string>& args);
// Ends the process now (SIGKILL) and reaps it.
void StopQnpserver(QnpserverProcess& p);

#endif
