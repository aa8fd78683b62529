#!/usr/bin/env bash
# Runs a compile or link command with the source and build folders written relative to the
# folder it runs in (the build folder). clang records each compile's command line in the CodeView
# debug information, and lld the link's: relative, they are the same wherever the tree is built.
#   relative-paths.sh SOURCE-FOLDER COMMAND...
set -euo pipefail
# lld 19 takes SOURCE_DATE_EPOCH, where it is set, for the PE time stamp that /Brepro otherwise
# makes a hash of the content: the same sources must give the same bytes in every environment.
unset SOURCE_DATE_EPOCH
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
