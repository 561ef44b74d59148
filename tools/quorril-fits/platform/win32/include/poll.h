// poll for the Windows host: its files and pipes block, so a write never finds one full
// and refusing (EAGAIN), and nothing is ever waited on here.
#pragma once

struct pollfd {
    int fd;
    short events;
    short revents;
};
#define POLLIN 1
#define POLLOUT 4

static inline int poll(struct pollfd* fds, unsigned long count, int timeout) {
    (void)timeout;
    for (unsigned long i = 0; i < count; ++i) fds[i].revents = fds[i].events;
    return (int)count;
}
