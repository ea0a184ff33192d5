// Calls per second of HSDIGetSystemState against a minimal in-process daemon,
// beside the same bytes exchanged over a raw Unix-socket
// connect/write/read/close loop with the same daemon. Both connect to the
// same named socket and get the same reply; the ratio of the two costs is
// what the client library adds (path, channel, stub, framing, logging).
//
// Run: build/<tree>/daemons/hsd/client/hsdi_client_bench

#include "hsdi_client.h"
#include "standin_server.h"
#include "testsupport/wire.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<standin::FakeDaemon> g_server;
std::string g_path;
std::string g_requestBytes;   // what the client sends for the call
size_t g_replySize = 0;       // what the daemon answers

hsd::GetSystemStateInput request()
{
    hsd::GetSystemStateInput in;
    in.set_get_players(true);
    return in;
}

standin::Reply reply()
{
    standin::Reply r;
    r.hasAppStatus = true;
    r.appStatus = 0;
    return r;
}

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
BENCHMARK(BM_HSDIGetSystemState)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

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
        while (got < g_replySize) {
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        close(fd);
        if (got != g_replySize) {
            state.SkipWithError("short reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawUnixSocketLoop)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the usual table and keeps each benchmark's median rate (over the
// repetitions, which run interleaved so that a change in machine load hits
// both loops alike) for the verdict.
class RateReporter : public benchmark::ConsoleReporter {
public:
    RateReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) {
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                rates[run.run_name.function_name] = it->second.value;
            } else if (run.run_type == Run::RT_Iteration) {
                rates.emplace(run.run_name.function_name, it->second.value);
            }
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);  // a later argument may turn it off
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    hsdi::client::HSDIClient_SetTestInstanceNum(static_cast<int>(getpid()));
    g_path = hsdi::client::hsdiSocketName;
    g_server = standin::FakeDaemon::named(g_path, [](const standin::Received&) { return reply(); });
    if (!g_server) {
        std::fprintf(stderr, "cannot listen on %s\n", g_path.c_str());
        return 1;
    }
    g_server->setRecording(false);
    g_requestBytes = testsupport::frame(std::string("\x0a\x0eGetSystemState", 16)) +
                     testsupport::frame(request().SerializeAsString());
    g_replySize = standin::answerOf(reply()).bytes.size();

    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto client = reporter.rates.find("BM_HSDIGetSystemState");
    auto raw = reporter.rates.find("BM_RawUnixSocketLoop");
    if (client != reporter.rates.end() && raw != reporter.rates.end() && client->second > 0) {
        const double ratio = raw->second / client->second;
        std::printf("median: HSDIGetSystemState %.0f calls/s; raw Unix-socket loop %.0f exchanges/s\n",
                    client->second, raw->second);
        std::printf("client cost / raw cost = %.2f (limit 1.50): %s\n", ratio,
                    ratio <= 1.5 ? "within" : "OVER");
    }
    g_server.reset();
    return 0;
}
