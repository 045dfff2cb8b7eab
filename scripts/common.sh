# Shared by scripts/test and scripts/run: where the sources are and how to
# configure a build folder.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# configure FOLDER [cmake options...]
configure() {
  local folder=$1
  shift
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Sources compile eight to a unit: most of a test file's compile time is
  # the same templates instantiated again, and CI may have two cores.
  cmake -S "$root" -B "$folder" -G Ninja "${launcher[@]}" \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 "$@" >/dev/null
}
