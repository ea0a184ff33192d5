/*
 * run_measure: runs a command RUNS times and prints, for each run, its wall
 * time and peak memory:  "<wall ns> <peak RSS KiB>" per line.
 *
 *   run_measure RUNS COMMAND [ARG...]
 *
 * Each run forks, execs the command with standard output on a pipe, reads
 * everything it prints, and reaps it with wait4. The peak RSS of a process
 * counts the memory of its parent side before exec too, so this small C
 * program (not a script interpreter) does the forking. Wall time: from before
 * the fork to after the reaping. Exit 1 when a run fails.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: run_measure RUNS COMMAND [ARG...]\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    static char buf[65536];
    for (int i = 0; i < runs; i++) {
        int p[2];
        struct timespec t0, t1;
        if (pipe(p) != 0) {
            perror("pipe");
            return 1;
        }
        clock_gettime(CLOCK_MONOTONIC, &t0);
        pid_t pid = fork();
        if (pid < 0) {
            perror("fork");
            return 1;
        }
        if (pid == 0) {
            dup2(p[1], STDOUT_FILENO);
            close(p[0]);
            close(p[1]);
            execv(argv[2], argv + 2);
            _exit(127);
        }
        close(p[1]);
        while (read(p[0], buf, sizeof(buf)) > 0) {
        }
        close(p[0]);
        int status;
        struct rusage ru;
        if (wait4(pid, &status, 0, &ru) != pid) {
            perror("wait4");
            return 1;
        }
        clock_gettime(CLOCK_MONOTONIC, &t1);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "run_measure: %s failed (status 0x%x)\n", argv[2], status);
            return 1;
        }
        long long ns = (long long)(t1.tv_sec - t0.tv_sec) * 1000000000LL +
                       (t1.tv_nsec - t0.tv_nsec);
        printf("%lld %ld\n", ns, ru.ru_maxrss);
    }
    return 0;
}
