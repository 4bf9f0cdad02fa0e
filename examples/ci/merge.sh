#!/bin/sh
# The reports of compare.sh's shards of one run joined into the whole
# suite's, as one run on one machine would have written them, in the run's
# folder: reports/RUN/junit.xml, reports/RUN/report.jsonl and the page
# reports/RUN/suite/index.html. This job is not of the array, so it is told
# the run: RUN_ID, the array's job id (or the RUN_ID the array was given).
# Submit it with --dependency=afterany:JOB (JOB: compare.sh's array), so
# that it runs once every shard has ended, passed or not:
#
#   RUN_ID=$job sbatch --export=ALL --dependency=afterany:$job merge.sh
#
# Its exit status is the suite's: 0 every pair passed, 1 any failed or was
# not run, 2 (nothing written) a shard's report is missing, twice there, of
# another run or of another suite.
#SBATCH --job-name=spectcmp-merge
#SBATCH --output=spectcmp-merge-%j.out
set -eu

MANIFEST=${MANIFEST:-suite.tsv}
if [ -z "${RUN_ID:-}" ]; then
    echo "merge.sh: RUN_ID is not set: the job id of compare.sh's array (RUN_ID=JOB sbatch --export=ALL ...)" >&2
    exit 2
fi

if [ "${SPECTCMP_PREINSTALLED:-}" != 1 ]; then
    PATH=${SPECTCMP_PREFIX:-$HOME/.local}/bin:$PATH
fi

exec spectcmp-batch --merge --run-id "$RUN_ID" --manifest "$MANIFEST" --junit "reports/$RUN_ID/junit.xml" \
    --json "reports/$RUN_ID/report.jsonl" --report "reports/$RUN_ID/suite" "reports/$RUN_ID"/shard-*
