#!/usr/bin/env bash
# ctest-twice.sh PRESET [CTEST ARGS...]: runs a preset's tests once, then gives the tests that
# failed one more run, and names them either way. Wine on a loaded machine has missed a timing
# bound once in the past, so the second run stays as a net; but a test that passes only on its
# second run has found a race, in the test or in the product, and must be seen, never hidden.
set -uo pipefail
preset=$1
shift
failed_log="build/$preset/Testing/Temporary/LastTestsFailed.log"

rm -f "$failed_log"
ctest --preset "$preset" "$@"
if [ $? -eq 0 ]; then
    echo "$preset: every test passed on its first run"
    exit 0
fi
[ -s "$failed_log" ] || exit 1 # ctest itself failed: nothing to run again
echo "$preset: these tests failed their first run and get a second one:"
sed 's/^/    /' "$failed_log"
cp "$failed_log" "$failed_log.first"
ctest --preset "$preset" --rerun-failed "$@"
status=$?
if [ $status -eq 0 ]; then
    echo "$preset: NEEDED A SECOND RUN (each has found a race to name and mend):"
    sed 's/^/    /' "$failed_log.first"
fi
exit $status
