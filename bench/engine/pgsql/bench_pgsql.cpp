// Batch move into PostgreSQL: the same rows (about 140 bytes, mixed types)
// from a dBASE and a Paradox table through our writer (COPY in batches),
// against `pgdbf table.dbf | psql`, pgloader, and psql's \copy of them as
// CSV, all into the same private server. Rows: CORVANE_BENCH_ROWS (default
// 1,000,000). Each run also reports the server's CPU over it; a run may
// find autovacuum still busy with the table of the run before, so compare
// runs of one benchmark each (--benchmark_filter) for the cleanest figures.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "bench/engine/sqlite/benchsupport.h"

namespace {

std::map<std::string, std::string> g_env;
std::string g_state;

engine::DatabaseParams serverParams() {
    return {{"SERVER NAME", g_env["PGHOST"]}, {"PORT", g_env["PGPORT"]}, {"DATABASE NAME", g_env["PGDATABASE"]},
            {"USER NAME", g_env["PGUSER"]}};
}

std::string psql() {
    return "psql -q -v ON_ERROR_STOP=1 -h '" + g_env["PGHOST"] + "' -p " + g_env["PGPORT"] + " -U " + g_env["PGUSER"] + " -d " +
           g_env["PGDATABASE"];
}

void sql(const std::string& text) { sqlbench::runShell(psql() + " -c \"" + text + "\" >/dev/null"); }

// CPU seconds of a process (utime + stime), with its reaped children's
// when asked; 0 when it is gone.
double cpuOf(const std::string& pid, bool withChildren) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    std::istringstream rest(line.substr(line.rfind(')') + 2));  // fields from the state on
    std::string field;
    double t = 0;
    for (int i = 3; rest >> field && i <= 17; ++i)
        if (i == 14 || i == 15 || (withChildren && (i == 16 || i == 17))) t += std::strtod(field.c_str(), nullptr);
    return t / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The whole server's CPU so far: the postmaster, the backends it reaped,
// and its live children (writer, checkpointer, WAL writer, autovacuum),
// whose ids go to children when asked.
double serverCpu(std::set<std::string>* children = nullptr) {
    std::ifstream pidFile(g_env["CLUSTER_DIR"] + "/data/postmaster.pid");
    std::string master;
    if (!std::getline(pidFile, master)) return 0;
    double t = cpuOf(master, true);
    if (children) children->clear();
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string line;
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string state, ppid;
        if (!(rest >> state >> ppid) || ppid != master) continue;
        t += cpuOf(pid, false);
        if (children) children->insert(pid);
    }
    return t;
}

std::map<std::string, double> g_serverCpu;

// The run, with the server's CPU over it.
sqlbench::RunResult measured(const std::string& name, const std::function<sqlbench::RunResult()>& body) {
    std::set<std::string> before, now;
    const double start = serverCpu(&before);
    auto r = body();
    // A backend's CPU counts once the server has reaped it: wait until the
    // processes the run started are gone.
    auto started = [&] {
        serverCpu(&now);
        return std::any_of(now.begin(), now.end(), [&](const std::string& p) { return !before.count(p); });
    };
    for (int i = 0; i < 150 && started(); ++i) usleep(20000);
    g_serverCpu[name] = serverCpu() - start;
    return r;
}

void reportRun(benchmark::State& st, const std::string& name, const sqlbench::RunResult& r) {
    st.SetIterationTime(r.seconds);
    st.counters["server_cpu_s"] = g_serverCpu[name];
    sqlbench::record(name, r);
    st.counters["rows_per_s"] = static_cast<double>(sqlbench::rowCount()) / r.seconds;
    st.counters["peak_MiB"] = r.peakMiB;
    if (r.exitCode != 0) st.SkipWithError("the run failed");
}

void ours(benchmark::State& st, const std::string& source, const std::string& table) {
    sqlbench::makeSources();
    for (auto _ : st) {
        sql("DROP TABLE IF EXISTS " + table);
        reportRun(st, table, measured(table, [&] { return sqlbench::run(sqlbench::moveArgs("PGSQL", serverParams(), source, table)); }));
    }
}

void BM_OursFromDbase(benchmark::State& st) { ours(st, sqlbench::workDir() + "/bench.dbf", "ours_from_dbase"); }
void BM_OursFromParadox(benchmark::State& st) { ours(st, sqlbench::workDir() + "/bench.db", "ours_from_paradox"); }

void BM_PgdbfPsql(benchmark::State& st) {
    sqlbench::makeSources();
    for (auto _ : st)
        reportRun(st, "pgdbf_psql", measured("pgdbf_psql", [] {
                      return sqlbench::runShell("pgdbf -s GBK '" + sqlbench::workDir() + "/bench.dbf' | " + psql() + " >/dev/null");
                  }));
}

void BM_Pgloader(benchmark::State& st) {
    sqlbench::makeSources();
    for (auto _ : st) {
        sql("DROP TABLE IF EXISTS pgl");
        const std::string target = "postgresql://" + g_env["PGUSER"] + "@unix:" + g_env["PGHOST"] + ":" + g_env["PGPORT"] + "/" +
                                   g_env["PGDATABASE"] + "?tablename=pgl";
        reportRun(st, "pgloader", measured("pgloader", [&] {
                      return sqlbench::runShell("pgloader --quiet --type dbf --encoding GBK '" + sqlbench::workDir() + "/bench.dbf' '" + target +
                                     "' >/dev/null 2>&1");
                  }));
    }
}

void BM_PsqlCopyCsv(benchmark::State& st) {
    sqlbench::makeSources();
    for (auto _ : st) {
        sql("DROP TABLE IF EXISTS csvt; CREATE TABLE csvt (id INTEGER, name VARCHAR(40), amount DOUBLE PRECISION, day DATE, "
            "ok BOOLEAN, note VARCHAR(60), qty INTEGER)");
        reportRun(st, "psql_copy_csv", measured("psql_copy_csv", [] {
                      return sqlbench::runShell(psql() + " -c \"\\\\copy csvt FROM '" + sqlbench::workDir() + "/bench.csv' CSV\" >/dev/null");
                  }));
    }
}

BENCHMARK(BM_OursFromDbase)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursFromParadox)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgdbfPsql)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pgloader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsqlCopyCsv)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void stopCluster() {
    sqlbench::run({"bash", std::string(CORVANE_SOURCE_DIR) + "/tools/pg-test-cluster.sh", "stop", g_state});
}

}  // namespace

int main(int argc, char** argv) {
    int rc = 0;
    if (sqlbench::moveMain(argc, argv, rc)) return rc;
    benchmark::Initialize(&argc, argv);
    g_state = sqlbench::workDir() + "/cluster.env";
    auto started = sqlbench::run({"bash", std::string(CORVANE_SOURCE_DIR) + "/tools/pg-test-cluster.sh", "start", g_state});
    if (started.exitCode != 0) {
        std::fprintf(stderr, "the PostgreSQL cluster did not start\n");
        return 1;
    }
    std::atexit(stopCluster);
    std::ifstream in(g_state);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) g_env[line.substr(0, eq)] = line.substr(eq + 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, cpu] : g_serverCpu) std::printf("server CPU over %-20s %6.2f s\n", name.c_str(), cpu);
    sqlbench::printSummary({{"ours_from_dbase", "pgdbf_psql"},
                            {"ours_from_dbase", "pgloader"},
                            {"ours_from_dbase", "psql_copy_csv"},
                            {"ours_from_paradox", "pgdbf_psql"},
                            {"ours_from_paradox", "pgloader"}});
    return 0;
}
