// Starting qnpserver processes on loopback addresses of their own, for the streaming tests
// and the streaming benchmark (no test framework needed).
#ifndef QEL_QNPSERVERPROC_H
#define QEL_QNPSERVERPROC_H

#include <sys/types.h>

#include <string>
#include <vector>

struct QnpserverProcess {
  pid_t pid = -1;       // -1 when none could be started
  std::string address;  // 127.0.0.N it listens on
};

// Starts `program` with "--address 127.0.0.N --port port" and args, trying N from `start`
// on (wrapping within 2..251) until one listens; waits for its "listening" line.
QnpserverProcess StartQnpserver(const std::string& program, int start, int port,
                                const std::vector<std::string>& args);
// Ends the process now (SIGKILL) and reaps it.
void StopQnpserver(QnpserverProcess& p);

#endif
