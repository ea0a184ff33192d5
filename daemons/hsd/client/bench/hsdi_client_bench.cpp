// Calls per second and CPU time per call of HSDIGetSystemState against a lean
// responder, beside the same bytes exchanged over a raw Unix-socket
// connect/write/read/close loop with the same responder. Both connect to the
// same named socket and get the same reply; the ratio of the two CPU times is
// what the client library adds (path and peer checks, channel, stub,
// framing, logging).
//
// The responder is a process of its own that reads one request per
// connection and writes a canned reply, so that its work is not counted:
// the CPU time is that of the calling thread (user and system), as Google
// Benchmark measures it. The socket is bound in a private /tmp (a mount
// namespace of the benchmark's own with a fresh tmpfs there); where that is
// not permitted it says so and uses the real /tmp.
//
// Run: build/<tree>/daemons/hsd/client/hsdi_client_bench

#include "hsdi_client.h"
#include "rpc.pb.h"
#include "testsupport/private_tmp.h"
#include "testsupport/wire.h"

#include <benchmark/benchmark.h>

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::string g_path;
std::string g_requestBytes;  // what the client sends for the call
std::string g_replyBytes;    // what the responder answers

const double kCpuLimit = 1.3;  // client CPU per call / raw loop CPU per exchange

hsd::GetSystemStateInput request()
{
    hsd::GetSystemStateInput in;
    in.set_get_players(true);
    return in;
}

// ---- the lean responder ----

// Reads one request (the header frame and the request frame) and writes the
// canned reply.
void serveOne(int fd)
{
    char buf[512];
    size_t have = 0;
    int frames = 0;
    size_t pos = 0;  // start of the next frame in buf
    while (frames < 2) {
        // Parse what is there.
        size_t p = pos;
        uint32_t len = 0;
        int shift = 0;
        bool complete = false;
        while (p < have && shift < 35) {
            unsigned char b = static_cast<unsigned char>(buf[p++]);
            len |= static_cast<uint32_t>(b & 0x7f) << shift;
            shift += 7;
            if ((b & 0x80) == 0) {
                complete = have - p >= len;
                break;
            }
        }
        if (complete) {
            pos = p + len;
            frames++;
            continue;
        }
        if (have == sizeof(buf)) {
            return;  // not a request of this benchmark
        }
        ssize_t n = read(fd, buf + have, sizeof(buf) - have);
        if (n <= 0) {
            return;
        }
        have += static_cast<size_t>(n);
    }
    ssize_t n = send(fd, g_replyBytes.data(), g_replyBytes.size(), MSG_NOSIGNAL);
    (void)n;
}

// Starts the responder process on a socket listening at g_path; its pid,
// or -1.
pid_t startResponder()
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, g_path.c_str(), sizeof(sa.sun_path) - 1);
    unlink(g_path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(0);
        }
        for (;;) {
            int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                _exit(1);
            }
            serveOne(c);
            close(c);
        }
    }
    close(fd);
    return pid;
}

// ---- the two loops ----

void BM_HSDIGetSystemState(benchmark::State& state)
{
    const hsd::GetSystemStateInput in = request();
    for (auto _ : state) {
        hsd::GetSystemStateOutput out;
        if (hsdi::client::HSDIGetSystemState(in, out) != 0) {
            state.SkipWithError("call failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HSDIGetSystemState)->UseRealTime();

void BM_RawUnixSocketLoop(benchmark::State& state)
{
    sockaddr_un sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, g_path.c_str(), sizeof(sa.sun_path) - 1);
    char buf[256];
    for (auto _ : state) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
            send(fd, g_requestBytes.data(), g_requestBytes.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(g_requestBytes.size())) {
            state.SkipWithError("raw exchange failed");
            break;
        }
        size_t got = 0;
        while (got < g_replyBytes.size()) {
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        close(fd);
        if (got != g_replyBytes.size()) {
            state.SkipWithError("short reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawUnixSocketLoop)->UseRealTime();

// Prints the usual table and keeps each benchmark's median rate and CPU time
// per iteration over the repetitions for the verdict.
class RateReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double rate = 0;   // per second of wall time
        double cpuNs = 0;  // CPU time per iteration
    };

    RateReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) {
                continue;
            }
            Figures f;
            f.rate = it->second.value;
            f.cpuNs = run.GetAdjustedCPUTime() * 1e9 /
                      benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                figures[run.run_name.function_name] = f;
            } else if (run.run_type == Run::RT_Iteration) {
                figures.emplace(run.run_name.function_name, f);
            }
        }
    }
    std::map<std::string, Figures> figures;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::string why = testsupport::enterPrivateTmp();
    if (!why.empty()) {
        std::fprintf(
            stderr,
            "hsdi_client_bench: no private /tmp (%s); the socket is bound in the real /tmp "
            "(run as root, allow user namespaces, or use tools/run-isolated)\n",
            why.c_str());
    }

    // Both loops, and the responder forked below, run on the processor the
    // benchmark starts on: every exchange then hands over between the two
    // processes on one processor, as on a single-core board, instead of
    // waking an idle one, whose cost swings with the machine's load.
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    if (cpu >= 0) {
        CPU_SET(cpu, &one);
    }
    if (cpu < 0 || sched_setaffinity(0, sizeof(one), &one) != 0) {
        std::fprintf(stderr, "hsdi_client_bench: cannot pin to one processor: %s\n",
                     std::strerror(errno));
    }

    // Defaults that later arguments may override: ten repetitions,
    // interleaved so that a change in machine load hits both loops alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char repetitions[] = "--benchmark_repetitions=10";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave, repetitions, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    hsdi::client::HSDIClient_SetTestInstanceNum(static_cast<int>(getpid()));
    g_path = hsdi::client::hsdiSocketName;
    g_requestBytes = testsupport::frame(std::string("\x0a\x0eGetSystemState", 16)) +
                     testsupport::frame(request().SerializeAsString());
    RpcStatus status;
    status.set_status(RpcStatus::OK);
    status.set_appstatus(0);
    g_replyBytes = testsupport::frame(status.SerializeAsString()) +
                   testsupport::frame(hsd::GetSystemStateOutput().SerializeAsString());

    const pid_t responder = startResponder();
    if (responder < 0) {
        std::fprintf(stderr, "cannot listen on %s: %s\n", g_path.c_str(), std::strerror(errno));
        return 1;
    }

    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    kill(responder, SIGKILL);
    waitpid(responder, nullptr, 0);
    unlink(g_path.c_str());

    auto client = reporter.figures.find("BM_HSDIGetSystemState");
    auto raw = reporter.figures.find("BM_RawUnixSocketLoop");
    if (client != reporter.figures.end() && raw != reporter.figures.end() &&
        raw->second.cpuNs > 0) {
        const double ratio = client->second.cpuNs / raw->second.cpuNs;
        std::printf(
            "median: HSDIGetSystemState %.0f calls/s, %.2f us CPU per call; "
            "raw Unix-socket loop %.0f exchanges/s, %.2f us CPU per exchange\n",
            client->second.rate, client->second.cpuNs / 1000, raw->second.rate,
            raw->second.cpuNs / 1000);
        std::printf("client CPU / raw CPU = %.2f (limit %.2f): %s\n", ratio, kCpuLimit,
                    ratio <= kCpuLimit ? "within" : "OVER");
    }
    return 0;
}
