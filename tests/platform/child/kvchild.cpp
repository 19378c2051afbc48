// A child program for the process tests. The first argument names what it
// does:
//   args A B ...     prints each further argument on a line of its own
//   exit N           ends with exit code N
//   signal N         ends by signal N (its default action)
//   signals          prints the disposition of SIGPIPE, SIGINT, SIGQUIT and
//                    SIGTERM ("default" or "ignored") and whether any signal
//                    is blocked ("mask empty" or "mask set")
//   copy FILE N      copies its standard input to FILE, then ends with code N
//   sleep MS         sleeps, then ends with code 0
//   pwd              prints its working directory
//   touch FILE       creates FILE, then ends with code 0
//   env NAME         prints the variable's value, or "(unset)"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 100;
    std::string what = argv[1];
    if (what == "args") {
        for (int i = 2; i < argc; ++i)
            std::printf("%s\n", argv[i]);
        return 0;
    }
    if (what == "exit" && argc > 2)
        return std::atoi(argv[2]);
    if (what == "signal" && argc > 2) {
        int sig = std::atoi(argv[2]);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return 101;
    }
    if (what == "signals") {
        const struct {
            int sig;
            const char* name;
        } signals[] = {{SIGPIPE, "SIGPIPE"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"}};
        for (const auto& s : signals) {
            struct sigaction a;
            sigaction(s.sig, nullptr, &a);
            std::printf("%s %s\n", s.name, a.sa_handler == SIG_DFL ? "default" : "ignored");
        }
        sigset_t mask;
        sigprocmask(SIG_BLOCK, nullptr, &mask);
        bool empty = true;
        for (int sig = 1; sig < NSIG; ++sig)
            empty = empty && !sigismember(&mask, sig);
        std::printf("mask %s\n", empty ? "empty" : "set");
        return 0;
    }
    if (what == "copy" && argc > 3) {
        FILE* out = std::fopen(argv[2], "wb");
        if (!out)
            return 102;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
            std::fwrite(buf, 1, n, out);
        std::fclose(out);
        return std::atoi(argv[3]);
    }
    if (what == "sleep" && argc > 2) {
        usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
        return 0;
    }
    if (what == "touch" && argc > 2) {
        FILE* f = std::fopen(argv[2], "w");
        return f && std::fclose(f) == 0 ? 0 : 104;
    }
    if (what == "pwd") {
        char buf[4096];
        if (!getcwd(buf, sizeof buf))
            return 103;
        std::printf("%s\n", buf);
        return 0;
    }
    if (what == "env" && argc > 2) {
        const char* v = std::getenv(argv[2]);
        std::printf("%s\n", v ? v : "(unset)");
        return 0;
    }
    return 100;
}
