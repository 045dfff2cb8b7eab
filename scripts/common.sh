# Shared by scripts/test and scripts/run: where the sources are and how to
# configure a build folder.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
# The compiler cache hashes paths inside the checkout relative to it, so a
# fresh clone in any folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="$root"
# The board fonts cut from Debian's packages, kept for the next build folder.
export QURO_FONT_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/quroclass-build/fonts"

# Sources compile eight to a unit (scripts/check-sources batches them alike).
export QURO_UNITY_BATCH_SIZE=${QURO_UNITY_BATCH_SIZE:-8}

# configure FOLDER [cmake options...]
configure() {
  local folder=$1
  shift
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Every test program links the whole application (hundreds of megabytes
  # under the sanitizers); mold links them several times faster than ld.
  local linker=()
  command -v mold >/dev/null && linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=mold)
  # Sources compile several to a unit: most of a test file's compile time is
  # the same templates instantiated again, and CI may have two cores.
  cmake -S "$root" -B "$folder" -G Ninja "${launcher[@]}" "${linker[@]}" \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE="$QURO_UNITY_BATCH_SIZE" "$@" >/dev/null
}

# build_sanitized FOLDER: the tests' build, under AddressSanitizer and
# UndefinedBehaviorSanitizer with warnings as errors. Each sanitized program
# links the whole application, some 400 MB apiece at full debug information:
# line tables are enough for the sanitizers' stack traces, and the
# benchmarks, which no test runs, are built optimised elsewhere.
build_sanitized() {
  configure "$1" -DCMAKE_BUILD_TYPE=Debug -DQURO_SANITIZE=ON -DQURO_WERROR=ON -DQURO_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
  cmake --build "$1" -j "$jobs"
}

# test_environment FOLDER [HELD]: the sanitizers' options and the file of the
# machine's cores and memory that CTest's resource groups draw from, less
# HELD hundreds of MB that something beside the tests keeps busy.
#
# The memory pool is the machine's memory less what the system keeps, not
# what happens to be free as the run starts: a snapshot taken on a busy
# machine held the whole run to a few rows at a time long after the machine
# was free again. What others take meanwhile is scripts/memory-gate's: each
# row that claims memory waits there until the memory free at that moment
# covers it (QURO_MEMORY_LEDGER is its list of the rows it let through).
#
# intercept_tls_get_addr=0: up to GCC 13 the runtime's __tls_get_addr hook takes a
# dynamic TLS block that happens to start 16 bytes into a page for a pre-2.25
# glibc header and reads a bogus range from it, and the leak check's tracer
# then dies at exit ("Tracer caught signal 11") now and then in the rows that
# load GStreamer's plugins.
#
# Most live rows wait on real time and keep a fraction of a core busy: each
# row claims its share of the cores and of the free memory (see
# cmake/TestClaims.cmake), so CTest runs as many side by side as the machine
# carries; -j only bounds how many start at once.
test_environment() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  local cores=$((jobs > 2 ? jobs : 2))
  local memory
  memory=$(awk '/^MemTotal:/ { print int($2 / 102400) }' /proc/meminfo)
  memory=$((memory - 20 - ${2:-0}))
  memory=$((memory > 40 ? memory : 40))
  export QURO_MEMORY_LEDGER="$1/memory-claims"
  mkdir -p "$QURO_MEMORY_LEDGER"
  cat > "$1/test-resources.json" <<JSON
{"version": {"major": 1, "minor": 0},
 "local": [{"cpu": [{"id": "cores", "slots": $((cores * 100))}], "memory": [{"id": "ram", "slots": $memory}]}]}
JSON
}
