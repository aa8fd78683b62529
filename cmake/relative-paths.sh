#!/usr/bin/env bash
# Runs a compile or link command with the source and build folders written relative to the
# folder it runs in (the build folder). clang records each compile's command line in the CodeView
# debug information, and lld the link's: relative, they are the same wherever the tree is built.
#   relative-paths.sh SOURCE-FOLDER COMMAND...
set -euo pipefail
source=$1
shift
build=$PWD
to_source=$(realpath -m --relative-to="$build" "$source")
args=()
for arg in "$@"; do
  arg=${arg//"$build"/.}
  args+=("${arg//"$source"/$to_source}")
done
exec "${args[@]}"
