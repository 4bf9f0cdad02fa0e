// spectcmp-batch --update-references on temporary copies of a suite: what
// it replaces and what it leaves alone (bytes and times), the refusals, the
// dry run, the shard, and a kill in the middle that leaves every reference
// whole.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "batch_support.h"
#include "fixtures.h"
#include "support.h"

namespace {

using namespace batch_support;
namespace fs = std::filesystem;

const std::string kBatch = SPECTCMP_BATCH_BINARY;

// What must not change of a file that is left alone.
struct Stamp {
    std::string bytes;
    ino_t inode = 0;
    mode_t mode = 0;
    timespec modified{};
    timespec changed{};
};

Stamp stamp(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    Stamp s;
    s.bytes = S_ISLNK(info.st_mode) ? fs::read_symlink(path).string() : read_file(path);
    s.inode = info.st_ino;
    s.mode = info.st_mode;
    s.modified = info.st_mtim;
    s.changed = info.st_ctim;
    return s;
}

void expect_untouched(const Stamp& before, const std::string& path)
{
    const Stamp now = stamp(path);
    EXPECT_EQ(now.bytes, before.bytes) << path;
    EXPECT_EQ(now.inode, before.inode) << path;
    EXPECT_EQ(now.mode, before.mode) << path;
    EXPECT_EQ(now.modified.tv_sec, before.modified.tv_sec) << path;
    EXPECT_EQ(now.modified.tv_nsec, before.modified.tv_nsec) << path;
    EXPECT_EQ(now.changed.tv_nsec, before.changed.tv_nsec) << path;
}

// write_suite(): a suite of eleven pairs: two that failed on their scores and can be
// updated (changed, cut), one that passed, a read error, a known-bad copy
// failed as expected, five refused (rate, format, a link, two pairs of one
// file A) and a pair mismatched by a check. `before` holds every file as it
// was (the references by name, the outputs as out/NAME).
class UpdateReferences : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_.path(name); }

    void write_suite()
    {
        fs::create_directories(path("ref"));
        fs::create_directories(path("out"));
        const auto sound = [&](const std::string& name, const Samples& values,
                               int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16, int rate = 8000) {
            write_sound(path(name), values, 1, format, rate);
        };
        sound("ref/changed.wav", train_);
        sound("out/changed.wav", tone_);                    // failed: updated
        sound("ref/cut.wav", train_);
        sound("out/cut.wav", impulse_train(36));            // failed (length): updated
        sound("ref/same.wav", train_);
        sound("out/same.wav", train_);                      // passed
        sound("ref/broken-b.wav", train_);
        write_broken_flac(path("out/broken.flac"), tone_);  // a read error
        sound("ref/bad.wav", train_);
        sound("out/bad.wav", tone_);                        // a known-bad copy, failed as expected
        sound("ref/rate.wav", train_);
        sound("out/rate.wav", tone_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000);  // fails, at another rate
        sound("ref/format.wav", train_);
        sound("out/format.flac", tone_, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);     // fails, in another format
        sound("ref/target.wav", train_);
        fs::create_symlink("target.wav", path("ref/linked.wav"));
        sound("out/linked.wav", tone_);                     // fails through a link
        sound("ref/shared.wav", train_);
        sound("out/shared-1.wav", tone_);
        sound("out/shared-2.wav", silence(40 * kBlock));    // two failing pairs, one file A
        sound("ref/strict.wav", train_);
        sound("out/strict.wav", tone_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);  // mismatched by a check
        chmod(path("ref/changed.wav").c_str(), 0640);
        write_bytes(path("suite.tsv"), "0\tref/changed.wav\tout/changed.wav\tchanged\n"
                                       "0\tref/cut.wav\tout/cut.wav\tcut\n"
                                       "0\tref/same.wav\tout/same.wav\tsame\n"
                                       "0\tref/broken-b.wav\tout/broken.flac\tbroken\n"
                                       "0\tref/bad.wav\tout/bad.wav\tbad\tfail\n"
                                       "0\tref/rate.wav\tout/rate.wav\trate\n"
                                       "0\tref/format.wav\tout/format.flac\tformat\n"
                                       "0\tref/linked.wav\tout/linked.wav\tlinked\n"
                                       "0\tref/shared.wav\tout/shared-1.wav\tshared-1\n"
                                       "0\tref/shared.wav\tout/shared-2.wav\tshared-2\n"
                                       "0\tref/strict.wav\tout/strict.wav\tstrict\tpass\tstrict\n");
        for (const auto& entry : fs::directory_iterator(path("ref"))) {
            before_[entry.path().filename()] = stamp(entry.path());
        }
        for (const auto& entry : fs::directory_iterator(path("out"))) {
            before_["out/" + entry.path().filename().string()] = stamp(entry.path());
        }
    }

    // Every file of the suite but `changed` is as it was.
    void expect_untouched_but(const std::vector<std::string>& changed)
    {
        for (const auto& [name, s] : before_) {
            if (std::find(changed.begin(), changed.end(), name) == changed.end()) {
                expect_untouched(s, name.rfind("out/", 0) == 0 ? path(name) : path("ref/" + name));
            }
        }
    }

    // The suite's update, as every test after it takes it.
    RunResult update() { return run(kBatch, {"--update-references", "-j", "3", path("suite.tsv")}); }

    std::vector<std::string> refusals() const
    {
        const std::string r = path("ref/");
        return {
            "refused " + r + "rate.wav (rate: failed): file B is 16000 Hz, 1 channel; file A is 8000 Hz, 1 channel: "
            "a reference keeps its sample rate and channel count",
            "refused " + r + "format.wav (format: failed): file B is FLAC (Free Lossless Audio Codec), Signed 16 bit "
            "PCM; file A is WAV (Microsoft), Signed 16 bit PCM: a reference keeps its format",
            "refused " + r + "linked.wav (linked: failed): file A is a symbolic link: a reference is replaced only "
            "where it is a regular file of its own",
            "refused " + r + "shared.wav (shared-1: failed): file A is also file A of pair 'shared-2': a reference is "
            "updated from one pair only",
            "refused " + r + "shared.wav (shared-2: failed): file A is also file A of pair 'shared-1': a reference is "
            "updated from one pair only",
        };
    }

    TempDir dir_;
    const Samples train_ = impulse_train(40);
    const Samples tone_ = ten_bin_tone(40);
    std::map<std::string, Stamp> before_;
};

