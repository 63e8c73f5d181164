// Programs the Linux backend runs: to their end, on their own, or fed a
// request on their input. Between fork and exec the child does only what
// is safe in a process copied from a multithreaded host.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace netc {

// Runs a program to its end, its output discarded; returns its exit status,
// or -1.
int run_program(char* const argv[], char* const envp[]);

// Runs a program with `input` on its standard input and reads at most `cap`
// bytes of its standard output into `out`, until it ends; returns the number
// read, or -1 when the program could not be started.
long run_with_input(char* const argv[], char* const envp[], const iovec* input, int parts,
                    void* out, std::size_t cap);

// Starts a program that runs on by itself in a session of its own, not a
// child of the host (it outlives it). Returns its pid, or -1.
pid_t spawn_detached(char* const argv[], char* const envp[]);

// True while `pid` runs the program called `comm` (any program when comm
// is null) and is no zombie.
bool process_alive(pid_t pid, const char* comm);

}  // namespace netc
