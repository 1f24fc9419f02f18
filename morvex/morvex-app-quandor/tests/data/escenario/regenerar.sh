#!/bin/sh
# Writes the end-to-end scenario's reference screens (the *.png beside this script, except the
# fixtures) from a run of the scenario under a fresh Xvfb. Look at every one before committing.
# Usage: regenerar.sh [build directory]   (default: build, at the repository's top)
set -eu
aqui=$(cd "$(dirname "$0")" && pwd)
raiz=$(cd "$aqui/../../../../.." && pwd)
build=${1:-$raiz/build}
tests="$build/morvex/morvex-app-quandor/morvex_app_tests"
[ -x "$tests" ] || { echo "regenerar.sh: $tests not built (ninja -C $build morvex_app_tests)" >&2; exit 1; }
MORVEX_REGENERAR_REFERENCIAS=1 "$tests" --gtest_filter='Escenario.*'
