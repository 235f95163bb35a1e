// nphost with the plug-in's cooperation server: started on a free port, again on another
// when another program takes that port first.
#ifndef QEL_TESTS_HOSTCOOP_H
#define QEL_TESTS_HOSTCOOP_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Starts nphost with args(port), whose arguments must include "--status-log" statusLog (a
// file in the test's directory), and waits for the status line in which the server says it
// listens on that port; *port gets it. -1 when no such line came.
pid_t StartNphostListening(const std::function<std::vector<std::string>(int port)>& args,
                           const std::string& statusLog, int* port);

#endif
