// Core dumps go off once a sign-in token reaches the process. Each case runs
// in a child process: the switch cannot be undone.
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/deep_links/deep_links.h"

using orvina::platform::DeepLinks;

namespace {

// Whether the process may dump core after step, run in a child; -1 when the
// child failed.
int dumpableAfter(const std::function<void()>& step) {
    const pid_t child = fork();
    if (child == 0) {
        step();
        _exit(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(CoreDumps, GoOffWhenALinkOfOursArrivesAndNotBefore) {
    EXPECT_EQ(dumpableAfter([] {}), 1);
    EXPECT_EQ(dumpableAfter([] { DeepLinks::instance().deliver(QUrl("https://example.com/?token=t")); }), 1);
    EXPECT_EQ(dumpableAfter([] { DeepLinks::instance().deliver(QUrl("orvina://auth/callback?accessToken=t")); }), 0);
}
