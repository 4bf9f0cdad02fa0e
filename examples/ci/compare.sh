#!/bin/sh
# spectcmp on Slurm: the suite in shards, one task of a job array each, then
# merge.sh, once every task has ended, joins their reports into the whole
# suite's. From the folder that holds the suite (a shared file system):
#
#   job=$(sbatch --parsable compare.sh)
#   RUN_ID=$job sbatch --export=ALL --dependency=afterany:$job merge.sh
#
# The run is the array's job id, or RUN_ID when set: its shards write into
# reports/RUN/, so that no folder of an earlier run is taken for this one's.
# A task run again joins its run and replaces its shard's folder (task 3 of
# the array $job, then the merge again):
#
#   RUN_ID=$job sbatch --export=ALL --array=3 compare.sh
#
# The array counts from 0 to SHARDS - 1 (8 shards here; a larger or smaller
# array: sbatch --array=0-3 with SHARDS=4 in the environment). Each task
# compares its pairs on the processors Slurm gives it (sbatch
# --cpus-per-task=N asks for more).
#SBATCH --job-name=spectcmp-compare
#SBATCH --array=0-7
#SBATCH --cpus-per-task=2
#SBATCH --output=spectcmp-compare-%A-%a.out
set -eu

# The suite; relative paths in it are read from its folder.
MANIFEST=${MANIFEST:-suite.tsv}
SHARDS=${SHARDS:-8}
RUN=${RUN_ID:-${SLURM_ARRAY_JOB_ID:-}}

# spectcmp installed by the user into a prefix (cmake --install build
# --prefix "$HOME/.local"). SPECTCMP_PREINSTALLED=1: spectcmp-batch is on
# PATH already (a module, a Debian package).
if [ "${SPECTCMP_PREINSTALLED:-}" != 1 ]; then
    PATH=${SPECTCMP_PREFIX:-$HOME/.local}/bin:$PATH
fi

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
    echo "compare.sh: not a task of a job array: submit it with sbatch (its --array)" >&2
    exit 2
fi
# An array of its own run (no RUN_ID) has one task per shard.
if [ "$RUN" = "$SLURM_ARRAY_JOB_ID" ] && [ "$SLURM_ARRAY_TASK_COUNT" != "$SHARDS" ]; then
    echo "compare.sh: the array has $SLURM_ARRAY_TASK_COUNT tasks, but SHARDS is $SHARDS" >&2
    exit 2
fi

# The task's id is its shard, the same in the array and in a task run
# again alone. Exit status 1 (a pair failed) is the merge's to report.
mkdir -p "reports/$RUN"
exec spectcmp-batch --run-id "$RUN" --shard "$SLURM_ARRAY_TASK_ID/$SHARDS" -j "${SLURM_CPUS_PER_TASK:-1}" \
    --report "reports/$RUN/shard-$SLURM_ARRAY_TASK_ID" "$MANIFEST"