// A dry run says what would change, and what it would refuse, and changes
// nothing.
TEST_F(UpdateReferences, ADryRunSaysWhatWouldChangeAndWritesNothing)
{
    write_suite();
    const std::string r = path("ref/");
    const RunResult dry = run(kBatch, {"--update-references", "--dry-run", "-j", "3", path("suite.tsv")});
    EXPECT_EQ(dry.status, 1);
    std::vector<std::string> want = {"would update " + r + "changed.wav from " + path("out/changed.wav") +
                                         " (changed: failed)",
                                     "would update " + r + "cut.wav from " + path("out/cut.wav") +
                                         " (cut: failed-length)"};
    const std::vector<std::string> refused = refusals();
    want.insert(want.end(), refused.begin(), refused.end());
    want.push_back("summary: 11 pairs, 7 failed on their scores: 2 references would be updated, 5 refused; a dry run: "
                   "nothing was written");
    std::vector<std::string> got;
    for (const std::string& line : lines_of(dry.out)) {
        got.push_back(squeezed(line));
    }
    EXPECT_EQ(got, want);
    expect_untouched_but({});
}

// Every pair that failed on its scores takes file B's content over file
// A, keeping A's mode, in a new file renamed over the old one; every other
// pair, and every refused one, keeps its files as they were, bytes and
// times, and nothing is left behind.
TEST_F(UpdateReferences, FailingPairsTakeTheirOutputsAndNothingElseIsTouched)
{
    write_suite();
    const std::string r = path("ref/");
    const RunResult updated = update();
    EXPECT_EQ(updated.status, 1);  // refusals
    const std::vector<std::string> lines = lines_of(updated.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(squeezed(lines[0]), "updated " + r + "changed.wav from " + path("out/changed.wav") + " (changed: failed)");
    EXPECT_EQ(squeezed(lines[1]), "updated " + r + "cut.wav from " + path("out/cut.wav") + " (cut: failed-length)");
    EXPECT_EQ(last_line_of(updated.out), "summary: 11 pairs, 7 failed on their scores: 2 references updated, 5 refused");
    EXPECT_EQ(read_file(path("ref/changed.wav")), before_["out/changed.wav"].bytes);
    EXPECT_EQ(read_file(path("ref/cut.wav")), before_["out/cut.wav"].bytes);
    struct stat info {};
    ASSERT_EQ(stat(path("ref/changed.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_NE(info.st_ino, before_["changed.wav"].inode);  // a new file, renamed over the old
    expect_untouched_but({"changed.wav", "cut.wav"});
    for (const auto& entry : fs::directory_iterator(path("ref"))) {
        EXPECT_TRUE(before_.count(entry.path().filename())) << "left behind: " << entry.path();
    }
}

// After the update, the next run passes the pairs it updated.
TEST_F(UpdateReferences, TheNextRunPassesWhatWasUpdated)
{
    write_suite();
    ASSERT_EQ(update().status, 1);
    const RunResult next = run(kBatch, {path("suite.tsv")});
    EXPECT_EQ(squeezed(pair_line_of(next.out, "changed")), "passed changed drop 0 max_diff 0");
    EXPECT_EQ(squeezed(pair_line_of(next.out, "cut")), "passed cut drop 0 max_diff 0");
}

// A shard's pairs only; the pair that shares file A with another shard's
// is refused all the same.
TEST_F(UpdateReferences, AShardUpdatesItsOwnPairsAndRefusesAFileAShared)
{
    write_suite();
    ASSERT_EQ(update().status, 1);
    const RunResult even = run(kBatch, {"--update-references", "--shard", "0/2", path("suite.tsv")});
    EXPECT_EQ(last_line_of(even.out), "summary: 6 pairs, 2 failed on their scores: 0 references updated, 2 refused");
    EXPECT_NE(even.out.find("(format: failed)"), std::string::npos);
    EXPECT_NE(even.out.find("(shared-1: failed)"), std::string::npos);
}

// With --dirs: a reference without its output is never touched.
TEST_F(UpdateReferences, WithDirsAReferenceWithoutItsOutputIsNeverTouched)
{
    fs::create_directories(path("ref2"));
    fs::create_directories(path("out2"));
    write_sound(path("ref2/alone.wav"), train_);
    write_sound(path("ref2/x.wav"), train_);
    write_sound(path("out2/x.wav"), tone_);
    const Stamp alone = stamp(path("ref2/alone.wav"));
    const RunResult dirs = run(kBatch, {"--update-references", "--dirs", path("ref2"), path("out2"), "--margin", "0"});
    EXPECT_EQ(dirs.status, 0);
    EXPECT_EQ(squeezed(lines_of(dirs.out)[0]), "updated " + path("ref2/x.wav") + " from " + path("out2/x.wav") +
                                                    " (x.wav: failed)");
    EXPECT_EQ(last_line_of(dirs.out), "summary: 2 pairs, 1 failed on their scores: 1 reference updated, 0 refused");
    expect_untouched(alone, path("ref2/alone.wav"));
}

// Nothing refused: status 0, and the summary alone.
TEST_F(UpdateReferences, NothingRefusedIsStatusZero)
{
    write_suite();
    ASSERT_EQ(update().status, 1);
    write_bytes(path("clean.tsv"), "0\tref/changed.wav\tout/changed.wav\n0\tref/same.wav\tout/same.wav\n");
    const RunResult clean = run(kBatch, {"--update-references", path("clean.tsv")});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out, "summary: 2 pairs, 0 failed on their scores: 0 references updated, 0 refused\n");
}

// --update-references takes no report, --dry-run goes with it alone, and
// it is no calibration: usage, status 2, nothing on standard output.
TEST_F(UpdateReferences, RefusesTheOptionsThatDoNotGoWithIt)
{
    write_suite();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--update-references", "--junit", path("j.xml"), path("suite.tsv")},
          std::vector<std::string>{"--dry-run", path("suite.tsv")},
          std::vector<std::string>{"--update-references", "--calibrate", path("suite.tsv")}}) {
        const RunResult bad = run(kBatch, args);
        EXPECT_EQ(bad.status, 2) << args[1];
        EXPECT_EQ(bad.out, "");
    }
    expect_untouched_but({});
}

// A reference keeps what cp --preserve=mode,xattr keeps (its mode, its
// extended attributes, its ACL among them); one that cannot be replaced
// whole without losing more (a read-only file, a file of several names) is
// refused. What a killed run left beside a reference is cleaned up by the
// next update and never paired by --dirs. Two updates at once in one folder
// never take one another's references for a shared one.
TEST_F(UpdateReferences, AReferenceKeepsWhatACopyKeepsOrIsRefused)
{
    fs::create_directories(path("ref"));
    fs::create_directories(path("out"));
    const Samples train = impulse_train(40);
    const Samples tone = ten_bin_tone(40);
    std::string manifest;
    for (const char* name : {"attributes", "read-only", "linked"}) {
        write_sound(path("ref/" + std::string(name) + ".wav"), train);
        write_sound(path("out/" + std::string(name) + ".wav"), tone);
        manifest += std::string("0\tref/") + name + ".wav\tout/" + name + ".wav\t" + name + "\n";
    }
    write_bytes(path("suite.tsv"), manifest);
    const std::string attributes = path("ref/attributes.wav");
    ASSERT_EQ(setxattr(attributes.c_str(), "user.note", "kept", 4, 0), 0);
    // user::rw-, user:1234:r--, group::r--, mask::r--, other::---
    const std::uint32_t acl[] = {2, 0x00060001, 0xffffffff, 0x00040002, 1234, 0x00040004, 0xffffffff,
                                 0x00040010, 0xffffffff, 0x00000020, 0xffffffff};
    ASSERT_EQ(setxattr(attributes.c_str(), "system.posix_acl_access", acl, sizeof acl, 0), 0);
    chmod(path("ref/read-only.wav").c_str(), 0444);
    ASSERT_EQ(link(path("ref/linked.wav").c_str(), path("ref/another-name.wav").c_str()), 0);
    // A leftover of a killed run (its process long gone), and a file of
    // the same shape that is no one's leftover (nothing stands beside it).
    write_bytes(path("ref/.attributes.wav.tmp-999999999-3"), "cut");
    write_bytes(path("ref/.gone.wav.tmp-999999999-4"), "not a leftover of a reference here");
    const Stamp read_only = stamp(path("ref/read-only.wav"));
    const Stamp linked = stamp(path("ref/linked.wav"));

    const RunResult r = run(kBatch, {"--update-references", path("suite.tsv")});
    EXPECT_EQ(r.status, 1);
    const std::string ref = path("ref/");
    EXPECT_EQ(squeezed(lines_of(r.out)[0]), "updated " + ref + "attributes.wav from " + path("out/attributes.wav") +
                                                " (attributes: failed)");
    EXPECT_EQ(squeezed(lines_of(r.out)[1]), "refused " + ref + "read-only.wav (read-only: failed): file A is read-only "
                                                "(mode 0444): a reference no one may write is not replaced");
    EXPECT_EQ(squeezed(lines_of(r.out)[2]), "refused " + ref + "linked.wav (linked: failed): file A has 2 hard links: "
                                                "replaced whole, it would no longer be the file its other names name");
    EXPECT_EQ(read_file(attributes), read_file(path("out/attributes.wav")));
    char note[8] = {};
    EXPECT_EQ(getxattr(attributes.c_str(), "user.note", note, sizeof note), 4);
    EXPECT_STREQ(note, "kept");
    std::uint32_t kept[16] = {};
    EXPECT_EQ(getxattr(attributes.c_str(), "system.posix_acl_access", kept, sizeof kept),
              static_cast<ssize_t>(sizeof acl));
    EXPECT_EQ(std::memcmp(kept, acl, sizeof acl), 0);
    expect_untouched(read_only, path("ref/read-only.wav"));
    expect_untouched(linked, path("ref/linked.wav"));
    EXPECT_FALSE(fs::exists(path("ref/.attributes.wav.tmp-999999999-3")));
    EXPECT_TRUE(fs::exists(path("ref/.gone.wav.tmp-999999999-4")));
    // --dirs pairs no file of the runner's naming.
    write_bytes(path("ref/.attributes.wav.tmp-999999999-5"), "cut");
    const RunResult dirs = run(kBatch, {"--dirs", path("ref"), path("out"), "--margin", "0"});
    EXPECT_EQ(dirs.out.find(".tmp-"), std::string::npos) << dirs.out;

    // Two updates at once, each of its own references in one folder.
    fs::create_directories(path("both"));
    for (int trial = 0; trial < 3; ++trial) {
        std::string suites[2];
        for (int i = 0; i < 24; ++i) {
            const std::string n = std::to_string(i);
            write_sound(path("both/a" + n + ".wav"), train);
            write_sound(path("both/b" + n + ".wav"), tone);
            suites[i % 2] += "0\ta" + n + ".wav\tb" + n + ".wav\tp" + n + "\n";
        }
        write_bytes(path("both/even.tsv"), suites[0]);
        write_bytes(path("both/odd.tsv"), suites[1]);
        RunResult results[2];
        std::thread other([&] { results[1] = run(kBatch, {"--update-references", "-j", "2", path("both/odd.tsv")}); });
        results[0] = run(kBatch, {"--update-references", "-j", "2", path("both/even.tsv")});
        other.join();
        for (const RunResult& each : results) {
            EXPECT_EQ(each.status, 0) << each.out;
            EXPECT_EQ(last_line_of(each.out), "summary: 12 pairs, 12 failed on their scores: 12 references updated, 0 refused");
        }
    }
}

// A process that updates references killed at any moment leaves each one
// whole: its old bytes or its new ones, never a part. The kill comes as
// soon as the first reference is replaced, so that others are being, or
// have yet to be.
TEST_F(UpdateReferences, AKillInTheMiddleLeavesEveryReferenceWhole)
{
    constexpr int kPairs = 24;
    fs::create_directories(path("master"));
    std::string manifest;
    std::vector<std::string> old_bytes;
    std::vector<std::string> new_bytes;
    for (int i = 0; i < kPairs; ++i) {
        const std::string n = std::to_string(i);
        write_sound(path("master/a" + n + ".wav"), noise(131072, 2 * i + 1));  // 256 KiB each
        write_sound(path("master/b" + n + ".wav"), noise(131072, 2 * i + 2));
        old_bytes.push_back(read_file(path("master/a" + n + ".wav")));
        new_bytes.push_back(read_file(path("master/b" + n + ".wav")));
        manifest += "0\ta" + n + ".wav\tb" + n + ".wav\tpair" + n + "\n";
    }
    write_bytes(path("master/suite.tsv"), manifest);

    bool stopped_in_the_middle = false;
    for (int trial = 0; trial < 20 && !stopped_in_the_middle; ++trial) {
        const std::string copy = path("trial" + std::to_string(trial));
        fs::copy(path("master"), copy);
        struct stat first {};
        ASSERT_EQ(stat((copy + "/a0.wav").c_str(), &first), 0);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            freopen("/dev/null", "w", stdout);
            const std::string suite = copy + "/suite.tsv";
            execl(kBatch.c_str(), kBatch.c_str(), "--update-references", "-j", "4", suite.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // As soon as the first reference is no longer what it was (another
        // file, or the same one written), the kill.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        bool ended = false;
        while (std::chrono::steady_clock::now() < give_up) {
            struct stat now {};
            if (stat((copy + "/a0.wav").c_str(), &now) == 0 &&
                (now.st_ino != first.st_ino || now.st_size != first.st_size ||
                 now.st_mtim.tv_nsec != first.st_mtim.tv_nsec || now.st_mtim.tv_sec != first.st_mtim.tv_sec)) {
                break;
            }
            if (waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            kill(child, SIGKILL);
            ASSERT_EQ(waitpid(child, &status, 0), child);
        }
        int updated = 0;
        for (int i = 0; i < kPairs; ++i) {
            const std::string bytes = read_file(copy + "/a" + std::to_string(i) + ".wav");
            const bool whole = bytes == old_bytes[i] || bytes == new_bytes[i];
            EXPECT_TRUE(whole) << "reference " << i << " of trial " << trial << " is neither old nor new";
            updated += bytes == new_bytes[i] ? 1 : 0;
        }
        for (const auto& entry : fs::directory_iterator(copy)) {
            const std::string name = entry.path().filename();
            // Nothing but the suite (on a file system without unnamed files,
            // a killed run may leave a ".NAME.tmp-PID-N" beside its name).
            EXPECT_TRUE(name == "suite.tsv" || name[0] == 'a' || name[0] == 'b' ||
                        (name[0] == '.' && name.find(".tmp-") != std::string::npos))
                << name;
        }
        stopped_in_the_middle = !ended && updated < kPairs;
        EXPECT_FALSE(ended) << "trial " << trial << " ended before its first reference changed";
        fs::remove_all(copy);
    }
    EXPECT_TRUE(stopped_in_the_middle) << "no trial was killed before its last update";
}

}  // namespace

namespace {

// A louder copy of a tone (two tones, 1 and 5 kHz, at 44.1 kHz): a score
// that passes, a level comparison that fails on its gain.
std::vector<short> tones(double gain)
{
    std::vector<short> values(44100);
    for (std::size_t n = 0; n < values.size(); ++n) {
        const double t = static_cast<double>(n) / 44100;
        values[n] = static_cast<short>(std::lround(
            8000 * gain * (std::sin(2 * 3.14159265358979323846 * 1000 * t) + std::sin(2 * 3.14159265358979323846 * 5000 * t))));
    }
    return values;
}

}  // namespace

// A pair the level comparison fails, beside a score that passes or alone
// (MARGIN -), did not fail on its scores: its reference is never updated.
TEST_F(UpdateReferences, APairThatOnlyItsLevelsFailKeepsItsReference)
{
    const int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    write_sound(path("tone.wav"), tones(1), 1, format, 44100);
    write_sound(path("louder.wav"), tones(2), 1, format, 44100);
    write_bytes(path("levels.tsv"), "32\ttone.wav\tlouder.wav\tbeside\tpass\tlevels=3\n"
                                    "-\ttone.wav\tlouder.wav\talone\tpass\tlevels=3\n");
    const RunResult run_levels = run(kBatch, {path("levels.tsv")});
    EXPECT_EQ(run_levels.status, 1) << run_levels.out;
    EXPECT_NE(squeezed(run_levels.out).find("failed beside drop 0 max_diff"), std::string::npos) << run_levels.out;
    const RunResult dry = run(kBatch, {"--update-references", "--dry-run", path("levels.tsv")});
    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    EXPECT_EQ(squeezed(dry.out), "summary: 2 pairs, 0 failed on their scores: 0 references would be updated, 0 "
                                 "refused; a dry run: nothing was written\n");
}
