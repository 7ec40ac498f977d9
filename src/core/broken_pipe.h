#pragma once
// Writes to a pipe or socket whose reader has gone fail with EPIPE instead of ending the program.

// Sets SIGPIPE to be ignored for the whole process. Called once at the start of main, before any thread
// exists; children started through the process runner get the default disposition back.
void ignore_broken_pipe_signal();
