/*
 * SIG_IGN replaces SIGPIPE's default action, which would end the process.
 */
#include "core/broken_pipe.h"

#include <signal.h>

void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }
