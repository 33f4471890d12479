#pragma once
// Tests that talk over D-Bus run on a session bus of their own: without one,
// the test program starts again inside dbus-run-session.
#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

inline void RerunOnPrivateBus(int argc, char** argv) {
    if (qgetenv("CORVANE_PRIVATE_BUS") == "1") return;
    setenv("CORVANE_PRIVATE_BUS", "1", 1);
    std::vector<char*> args;
    static char runner[] = "dbus-run-session";
    static char dashes[] = "--";
    args.push_back(runner);
    args.push_back(dashes);
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp(runner, args.data());
    std::perror("dbus-run-session");
    std::exit(1);
}
