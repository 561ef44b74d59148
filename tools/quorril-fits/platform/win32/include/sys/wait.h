// How a process ended, for the Windows host: its exit code. A process that Windows ended
// for an exception (an access violation, 0xC0000005) is counted as ended by a signal, its
// number the one POSIX gives such an end.
#pragma once

#define WIFSIGNALED(code) (((unsigned)(code) & 0xF0000000u) == 0xC0000000u)
#define WTERMSIG(code) ((unsigned)(code) == 0xC0000005u ? 11 : (unsigned)(code) == 0xC000013Au ? 2 : 6)
#define WIFEXITED(code) (!WIFSIGNALED(code))
#define WEXITSTATUS(code) ((int)(code) & 0xff)
