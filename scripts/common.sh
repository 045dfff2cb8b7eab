# Shared by scripts/test and scripts/run: where the sources are and how to
# configure a build folder.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
# The compiler cache hashes paths inside the checkout relative to it, so a
# fresh clone in any folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="$root"
# The board fonts cut from Debian's packages, kept for the next build folder.
export QURO_FONT_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/quroclass-build/fonts"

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
  # Sources compile eight to a unit: most of a test file's compile time is
  # the same templates instantiated again, and CI may have two cores.
  cmake -S "$root" -B "$folder" -G Ninja "${launcher[@]}" "${linker[@]}" \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 "$@" >/dev/null
}
