// The Slurm recipe (examples/ci/compare.sh and merge.sh) on a real Slurm
// cluster of one node, made for the test in a folder of the build: munged,
// slurmctld and slurmd on 127.0.0.1, run as the current user, with their
// key, configuration, state, spool, logs and pid files in that folder. The
// array of shards and the dependent merge are submitted with sbatch, and
// the merged reports must be those of one run of the whole suite. Without
// Slurm's or munge's programs, or when the daemons do not come up, the test
// is skipped with the reason.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "merged_result.h"
#include "support.h"

namespace {

const std::string kBatch = SPECTCMP_BATCH_BINARY;
const std::string kRecipes = SPECTCMP_EXAMPLES_DIR "/ci";
const std::string kWorkParent = SPECTCMP_TEST_WORK_DIR;

// The program `name` on PATH or in the system's sbin folders (which a
// user's PATH may lack), or "".
std::string find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// Polls `done` every 100 ms for at most `seconds`.
bool wait_until(const std::function<bool()>& done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A TCP port of 127.0.0.1 that no one listens on: the kernel's choice for
// a socket bound to port 0.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

std::string tail_of(const std::string& path, std::size_t bytes = 1500)
{
    const std::string text = read_file(path);
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// The test's children: with the test a subreaper, the processes the
// daemons leave behind (slurmstepd detaches from slurmd) become its
// children when their parent ends.
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    const pid_t own = getpid();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // /proc/PID/stat: "PID (NAME) STATE PPID ...", the name in parentheses.
        const std::string stat = read_file(entry.path().string() + "/stat");
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(name_end + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == own) {
            found.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
        }
    }
    return found;
}

// Waits for every child left (at most 20 s, then SIGKILL), and reaps it.
void reap_descendants()
{
    const bool ended = wait_until(
        [] {
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            return children().empty();
        },
        20);
    if (!ended) {
        for (const pid_t pid : children()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

// A daemon run in the foreground as a child of the test, its output in
// `log`. It gets SIGTERM if the test's thread ends first (a crash, ctest's
// timeout), and is stopped and waited for when the object goes away.
class Daemon {
public:
    Daemon(const std::vector<std::string>& command, const std::string& log)
    {
        std::vector<char*> argv;
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Only what is safe between fork and exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(127);
            }
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            setpgid(0, 0);  // a terminal's ^C is the test's to handle
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out);
        close(in);
    }
    ~Daemon() { stop(); }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    bool running()
    {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
        }
        return pid_ > 0;
    }

    // SIGTERM, and SIGKILL when it has not ended within 20 s.
    void stop()
    {
        if (!running()) {
            return;
        }
        kill(pid_, SIGTERM);
        if (!wait_until([this] { return !running(); }, 20)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// Slurm's programs, found on PATH or in /usr/sbin; "" for one not found.
struct SlurmPrograms {
    std::string munged = find_program("munged");
    std::string slurmctld = find_program("slurmctld");
    std::string slurmd = find_program("slurmd");
    std::string sbatch = find_program("sbatch");
    std::string scontrol = find_program("scontrol");
    std::string scancel = find_program("scancel");

    // Why the cluster cannot be made, or "".
    std::string missing() const
    {
        for (const auto& [program, package] : {std::pair{munged, "munge"}, std::pair{slurmctld, "slurmctld"},
                                               std::pair{slurmd, "slurmd"}, std::pair{sbatch, "slurm-client"},
                                               std::pair{scontrol, "slurm-client"}, std::pair{scancel, "slurm-client"}}) {
            if (program.empty()) {
                return std::string("Slurm's or munge's programs are missing (Debian: apt-get install ") + package +
                       "; make test installs them)";
            }
        }
        return "";
    }
};

// A field of a job's record in `scontrol -o show job` ("" when absent).
std::string job_field(const std::string& record, const std::string& name)
{
    const std::size_t at = record.find(" " + name + "=");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = at + name.size() + 2;
    return record.substr(start, record.find(' ', start) - start);
}

bool job_has_ended(const std::string& record)
{
    const std::string state = job_field(record, "JobState");
    for (const char* ended : {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY", "BOOT_FAIL",
                              "DEADLINE", "PREEMPTED"}) {
        if (state == ended) {
            return true;
        }
    }
    return false;
}

// The exit status of an ended job, from its ExitCode (status:signal), as a
// shell gives it (128 + the signal).
int job_exit_status(const std::string& record)
{
    const std::string code = job_field(record, "ExitCode");
    const std::size_t colon = code.find(':');
    if (colon == std::string::npos) {
        return -1;
    }
    const int signal_number = std::atoi(code.c_str() + colon + 1);
    return signal_number != 0 ? 128 + signal_number : std::atoi(code.c_str());
}

// A cluster of one node in `dir`. start() brings it up; the destructor
// cancels the jobs submitted through it and stops the daemons, whatever
// happened in between.
class Cluster {
public:
    Cluster(const SlurmPrograms& programs, const std::string& dir) : programs_(programs), dir_(dir) {}
    ~Cluster()
    {
        if (!jobs_.empty() && slurmctld_ && slurmctld_->running()) {
            std::vector<std::string> args = {"--full"};
            args.insert(args.end(), jobs_.begin(), jobs_.end());
            client(programs_.scancel, args);
            // Until the jobs have left the node, so that no step outlives slurmd.
            wait_until([this] { return !any_job_active(); }, 30);
        }
        slurmd_.reset();
        slurmctld_.reset();
        munged_.reset();
        reap_descendants();
    }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    std::string conf() const { return dir_ + "/slurm.conf"; }

    // "" once the node takes jobs, else why not.
    std::string start()
    {
        const std::string socket = dir_ + "/munge/socket";
        if (socket.size() >= 108) {
            return "the folder's path is too long for munge's socket: " + socket;
        }
        std::filesystem::create_directories(dir_ + "/munge");
        std::filesystem::create_directories(dir_ + "/state");
        std::filesystem::create_directories(dir_ + "/spool");
        std::filesystem::create_directories(dir_ + "/log");
        chmod((dir_ + "/munge").c_str(), 0711);  // munged refuses a socket folder others may write
        std::string key(1024, '\0');
        std::random_device random;
        for (char& c : key) {
            c = static_cast<char>(random());
        }
        const std::string key_file = dir_ + "/munge.key";
        write_bytes(key_file, key);
        chmod(key_file.c_str(), 0400);

        munged_ = std::make_unique<Daemon>(
            std::vector<std::string>{programs_.munged, "--foreground", "--socket=" + socket, "--key-file=" + key_file,
                                     "--pid-file=" + dir_ + "/munged.pid", "--log-file=" + dir_ + "/log/munged.log",
                                     "--seed-file=" + dir_ + "/munged.seed"},
            dir_ + "/log/munged.out");
        if (!wait_until([&] { return std::filesystem::exists(socket) || !munged_->running(); }, 10) ||
            !munged_->running()) {
            return "munged did not come up: " + tail_of(dir_ + "/log/munged.out");
        }

        const int controller_port = free_port();
        const int node_port = free_port();
        if (controller_port < 0 || node_port < 0 || controller_port == node_port) {
            return "no free ports on 127.0.0.1";
        }
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        const passwd* user = getpwuid(getuid());
        if (user == nullptr) {
            return "the current user has no name";
        }
        const long cpus = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        write_bytes(conf(),
                    "ClusterName=spectcmp\n"
                    "SlurmctldHost=" + std::string(host) + "(127.0.0.1)\n"
                    "SlurmctldPort=" + std::to_string(controller_port) + "\n"
                    "SlurmdPort=" + std::to_string(node_port) + "\n"
                    "SlurmUser=" + user->pw_name + "\nSlurmdUser=" + user->pw_name + "\n"
                    "AuthType=auth/munge\nCredType=cred/munge\nAuthInfo=socket=" + socket + "\n"
                    "StateSaveLocation=" + dir_ + "/state\nSlurmdSpoolDir=" + dir_ + "/spool\n"
                    "SlurmctldPidFile=" + dir_ + "/slurmctld.pid\nSlurmdPidFile=" + dir_ + "/slurmd.pid\n"
                    "SlurmctldLogFile=" + dir_ + "/log/slurmctld.log\nSlurmdLogFile=" + dir_ + "/log/slurmd.log\n"
                    // No cgroups, no accounting: what a machine without either runs.
                    "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
                    "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
                    // The builtin scheduler starts a job the moment it can run;
                    // backfill's passes take three times as long here.
                    "SchedulerType=sched/builtin\nSelectType=select/cons_tres\nSelectTypeParameters=CR_CPU\n"
                    "SlurmdParameters=config_overrides\nMpiDefault=none\nMailProg=/bin/true\nReturnToService=2\n"
                    "NodeName=localhost NodeAddr=127.0.0.1 CPUs=" + std::to_string(cpus) + " State=UNKNOWN\n"
                    "PartitionName=main Nodes=localhost Default=YES MaxTime=INFINITE State=UP\n");

        slurmctld_ = std::make_unique<Daemon>(std::vector<std::string>{programs_.slurmctld, "-D", "-c", "-f", conf()},
                                              dir_ + "/log/slurmctld.out");
        slurmd_ = std::make_unique<Daemon>(
            std::vector<std::string>{programs_.slurmd, "-D", "-f", conf(), "-N", "localhost"}, dir_ + "/log/slurmd.out");
        std::string state;
        const bool idle = wait_until(
            [&] {
                if (!slurmctld_->running() || !slurmd_->running()) {
                    return true;
                }
                state = client(programs_.scontrol, {"-o", "show", "node", "localhost"}).out;
                return state.find("State=IDLE") != std::string::npos;
            },
            30);
        if (!idle || state.find("State=IDLE") == std::string::npos) {
            return "the Slurm node did not come up: " + state + "\nslurmctld: " +
                   tail_of(dir_ + "/log/slurmctld.out") + "\nslurmd: " + tail_of(dir_ + "/log/slurmd.out");
        }
        return "";
    }

    // A client program, with the cluster's configuration and `environment`.
    RunResult client(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment = {}) const
    {
        RunOptions options;
        options.environment = environment;
        options.environment.push_back("SLURM_CONF=" + conf());
        options.timeout_seconds = 30;
        return run_with(program, args, options);
    }

    // sbatch --parsable: the job's id, or "" (with `error`).
    std::string submit(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                       std::string* error)
    {
        std::vector<std::string> all = {"--parsable"};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult r = client(programs_.sbatch, all, environment);
        const std::string id = r.out.substr(0, r.out.find_first_of(";\n"));
        if (r.status != 0 || id.empty()) {
            *error = "sbatch exited with " + std::to_string(r.status) + ": " + r.err;
            return "";
        }
        jobs_.push_back(id);
        return id;
    }

    // scontrol's one line per job (an array: per task) of job `id`.
    std::vector<std::string> job_records(const std::string& id) const
    {
        std::vector<std::string> records;
        std::istringstream lines(client(programs_.scontrol, {"-o", "show", "job", id}).out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("JobId=") != std::string::npos) {
                records.push_back(line);
            }
        }
        return records;
    }

private:
    bool any_job_active() const
    {
        for (const std::string& id : jobs_) {
            for (const std::string& record : job_records(id)) {
                if (!job_has_ended(record)) {
                    return true;
                }
            }
        }
        return false;
    }

    SlurmPrograms programs_;
    std::string dir_;
    std::vector<std::string> jobs_;
    std::unique_ptr<Daemon> munged_;
    std::unique_ptr<Daemon> slurmctld_;
    std::unique_ptr<Daemon> slurmd_;
};

// Whether every folder from `path` up to the root may be entered by all.
bool open_to_all_above(std::string path)
{
    for (;;) {
        struct stat info {};
        if (stat(path.empty() ? "/" : path.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return false;
        }
        const std::size_t slash = path.rfind('/');
        if (path.empty() || slash == std::string::npos) {
            return true;
        }
        path.erase(slash);
    }
}

class SlurmRecipe : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = programs_.missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        // Under the build folder, unless its path leaves no room for the
        // socket, or a folder above it is closed to others (a clone made in
        // mktemp -d's folder): munged refuses a socket there.
        work_ = std::make_unique<TempDir>(kWorkParent.size() < 64 && open_to_all_above(kWorkParent)
                                              ? kWorkParent
                                              : std::filesystem::temp_directory_path().string());
        // What the daemons leave running ends as the test's child, and is
        // waited for when the cluster goes.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // munged wants every folder above its socket open to all (execute).
        chmod(work_->path("").c_str(), 0711);
        cluster_ = std::make_unique<Cluster>(programs_, work_->path("c"));
        const std::string failure = cluster_->start();
        if (!failure.empty()) {
            GTEST_SKIP() << failure;
        }
    }
    // The cluster goes before its folder.
    void TearDown() override
    {
        cluster_.reset();
        work_.reset();
    }

    SlurmPrograms programs_;
    std::unique_ptr<TempDir> work_;
    std::unique_ptr<Cluster> cluster_;
};

// A job's record once it has ended (within `seconds`), or "" (with `error`).
std::string wait_for_job(const Cluster& cluster, const std::string& id, double seconds, std::string* error)
{
    std::vector<std::string> records;
    const bool ended = wait_until(
        [&] {
            records = cluster.job_records(id);
            return records.size() == 1 && job_has_ended(records[0]);
        },
        seconds);
    if (!ended) {
        *error = "job " + id + " did not end within " + std::to_string(static_cast<int>(seconds)) +
                 " s: " + (records.empty() ? "no such job" : records[0]);
        return "";
    }
    return records[0];
}

// Arrays of four shards, and the merge once they have all ended, as
// compare.sh and merge.sh say to submit them (the array's size overridden
// on sbatch's command line, with SHARDS). The first run merges into the
// one-machine run; in the second, task 3 does not run, and the merge
// refuses, naming the shard and the run, and writes nothing, although the
// first run's shard 3 is there; task 3 run again in its run (RUN_ID) makes
// the merge whole.
TEST_F(SlurmRecipe, ArrayOfShardsThenMergeGiveTheOneMachineRun)
{
    const std::string project = work_->path("project");
    write_recipe_suite(project);
    const std::vector<std::string> environment = {recipe_path(kBatch, work_->path("stubs")),
                                                  "SPECTCMP_PREINSTALLED=1",
                                                  std::string("MANIFEST=") + kRecipeManifest, "SHARDS=4", "RUN_ID="};
    // The recipe's processors per task, unless the node has fewer.
    const bool one_cpu = sysconf(_SC_NPROCESSORS_ONLN) < 2;
    const std::vector<std::string> cpus = one_cpu ? std::vector<std::string>{"--cpus-per-task=1"}
                                                  : std::vector<std::string>{};
    std::string error;
    const auto compare = [&](const std::string& array, const std::vector<std::string>& more_environment,
                             const std::vector<std::string>& more_args = {}) {
        std::vector<std::string> args = {"--array=" + array, "--chdir=" + project,
                                         "--output=" + project + "/compare-%A-%a.out"};
        args.insert(args.end(), cpus.begin(), cpus.end());
        args.insert(args.end(), more_args.begin(), more_args.end());
        args.push_back(kRecipes + "/compare.sh");
        std::vector<std::string> env = environment;
        env.insert(env.end(), more_environment.begin(), more_environment.end());
        return cluster_->submit(args, env, &error);
    };
    // merge.sh once the array has ended: its record.
    const auto merge = [&](const std::string& run, const std::string& array) {
        std::vector<std::string> env = environment;
        env.push_back("RUN_ID=" + run);
        const std::string id =
            cluster_->submit({"--dependency=afterany:" + array, "--chdir=" + project,
                              "--output=" + project + "/merge-%j.out", kRecipes + "/merge.sh"},
                             env, &error);
        return id.empty() ? std::pair<std::string, std::string>{} : std::pair{id, wait_for_job(*cluster_, id, 120, &error)};
    };
    const auto reports_of = [&](const std::string& run, int status) {
        SuiteReports merged;
        merged.junit = project + "/reports/" + run + "/junit.xml";
        merged.json = project + "/reports/" + run + "/report.jsonl";
        merged.report_dir = project + "/reports/" + run + "/suite";
        merged.status = status;
        return merged;
    };

    const std::string first = compare("0-3", {});
    ASSERT_FALSE(first.empty()) << error;
    const auto [first_merge, first_record] = merge(first, first);
    ASSERT_FALSE(first_record.empty()) << error;
    // Every shard ended on its own (status 1 where it holds a failed pair)
    // and left its report folder in the run's, comparing on the processors
    // Slurm gave it (shard 0 has two pairs).
    const std::vector<std::string> shards = cluster_->job_records(first);
    ASSERT_EQ(shards.size(), 4u);
    for (const std::string& shard : shards) {
        const std::string task = job_field(shard, "ArrayTaskId");
        const int status = job_exit_status(shard);
        const std::string out = read_file(project + "/compare-" + first + "-" + task + ".out");
        EXPECT_TRUE(status == 0 || status == 1) << "shard " << task << " exited with " << status << ":\n" << out;
        EXPECT_TRUE(std::filesystem::exists(project + "/reports/" + first + "/shard-" + task + "/index.html"))
            << "shard " << task;
        if (task == "0") {
            EXPECT_NE(out.find(one_cpu ? " with 1 job, shard 0/4" : " with 2 jobs, shard 0/4"), std::string::npos)
                << out;
        }
    }
    const std::string first_out = project + "/merge-" + first_merge + ".out";
    EXPECT_TRUE(same_as_one_machine_run(project, kRecipeManifest, reports_of(first, job_exit_status(first_record))))
        << "merge.sh's output:\n" << read_file(first_out);

    // The second run's task 3 never runs: cancelled while the array is held.
    const std::string second = compare("0-3", {}, {"--hold"});
    ASSERT_FALSE(second.empty()) << error;
    const RunResult cancelled = cluster_->client(programs_.scancel, {second + "_3"});
    ASSERT_EQ(cancelled.status, 0) << cancelled.err;
    const RunResult released = cluster_->client(programs_.scontrol, {"release", second});
    ASSERT_EQ(released.status, 0) << released.err;
    const auto [refused_merge, refused_record] = merge(second, second);
    ASSERT_FALSE(refused_record.empty()) << error;
    const std::string refused_out = read_file(project + "/merge-" + refused_merge + ".out");
    EXPECT_EQ(job_exit_status(refused_record), 2) << refused_out;
    EXPECT_NE(refused_out.find("spectcmp-batch: 1 pair of the manifest is in no folder of run " + second +
                               ": 'reversed' (line 5); no folder of run " + second + " is of shard 3/4\n"),
              std::string::npos)
        << refused_out;
    EXPECT_NE(refused_out.find("spectcmp-batch: nothing was merged\n"), std::string::npos) << refused_out;
    EXPECT_FALSE(std::filesystem::exists(project + "/reports/" + second + "/junit.xml"));
    EXPECT_FALSE(std::filesystem::exists(project + "/reports/" + second + "/report.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(project + "/reports/" + second + "/suite"));
    EXPECT_TRUE(std::filesystem::exists(project + "/reports/" + first + "/shard-3/results.jsonl"));

    // Task 3 run again in the second run, as the README says.
    const std::string again = compare("3", {"RUN_ID=" + second});
    ASSERT_FALSE(again.empty()) << error;
    const auto [whole_merge, whole_record] = merge(second, again);
    ASSERT_FALSE(whole_record.empty()) << error;
    EXPECT_TRUE(same_as_one_machine_run(project, kRecipeManifest, reports_of(second, job_exit_status(whole_record))))
        << "merge.sh's output:\n" << read_file(project + "/merge-" + whole_merge + ".out");
}

}  // namespace
