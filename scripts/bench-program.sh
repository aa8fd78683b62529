# Sourced by the benchmark scripts: bench_program BUILD sets `preset` and `program` (the command
# that runs BUILD's benchmark program) and builds that program.
bench_program() {
  case $1 in
    native) preset=native-release; program=(build/native-release/bin/quorrin_benchmarks) ;;
    win32) preset=win32; program=(cmake/wine-run.sh build/win32/bench/quorrin_benchmarks.exe) ;;
    win64) preset=win64; program=(cmake/wine64-run.sh build/win64/bench/quorrin_benchmarks.exe) ;;
    *) echo "$(basename "$0"): unknown build $1 (native, win32, win64)" >&2; exit 2 ;;
  esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j2 --target quorrin_benchmarks >/dev/null
}
