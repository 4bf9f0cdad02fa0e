#!/bin/sh
# spectcmp on Slurm: the suite in shards, one task of a job array each, then
# merge.sh, once every task has ended, joins their reports into the whole
# suite's. From the folder that holds the suite (a shared file system):
#
#   job=$(sbatch --parsable compare.sh)
#   sbatch --dependency=afterany:$job merge.sh
#
# The array's size is the number of shards (8 here; merge.sh takes any), and
# each shard compares its pairs on the processors Slurm gives its task.
#SBATCH --job-name=spectcmp-compare
#SBATCH --array=0-7
#SBATCH --cpus-per-task=16
#SBATCH --output=spectcmp-compare-%a.out
set -eu

# The suite; relative paths in it are read from its folder.
MANIFEST=${MANIFEST:-suite.tsv}

# spectcmp installed by the user into a prefix (cmake --install build
# --prefix "$HOME/.local"). SPECTCMP_PREINSTALLED=1: spectcmp-batch is on
# PATH already (a module, a Debian package).
if [ "${SPECTCMP_PREINSTALLED:-}" != 1 ]; then
    PATH=${SPECTCMP_PREFIX:-$HOME/.local}/bin:$PATH
fi

# --shard required reads the task's place in the array from
# SLURM_ARRAY_TASK_*, and fails the task when it is not in an array.
# Exit status 1 (a pair failed) is the merge's to report.
mkdir -p reports
exec spectcmp-batch --shard required --report "reports/shard-$SLURM_ARRAY_TASK_ID" "$MANIFEST"
