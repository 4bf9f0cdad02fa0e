#!/bin/sh
# The reports of compare.sh's shards joined into the whole suite's, as one
# run on one machine would have written them: reports/junit.xml,
# reports/report.jsonl and the page reports/suite/index.html. Submit it with
# --dependency=afterany:JOB (JOB: compare.sh's array), so that it runs once
# every shard has ended, passed or not. Its exit status is the suite's: 0
# every pair passed, 1 any failed or was not run, 2 a pair's report is
# missing or twice there, or a folder is of another suite.
#SBATCH --job-name=spectcmp-merge
#SBATCH --output=spectcmp-merge.out
set -eu

MANIFEST=${MANIFEST:-suite.tsv}

if [ "${SPECTCMP_PREINSTALLED:-}" != 1 ]; then
    PATH=${SPECTCMP_PREFIX:-$HOME/.local}/bin:$PATH
fi

exec spectcmp-batch --merge --manifest "$MANIFEST" --junit reports/junit.xml --json reports/report.jsonl \
    --report reports/suite reports/shard-*
