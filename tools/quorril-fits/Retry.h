// System calls that a signal can interrupt (EINTR), made again until they end otherwise.
#pragma once

#include <errno.h>

// Calls call() until its result is other than -1 with errno EINTR, and gives that result.
template <typename Call>
inline auto retryInterrupted(Call call) -> decltype(call()) {
    for (;;) {
        auto result = call();
        if (!(result < 0 && errno == EINTR)) return result;
    }
}
